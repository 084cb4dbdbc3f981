/*
 * Turns command rows into actions and keeps their state in step with the rows' rules. A triggered
 * action goes through Run, which asks the enable rule, then RunHandler, which calls the handler
 * and refreshes all actions through Update. Lookups go by id, and an unknown id counts as disabled
 * and unchecked.
 */
#include "map/CommandTable.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QWidget>

CCommandTable::CCommandTable(QWidget *owner, Qt::ShortcutContext keyContext)
    : QObject(owner)
    , m_pOwner(owner)
    , m_keyContext(keyContext)
{}

QAction *CCommandTable::Add(CCommand command)
{
    // Copied out because command is moved into its row below, while the id is still needed after
    // that.
    const int id = command.nId;
    auto *action = new QAction(QString::fromLatin1(command.pszText), m_pOwner);
    action->setObjectName(QStringLiteral("Command%1").arg(id));
    action->setData(id);
    action->setCheckable(static_cast<bool>(command.fnChecked));
    if (command.pszPrompt) {
        // The prompt is the status-bar text, the part after the line break the tool tip.
        const QString full = QString::fromLatin1(command.pszPrompt);
        const qsizetype brk = full.indexOf(QLatin1Char('\n'));
        action->setStatusTip(brk < 0 ? full : full.left(brk));
        if (brk >= 0)
            action->setToolTip(full.mid(brk + 1));
    }
    if (command.pszIcon) {
        const QIcon own(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(command.pszIcon)));
        action->setIcon(command.pszTheme ? QIcon::fromTheme(QLatin1String(command.pszTheme), own)
                                         : own);
    }
    if (command.pszKeys) {
        action->setShortcuts(QKeySequence::listFromString(QLatin1String(command.pszKeys)));
        action->setShortcutContext(m_keyContext);
        // A shortcut works only once its action belongs to a widget, so actions with keys are
        // added to the owner.
        m_pOwner->addAction(action);
    }
    connect(action, &QAction::triggered, this, [this, id] { Run(id); });
    m_rows[id] = CRow{std::move(command), action};
    m_ids.push_back(id);
    return action;
}

QAction *CCommandTable::GetAction(int id) const
{
    const auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : it->second.pAction;
}

const CCommand *CCommandTable::GetCommand(int id) const
{
    const auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : &it->second.command;
}

bool CCommandTable::IsEnabled(int id) const
{
    const CCommand *command = GetCommand(id);
    return command && (!command->fnEnabled || command->fnEnabled());
}

bool CCommandTable::IsContextEnabled(int id) const
{
    const CCommand *command = GetCommand(id);
    // The context rule replaces the normal one; the two are not combined.
    if (command && command->fnContextEnabled)
        return command->fnContextEnabled();
    return IsEnabled(id);
}

bool CCommandTable::IsChecked(int id) const
{
    const CCommand *command = GetCommand(id);
    return command && command->fnChecked && command->fnChecked();
}

void CCommandTable::Run(int id)
{
    if (!IsEnabled(id)) {
        // Qt toggles a checkable action before it reports the trigger, so a refused command needs
        // its check mark set back from the rule.
        Update();
        return;
    }
    RunHandler(id);
}

void CCommandTable::RunHandler(int id)
{
    const CCommand *command = GetCommand(id);
    if (!command)
        return;
    // A handler may close the window that owns this table.
    QPointer<CCommandTable> guard(this);
    if (command->fnRun)
        command->fnRun();
    if (guard)
        Update();
}

void CCommandTable::Update()
{
    for (const auto &[id, row] : m_rows) {
        row.pAction->setEnabled(!row.command.fnEnabled || row.command.fnEnabled());
        // setChecked does not emit triggered, so refreshing the marks never runs a command.
        if (row.command.fnChecked)
            row.pAction->setChecked(row.command.fnChecked());
    }
    emit Updated();
}
