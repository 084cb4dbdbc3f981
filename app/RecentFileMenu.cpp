/*
 * Keeps a block of recent-file actions in an existing menu, rebuilt at construction and on each
 * aboutToShow. The separator is inserted once and serves as a fixed anchor: inserting each new
 * action before it keeps the list's order.
 */
#include "app/RecentFileMenu.h"

#include "platform/RecentFileList.h"

#include <QAction>
#include <QMenu>

using Platform::CRecentFileList;

CRecentFileMenu::CRecentFileMenu(QMenu *menu, QAction *before, QObject *parent)
    : QObject(parent)
    , m_pMenu(menu)
    , m_pBefore(before)
{
    m_pSeparator = new QAction(this);
    m_pSeparator->setSeparator(true);
    m_pMenu->insertAction(m_pBefore, m_pSeparator);
    connect(m_pMenu, &QMenu::aboutToShow, this, &CRecentFileMenu::Refresh);
    Refresh();
}

void CRecentFileMenu::Refresh()
{
    // Deleting an action also takes it out of the menu.
    qDeleteAll(m_entries);
    m_entries.clear();
    const CRecentFileList list;
    const QStringList &files = list.GetFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files.at(i);
        auto *entry = new QAction(CRecentFileList::MenuText(i, path), this);
        entry->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
        entry->setData(path);
        entry->setStatusTip(QStringLiteral("Open this document"));
        // The path is captured by value because the list it comes from is local to this call.
        connect(entry, &QAction::triggered, this, [this, path] { emit FileChosen(path); });
        m_pMenu->insertAction(m_pSeparator, entry);
        m_entries.append(entry);
    }
    m_pSeparator->setVisible(!m_entries.isEmpty());
}
