#pragma once

#include "InterfaceItem.h"

#include "prompts/DialogPrompts.h"

#include <QDialog>

#include <functional>
#include <string>

class QMenu;
class QTreeWidget;

// "SNMP Interface Data": the 22 values of one interface (and ifXTable's four when they were
// read), one row each, with a context menu
// that saves, clears, prints and copies them (each row as name, two blanks, value, CR LF).
// Lives on the user-interface thread; holds a copy of the values, which its opener refreshes
// with ShowValues while it is open.
class CInterfaceDataDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ID_SAVE_AS = 32777;
    static constexpr int ID_CLEAR = 32778;
    static constexpr int ID_PRINT = 32779;
    static constexpr int ID_COPY = 32780;
    static constexpr const char *PRINT_FILE = "InterfaceData.txt";
    static constexpr const char *TEXT_FILE_FILTER = "Text Files (*.txt);;All files (*.*)";

    explicit CInterfaceDataDlg(const CInterfaceItem &item, QWidget *parent = nullptr);

    QTreeWidget *GetList() const { return m_pList; }
    // Shows newer values of the interface; the rows keep their selection. After Clear the
    // list stays empty.
    void ShowValues(const CInterfaceItem &item);
    // The rows (all, or only the selected ones) as they are saved and copied.
    std::string ListText(bool selectedOnly) const;

    // The context menu with each item enabled as the rows allow; the caller owns it.
    QMenu *CreateMenu(QWidget *parent);
    void SaveAs();
    void Clear();
    void Print();
    void Copy();

    // Test seams: the save path (empty: cancelled), the menu instead of its pop-up; unset,
    // the platform's.
    std::function<QString(QWidget *parent)> m_fnGetSavePath;
    std::function<void(QMenu *menu)> m_fnShowMenu;
    // The message boxes and help; null: message boxes and no help. Not owned.
    IPrompts *m_pPrompts = nullptr;
    std::string m_strLastPrintPath;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OpenMenuAt(const QPoint &globalPos);
    void Message(const QString &text);

    QTreeWidget *m_pList;
    bool m_bCleared = false;
};
