#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Finger server on port 79 of a loopback address, served by socat and stopped when the
// object goes: efingerd with answer scripts of the test's own (bind-mounted over
// /etc/efingerd in a mount namespace of its own), or any program that talks on its standard
// input and output. Port 79 needs root.
class CFingerPeer
{
public:
    static constexpr const char *EFINGERD = "/usr/sbin/efingerd";
    static constexpr const char *SOCAT = "/usr/bin/socat";

    ~CFingerPeer();

    // efingerd answering "list" (no account), "luser" (an account that exists) and "nouser".
    bool StartEfingerd(const QString &address, const QByteArray &list, const QByteArray &luser,
                       const QByteArray &nouser, QString *error);
    // socat runs the program for each connection.
    bool StartProgram(const QString &address, const QString &program, QString *error);

    static bool HaveTools();

private:
    bool WaitUntilListening(const QString &address, QString *error);

    QProcess m_process;
    QTemporaryDir m_dir;
};
