/*
 * Runs socat as a child process listening on port 79 and reports success once a connection to that
 * port is accepted. Both start methods launch the process, then poll through WaitUntilListening;
 * StartEfingerd first writes its scripts into the temporary folder and starts socat inside a
 * private mount namespace. The process and the folder belong to the object, so it has to outlive
 * every query sent to it. HaveTools is the check to make before either start.
 */
#include "FingerPeer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool CanConnect(const QString &address)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(79);
    inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

bool WriteScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    // Closed before it is made executable and run: Linux refuses to execute a file that is still
    // open for writing.
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                               QFile::ExeOther);
}

} // namespace

CFingerPeer::~CFingerPeer()
{
    // The wait after the kill lets the port be released before another peer binds the same
    // address.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool CFingerPeer::HaveTools()
{
    return QFile::exists(EFINGERD) && QFile::exists(SOCAT) && geteuid() == 0;
}

bool CFingerPeer::WaitUntilListening(const QString &address, QString *error)
{
    // Polls every 20 ms for up to 10 seconds, but stops early when socat has exited, for example
    // because the port is taken; its standard error then explains the failure.
    QDeadlineTimer limit(10000);
    while (!limit.hasExpired() && m_process.state() != QProcess::NotRunning) {
        // The probe connection makes socat serve it once; the server sees an empty query.
        if (CanConnect(address))
            return true;
        QThread::msleep(20);
    }
    if (error)
        *error = QStringLiteral("finger peer on %1 did not come up: %2")
                     .arg(address, QString::fromLocal8Bit(m_process.readAllStandardError()));
    return false;
}

bool CFingerPeer::StartProgram(const QString &address, const QString &program, QString *error)
{
    // With fork, socat keeps listening after a connection, so the start-up probe does not use up
    // the server.
    m_process.start(QString::fromLatin1(SOCAT),
                    {QStringLiteral("TCP-LISTEN:79,bind=%1,reuseaddr,fork").arg(address),
                     QStringLiteral("EXEC:%1").arg(program)});
    return m_process.waitForStarted(10000) && WaitUntilListening(address, error);
}

bool CFingerPeer::StartEfingerd(const QString &address, const QByteArray &list,
                                const QByteArray &luser, const QByteArray &nouser, QString *error)
{
    const QString folder = m_dir.path();
    // efingerd ends with status 255 behind socat, and socat
    // quits at a failed child before passing on the rest of its answer: the wrapper
    // ends with 0.
    const QString wrapper = folder + "/serve";
    if (!WriteScript(folder + "/list", list) || !WriteScript(folder + "/luser", luser) ||
        !WriteScript(folder + "/nouser", nouser) ||
        !WriteScript(wrapper, QByteArray("#!/bin/sh\n") + EFINGERD + " -n -u\nexit 0\n")) {
        if (error)
            *error = QStringLiteral("cannot write the efingerd scripts");
        return false;
    }
    // The scripts folder is the server's own: mounted over /etc/efingerd for it alone.
    m_process.start(QStringLiteral("unshare"),
                    {"--mount", "--propagation", "private", "sh", "-c",
                     "mount --bind \"$0\" /etc/efingerd && exec \"$1\" \"$2\" \"$3\"", folder,
                     QString::fromLatin1(SOCAT),
                     QStringLiteral("TCP-LISTEN:79,bind=%1,reuseaddr,fork").arg(address),
                     QStringLiteral("EXEC:%1").arg(wrapper)});
    // The shell receives the folder as $0 and the socat command as $1 to $3, so no path needs
    // quoting. unshare and sh each replace themselves with the next program, so m_process is socat
    // itself and the destructor's kill reaches it.
    return m_process.waitForStarted(10000) && WaitUntilListening(address, error);
}
