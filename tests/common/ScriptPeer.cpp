/*
 * Runs a Python script as a child process and learns its port through a file, which Start polls
 * every 20 ms for up to 20 seconds. The child lives as long as the object unless it ends by
 * itself.
 */
#include "ScriptPeer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

CScriptPeer::~CScriptPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool CScriptPeer::Start(const QString &script, const QStringList &arguments,
                        const QString &portFile)
{
    // A file left from an earlier run would end the wait at once and give a stale port.
    QFile::remove(portFile);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QString::fromLatin1(PYTHON), QStringList{script} + arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    QDeadlineTimer limit(20000);
    while (!QFile::exists(portFile) && !limit.hasExpired() &&
           m_process.state() == QProcess::Running)
        QThread::msleep(20);
    QFile file(portFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Text that is not a number converts to 0, which counts as a failed start.
    m_nPort = file.readAll().toInt();
    return m_nPort > 0;
}

bool CScriptPeer::HasPythonModule(const QString &module)
{
    if (!QFile::exists(QString::fromLatin1(PYTHON)))
        return false;
    QProcess probe;
    probe.start(QString::fromLatin1(PYTHON),
                {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}
