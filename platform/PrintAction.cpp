/*
 * Starts a detached printing program on an existing file and prepares a per-user folder in which
 * such files can be written. The two methods share no state; each reports a failure to the log and
 * through its return value, 0 or an empty string.
 */
#include "platform/PrintAction.h"

#include "platform/PlatformLog.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

int CPrintAction::PrintFile(const std::string &path)
{
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile()) {
        qCWarning(lcPlatform) << "nothing to print:" << file << "is not a file";
        return 0;
    }
    QStringList command;
    if (const char *env = std::getenv(PRINT_ENV); env && *env)
        command = QProcess::splitCommand(QString::fromLocal8Bit(env));
    // An unset or all-blank variable yields no words; without this default takeFirst() would run
    // on an empty list.
    if (command.isEmpty())
        command << QString::fromLatin1(DEFAULT_PRINT_PROGRAM);
    const QString program = command.takeFirst();
    command << file;
    if (!QProcess::startDetached(program, command)) {
        qCWarning(lcPlatform) << "cannot start the printing program" << program;
        return 0;
    }
    return 1;
}

std::string CPrintAction::UserTempDirectory()
{
    const uid_t uid = geteuid();
    const QByteArray dir =
        QFile::encodeName(QDir::tempPath()) + "/korrimat-" + QByteArray::number(uint(uid));
    if (mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcPlatform) << "cannot create" << dir << std::strerror(errno);
        return {};
    }
    struct stat st = {};
    // lstat() looks at the name itself, so a link that made mkdir() report EEXIST fails S_ISDIR
    // instead of being followed.
    if (lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
        qCWarning(lcPlatform) << dir << "is not a folder of this user; print files are not written";
        return {};
    }
    if ((st.st_mode & 077) != 0 && chmod(dir.constData(), 0700) != 0) {
        qCWarning(lcPlatform) << "cannot make" << dir << "private";
        return {};
    }
    return dir.toStdString() + '/';
}

} // namespace Platform
