#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QWidget;

// One command of the menus, toolbars and keys: what it shows, what it runs and when it may.
struct CCommand
{
    int nId = 0;
    const char *pszText = nullptr;
    // The status-bar text, a line break, the tool tip; null: none.
    const char *pszPrompt = nullptr;
    // Key sequences in portable text, separated by "; " ("Ctrl+C; Ctrl+Ins"); null: none.
    const char *pszKeys = nullptr;
    // Our picture ":/icons/<name>.svg" and the theme icon preferred over it; null: none.
    const char *pszIcon = nullptr;
    const char *pszTheme = nullptr;
    std::function<void()> fnRun;
    // Unset: always enabled.
    std::function<bool()> fnEnabled;
    // Unset: the command has no check mark.
    std::function<bool()> fnChecked;
    // The rule of the window's context menu, where that menu enables the command on other
    // grounds than the menu bar does; unset: fnEnabled.
    std::function<bool()> fnContextEnabled = {};
};

// The commands of one window as a table: each row becomes a QAction bound to its handler,
// and Update sets every action's enabled and checked state from the row's rules. The window
// calls Update whenever something the rules read may have changed (its model, selection,
// clipboard); running a command updates the table afterwards by itself. Lives on the
// user-interface thread.
class CCommandTable : public QObject
{
    Q_OBJECT
public:
    // The actions belong to owner; those with keys are added to it with keyContext, so the
    // keys work wherever that context says.
    CCommandTable(QWidget *owner, Qt::ShortcutContext keyContext);

    QAction *Add(CCommand command);
    // Null for an id that is not in the table.
    QAction *GetAction(int id) const;
    const CCommand *GetCommand(int id) const;
    // The rules, evaluated now.
    bool IsEnabled(int id) const;
    bool IsContextEnabled(int id) const;
    bool IsChecked(int id) const;
    // Runs the command when its rule allows it; then brings every action up to date.
    void Run(int id);
    // Runs the handler without asking the rule (a menu with rules of its own asked already).
    void RunHandler(int id);
    void Update();
    // The ids in the order they were added.
    const std::vector<int> &GetIds() const { return m_ids; }

signals:
    // Every action has its state from the rules again.
    void Updated();

private:
    struct CRow
    {
        CCommand command;
        QAction *pAction = nullptr;
    };

    QWidget *m_pOwner;
    Qt::ShortcutContext m_keyContext;
    std::map<int, CRow> m_rows;
    std::vector<int> m_ids;
};
