#pragma once

#include <QObject>
#include <QPoint>

#include <functional>
#include <string>

class QMenu;
class QTreeWidget;

// The context menu of the SNMP Command tool's results ("&Save as", "&Clear", "&Print",
// "Cop&y", "Select &All"): it opens on a right click in the row area at the mouse, or from
// the keyboard at the first selected row (the rows' top left when none is); a right click on
// the column headers opens nothing. Each row is its identifier, two blanks and its value,
// ended by CR LF. Lives on the user-interface thread.
class CSnmpCommandResultMenu : public QObject
{
    Q_OBJECT
public:
    static constexpr int ID_SELECT_ALL = 2803;
    static constexpr int ID_COPY = 2804;
    static constexpr int ID_SAVE_AS = 2805;
    static constexpr int ID_CLEAR = 2806;
    static constexpr int ID_PRINT = 2807;
    static constexpr const char *PRINT_FILE = "commrouter.txt";
    static constexpr const char *TEXT_FILE_FILTER = "Text Files (*.txt);;All files (*.*)";

    explicit CSnmpCommandResultMenu(QTreeWidget *list);

    // The menu with each item enabled as the rows allow; the caller owns it.
    QMenu *CreateMenu(QWidget *parent);
    std::string ListText(bool selectedOnly) const;

    void SaveAs();
    void Clear();
    void Print();
    void Copy();
    void SelectAll();

    // Test seams: the save path (empty: cancelled), the menu instead of its pop-up, message
    // boxes.
    std::function<QString(QWidget *parent)> m_fnGetSavePath;
    std::function<void(QMenu *menu)> m_fnShowMenu;
    std::function<void(const QString &text)> m_fnMessage;
    std::string m_strLastPrintPath;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OpenAt(const QPoint &globalPos);

    QTreeWidget *m_pList;
};
