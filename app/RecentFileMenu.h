#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QMenu;

// The recently used map files in the File menu, above the entry they are inserted before
// (Exit): "&1 path" to "&4 path", and a separator below them while there are any. The list
// is read again whenever the menu opens, so opens and saves made anywhere in the program
// show up. Lives on the user-interface thread.
class CRecentFileMenu : public QObject
{
    Q_OBJECT
public:
    CRecentFileMenu(QMenu *menu, QAction *before, QObject *parent = nullptr);

    // Rebuilds the entries from the registry.
    void Refresh();
    // The entries shown now, newest first.
    const QList<QAction *> &GetEntries() const { return m_entries; }

signals:
    // An entry was clicked.
    void FileChosen(const QString &path);

private:
    QMenu *m_pMenu;
    QAction *m_pBefore;
    QAction *m_pSeparator;
    QList<QAction *> m_entries;
};
