#pragma once

#include "tests/common/SmtpSink.h"
#include "tests/common/TestHttp.h"
#include "tests/common/TestNetwork.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

// The monitor without a display as a user runs it: `Kastrel --headless map.ksm` started as
// its own process inside test host A of a test network, with settings of the rig's own (a
// one-second period, every device each period, mail to the SMTP sink on A's loopback). The
// map holds host B, the router, and host A itself under a name that is markup. The calling
// thread stays in A's namespace while the rig lives, so the sockets and processes the test
// makes meet the monitor there.
class CHeadlessRig
{
public:
    static constexpr int WEB_PORT = 8147;
    static constexpr int PERIOD_MS = 1000;
    // The name of host A on the map.
    static constexpr const char *MARKUP_NAME = "<script>";

    CHeadlessRig();
    ~CHeadlessRig();

    // Builds the network, the settings, the map and the mail sink.
    bool Prepare(QString *error);
    // Starts the monitor and waits until its page answers.
    bool StartMonitor(QString *error);
    // SIGTERM; true when it ended within timeoutMs.
    bool Terminate(int timeoutMs);

    // An HTTP request to the monitor at address (loopback unless given).
    TestHttp::CAnswer Get(const QString &path, const QString &address = QStringLiteral("127.0.0.1"),
                const QList<QPair<QByteArray, QByteArray>> &headers = {},
                const QByteArray &method = "GET", const QByteArray &body = {});
    QJsonArray Devices();
    QJsonObject Device(const QString &name);
    QString Token() const;
    QString BaseUrl() const;
    int DeviceId(const QString &name) const;
    // (subject, event) of every eventdata row of the device, in insertion order.
    QList<QPair<QString, QString>> Events(int deviceId) const;

    QTemporaryDir m_dir;
    CTestNetwork m_network{QStringLiteral("hl")};
    CSmtpSink m_sink;
    QProcess m_monitor;
    QString m_strMapPath;
    QByteArray m_mapBytes;
    QByteArray m_log;
};
