/*
 * Turns messages into single lines on standard error, with a priority prefix when that stream is
 * the journal's. InstallMessageHandler settles once whether the prefix is wanted, then routes Qt's
 * messages through QtMessage into Write. A Write before that call gives a plain line, as the flag
 * starts false.
 */
#include "app/JournalLog.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace JournalLog {

namespace {

bool g_bJournal = false;

void QtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    int priority = LOG_PRIORITY_INFO;
    switch (type) {
    case QtDebugMsg:
        priority = LOG_PRIORITY_DEBUG;
        break;
    case QtInfoMsg:
        priority = LOG_PRIORITY_INFO;
        break;
    case QtWarningMsg:
        priority = LOG_PRIORITY_WARNING;
        break;
    case QtCriticalMsg:
        priority = LOG_PRIORITY_ERR;
        break;
    case QtFatalMsg:
        // More urgent than LOG_PRIORITY_ERR, since a lower syslog number ranks higher.
        priority = 2;
        break;
    }
    std::string text;
    if (context.category && std::string_view(context.category) != "default")
        text = std::string(context.category) + ": ";
    text += message.toStdString();
    Write(priority, text);
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

bool IsJournalStream()
{
    // "device:inode" of the stream journald handed us.
    const char *stream = std::getenv("JOURNAL_STREAM");
    if (!stream)
        return false;
    struct stat info{};
    if (fstat(STDERR_FILENO, &info) != 0)
        return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2)
        return false;
    // Child processes inherit the variable even when their standard error is redirected, so its
    // presence alone proves nothing; both numbers must match.
    return device == static_cast<unsigned long long>(info.st_dev) &&
           inode == static_cast<unsigned long long>(info.st_ino);
}

void Write(int priority, const std::string &text)
{
    std::string line;
    if (g_bJournal) {
        line = "<" + std::to_string(priority) + ">";
    }
    for (const char c : text) {
        if (c == '\r')
            continue;
        line += c == '\n' ? ' ' : c;
    }
    // A final line break has become a space by now: "up\r\n" ends as "up".
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    line += '\n';
    const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

void InstallMessageHandler()
{
    g_bJournal = IsJournalStream();
    qInstallMessageHandler(QtMessage);
}

} // namespace JournalLog
