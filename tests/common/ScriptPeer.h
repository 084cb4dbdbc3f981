#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A peer written as a small Python script of the tests' own (an SMTP sink, a faulty server),
// started by the test on a free loopback port and killed when the object goes. The script
// writes the port it listens on into a file once it accepts connections.
class CScriptPeer
{
public:
    static constexpr const char *PYTHON = "/usr/bin/python3";

    ~CScriptPeer();

    // Starts `python3 script arguments...` and waits until portFile names its port.
    bool Start(const QString &script, const QStringList &arguments, const QString &portFile);
    // True when the system interpreter can import the module (aiosmtpd, ...).
    static bool HasPythonModule(const QString &module);

    QProcess m_process;
    int m_nPort = 0;
};
