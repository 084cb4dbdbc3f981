#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <string>

class QMenu;
class QTreeWidget;

// The context menu of a tool's result list ("&Save as", "&Clear", "&Print", "Cop&y",
// "Select &All"), shared by every list that shows rows of texts. It opens on a right click in
// the row area at the mouse, or from the keyboard at the first selected row; a right click on
// the column headers opens nothing. A row's text is its column texts joined by the list's
// separator; saved, copied and printed rows end with CR LF. Lives on the user-interface
// thread.
class CResultListMenu : public QObject
{
    Q_OBJECT
public:
    static constexpr int ID_SELECT_ALL = 2803;
    static constexpr int ID_COPY = 2804;
    static constexpr int ID_SAVE_AS = 2805;
    static constexpr int ID_CLEAR = 2806;
    static constexpr int ID_PRINT = 2807;
    static constexpr const char *TEXT_FILE_FILTER = "Text Files (*.txt);;All files (*.*)";

    // printFile: the file name written in the user's print folder.
    CResultListMenu(QTreeWidget *list, std::string separator, std::string printFile);

    // Builds the menu with each item enabled as the list's rows allow; the caller owns it.
    QMenu *CreateMenu(QWidget *parent);
    // Opens the menu at a screen point and runs the chosen item.
    void OpenAt(const QPoint &globalPos);
    // Where the keyboard opens the menu: the top-left corner of the first selected row, else
    // of the row area; in screen coordinates.
    QPoint KeyboardPosition() const;

    std::string RowText(int row) const;
    // The rows (all, or only the selected ones), each followed by CR LF.
    std::string ListText(bool selectedOnly) const;

    void SaveAs();
    void Clear();
    void Print();
    void Copy();
    void SelectAll();
    // 1 when every row was written to the file.
    int SaveTo(const QString &path) const;

    // Test seams. The save path (empty: cancelled); unset, the file dialog asks.
    std::function<QString(QWidget *parent)> m_fnGetSavePath;
    // Called with the menu before it opens; unset, it opens and runs as a pop-up.
    std::function<void(QMenu *menu)> m_fnShowMenu;
    // The path of the last file handed to the printing program.
    std::string m_strLastPrintPath;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTreeWidget *m_pList;
    std::string m_strSeparator;
    std::string m_strPrintFile;
};
