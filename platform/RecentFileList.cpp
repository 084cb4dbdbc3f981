/*
 * Holds a short list of paths in m_files as a copy of numbered registry values, and shapes such
 * paths for menus. The constructor loads the list; Add() and Remove() load it again before
 * changing it and then write it back, so the registry and not the object is the authority.
 * StartFolder() reads a fresh list of its own and needs no existing object.
 */
#include "platform/RecentFileList.h"

#include "platform/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Platform {

namespace {

std::string ValueName(int index)
{
    return "File" + std::to_string(index + 1);
}

QString Absolute(const QString &path)
{
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

} // namespace

CRecentFileList::CRecentFileList()
{
    Load();
}

void CRecentFileList::Load()
{
    m_files.clear();
    for (int i = 0; i < RECENT_FILE_COUNT; ++i) {
        std::string value;
        // A gap in the numbering is skipped, not taken as the end; the next Save() closes it.
        if (!CRegistry::GetString(RegHive::CurrentUser, RECENT_FILE_KEY, ValueName(i), value))
            continue;
        const QString path = QString::fromStdString(value);
        if (!path.isEmpty() && !m_files.contains(path))
            m_files.append(path);
    }
}

void CRecentFileList::Save() const
{
    for (int i = 0; i < RECENT_FILE_COUNT; ++i) {
        // Slots beyond the list are deleted, or entries of a longer earlier list would come back
        // on the next Load().
        if (i < m_files.size())
            CRegistry::SetString(RegHive::CurrentUser, RECENT_FILE_KEY, ValueName(i),
                                 m_files.at(i).toStdString());
        else
            CRegistry::DeleteValue(RegHive::CurrentUser, RECENT_FILE_KEY, ValueName(i));
    }
}

void CRecentFileList::Add(const QString &path)
{
    const QString file = Absolute(path);
    if (file.isEmpty())
        return;
    // Another program may have changed the list since we read it.
    Load();
    m_files.removeAll(file);
    m_files.prepend(file);
    while (m_files.size() > RECENT_FILE_COUNT)
        m_files.removeLast();
    Save();
}

void CRecentFileList::Remove(const QString &path)
{
    Load();
    // The path is tried as given too, because Load() takes stored values without making them
    // absolute.
    if (m_files.removeAll(path) + m_files.removeAll(Absolute(path)) > 0)
        Save();
}

QString CRecentFileList::AbbreviatePath(const QString &path, int maxLength)
{
    if (path.size() <= maxLength)
        return path;
    static const QString dots = QStringLiteral("...");
    const QStringList parts = path.split(QLatin1Char('/'));
    // "/home/" of "/home/user/maps/a.ksm"; "maps/" of a relative path.
    const bool rooted = path.startsWith(QLatin1Char('/'));
    const int firstPart = rooted ? 1 : 0;
    if (parts.size() <= firstPart + 2)
        return parts.last();
    const QString head =
        (rooted ? QStringLiteral("/") : QString()) + parts.at(firstPart) + QLatin1Char('/');
    QString tail = parts.last();
    if (head.size() + dots.size() + 1 + tail.size() > maxLength)
        return tail;
    for (int i = int(parts.size()) - 2; i > firstPart; --i) {
        // With maxLength 20, "/home/user/maps/a.ksm" first takes "maps/a.ksm" (6 + 3 + 1 + 10 =
        // 20, which fits), then stops at "user/" (25), giving "/home/.../maps/a.ksm".
        const QString longer = parts.at(i) + QLatin1Char('/') + tail;
        if (head.size() + dots.size() + 1 + longer.size() > maxLength)
            break;
        tail = longer;
    }
    return head + dots + QLatin1Char('/') + tail;
}

QString CRecentFileList::MenuText(int index, const QString &path, int maxLength)
{
    QString shown = AbbreviatePath(path, maxLength);
    // Doubled only after shortening, so the extra '&' does not count against maxLength.
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The path goes in by the last arg(), so a "%1" within it is not taken for a placeholder.
    return QStringLiteral("&%1 %2").arg(index + 1).arg(shown);
}

QString CRecentFileList::StartFolder()
{
    const CRecentFileList list;
    if (!list.GetFiles().isEmpty()) {
        const QString folder = QFileInfo(list.GetFiles().first()).absolutePath();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

} // namespace Platform
