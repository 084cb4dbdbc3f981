// The monitor without a display, run as its own process the way a service runs it, against a
// device in a network namespace: history rows, mails, the status page's API and its refusals,
// the page in a real browser, and a clean end on SIGTERM.

#include "tests/app/DevToolsPage.h"
#include "tests/app/HeadlessRig.h"
#include "tests/common/TestPeers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

class tst_Headless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void apiFollowsTheDevice();
    void refusesClientsWithoutToken_data();
    void refusesClientsWithoutToken();
    void namesAreEscaped();
    void browserShowsLiveColours();
    void secondMonitorIsRefused();
    void endsOnSigterm();
    void cleanupTestCase();

private:
    // Waits until the API shows the device in state; the device is checked every period,
    // so two periods and its time-outs are enough.
    bool WaitForState(const QString &name, const QString &state);
    bool BrowserAvailable() const { return QFile::exists(QString::fromLatin1(CDevToolsPage::BROWSER)); }

    CHeadlessRig m_rig;
    bool m_bUp = false;
};

bool tst_Headless::WaitForState(const QString &name, const QString &state)
{
    QElapsedTimer waited;
    waited.start();
    // Two periods from the moment the change happened, plus the probe's time-out and the
    // time the first round took to come round.
    const int limit = 2 * CHeadlessRig::PERIOD_MS + 1500;
    while (waited.elapsed() < limit) {
        if (m_rig.Device(name)[QStringLiteral("state")].toString() == state)
            return true;
        QTest::qWait(50);
    }
    return m_rig.Device(name)[QStringLiteral("state")].toString() == state;
}

void tst_Headless::initTestCase()
{
    REQUIRE_PROVIDED(TestPeers::CanUseNamespaces(),
                     "network namespaces are not available: run the tests as root through "
                     "scripts/run-tests.sh");
    REQUIRE_PROVIDED(CScriptPeer::HasPythonModule(QStringLiteral("aiosmtpd")),
                     "python3-aiosmtpd is not installed");
    QString error;
    QVERIFY2(m_rig.Prepare(&error), qPrintable(error));
    QVERIFY2(m_rig.StartMonitor(&error), qPrintable(error));
    m_bUp = true;
}

void tst_Headless::apiFollowsTheDevice()
{
    QVERIFY(m_bUp);
    // Every device of the map is listed, with the fields scripts rely on.
    const QJsonArray devices = m_rig.Devices();
    QCOMPARE(devices.size(), 3);
    QVERIFY2(WaitForState(QStringLiteral("hostb"), QStringLiteral("up")), m_rig.m_log.constData());
    // The first result of a device placed without one is a change: it is told.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.m_sink.Bodies().size(), 1, 10000);
    QVERIFY(m_rig.m_sink.Bodies().at(0).startsWith(QStringLiteral("hostb is up since")));
    const QJsonObject up = m_rig.Device(QStringLiteral("hostb"));
    QCOMPARE(up[QStringLiteral("address")].toString(), m_rig.m_network.HostB());
    QCOMPARE(up[QStringLiteral("map")].toInt(), 0);
    QCOMPARE(up[QStringLiteral("colour")].toString(), QStringLiteral("#00ff00"));
    QVERIFY(up[QStringLiteral("rtt")].isDouble());
    const QString since = up[QStringLiteral("since")].toString();
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$)"))
                 .match(since)
                 .hasMatch(),
             qPrintable(since));

    // Dropped: red within two periods, one Down mail.
    QString error;
    QVERIFY2(m_rig.m_network.SetEchoSilent(true, &error), qPrintable(error));
    QVERIFY2(WaitForState(QStringLiteral("hostb"), QStringLiteral("down")), m_rig.m_log.constData());
    const QJsonObject down = m_rig.Device(QStringLiteral("hostb"));
    QCOMPARE(down[QStringLiteral("colour")].toString(), QStringLiteral("#ff0000"));
    QVERIFY(down[QStringLiteral("rtt")].isNull());
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.m_sink.Bodies().size(), 2, 10000);
    QVERIFY2(m_rig.m_sink.Bodies().at(1).startsWith(QStringLiteral("hostb is down since")),
             qPrintable(m_rig.m_sink.Bodies().at(1)));

    // Lifted: green again, one Up mail.
    QVERIFY2(m_rig.m_network.SetEchoSilent(false, &error), qPrintable(error));
    QVERIFY2(WaitForState(QStringLiteral("hostb"), QStringLiteral("up")), m_rig.m_log.constData());
    QTRY_COMPARE_WITH_TIMEOUT(m_rig.m_sink.Bodies().size(), 3, 10000);
    QVERIFY(m_rig.m_sink.Bodies().at(2).startsWith(QStringLiteral("hostb is up since")));

    // The journal heard of both.
    QTRY_VERIFY(m_rig.m_log.contains("hostb is down since"));
    QTRY_VERIFY(m_rig.m_log.contains("hostb is up since"));

    // The events of the API are the history's rows (a round's rows are committed together,
    // just after its results show).
    auto lastEvents = [this] {
        const QJsonArray events = QJsonDocument::fromJson(
                                      m_rig.Get(QStringLiteral("/api/events?since=2000-01-01")).body)
                                      .array();
        QStringList hostbEvents;
        for (const QJsonValue &event : events) {
            if (event[QStringLiteral("device")].toString() == QLatin1String("hostb"))
                hostbEvents << event[QStringLiteral("event")].toString();
        }
        return hostbEvents.mid(hostbEvents.size() - 2);
    };
    QTRY_COMPARE(lastEvents(), QStringList({QStringLiteral("Down"), QStringLiteral("Up")}));

    // The graph's series comes from the same rows.
    const QJsonObject series =
        QJsonDocument::fromJson(m_rig.Get(QStringLiteral("/api/devices/hostb/series")).body)
            .object();
    QCOMPARE(series[QStringLiteral("kind")].toString(), QStringLiteral("icmp"));
    QVERIFY(series[QStringLiteral("points")].toArray().size() >= 1);
}

void tst_Headless::refusesClientsWithoutToken_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("status");
    const QByteArray token = m_rig.Token().toLatin1();
    QTest::newRow("api without token") << "/api/devices" << QByteArray() << QByteArray() << 401;
    QTest::newRow("page without token") << "/" << QByteArray() << QByteArray() << 401;
    QTest::newRow("stream without token") << "/api/stream" << QByteArray() << QByteArray() << 401;
    QTest::newRow("map picture without token") << "/maps/0.png" << QByteArray() << QByteArray() << 401;
    QTest::newRow("wrong bearer") << "/api/devices" << QByteArray("Authorization")
                                  << QByteArray("Bearer 0123") << 401;
    QTest::newRow("token as cookie name only") << "/api/devices" << QByteArray("Cookie")
                                               << QByteArray("kastrel_token=") << 401;
    QTest::newRow("bearer token") << "/api/devices" << QByteArray("Authorization")
                                  << "Bearer " + token << 200;
    QTest::newRow("cookie token") << "/" << QByteArray("Cookie")
                                  << "other=1; kastrel_token=" + token << 200;
}

void tst_Headless::refusesClientsWithoutToken()
{
    QVERIFY(m_bUp);
    QFETCH(QString, path);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    QFETCH(int, status);
    QCOMPARE(m_rig.Token().size(), 64);
    // Host A's own address: a client that is not on loopback.
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!header.isEmpty())
        headers.append({header, value});
    const TestHttp::CAnswer answer = m_rig.Get(path, m_rig.m_network.HostA(), headers);
    QCOMPARE(answer.status, status);
    if (status == 401 && path == QLatin1String("/"))
        QVERIFY(answer.body.contains("<form class=\"login\" method=\"post\" action=\"/login\">"));
    if (status == 401 && path.startsWith(QLatin1String("/api/")))
        QVERIFY(answer.headers.value("www-authenticate").startsWith("Bearer"));
}

void tst_Headless::namesAreEscaped()
{
    QVERIFY(m_bUp);
    // The login form: a wrong token is refused, the right one sets the cookie.
    const QString a = m_rig.m_network.HostA();
    QCOMPARE(m_rig.Get(QStringLiteral("/login"), a, {}, "POST", "token=nope").status, 401);
    const TestHttp::CAnswer login =
        m_rig.Get(QStringLiteral("/login"), a, {}, "POST", "token=" + m_rig.Token().toLatin1());
    QCOMPARE(login.status, 303);
    const QByteArray cookie = login.headers.value("set-cookie");
    QVERIFY2(cookie.startsWith("kastrel_token=" + m_rig.Token().toLatin1() + ";"), cookie.constData());
    QVERIFY(cookie.contains("HttpOnly"));

    // Markup in a name never reaches a page as markup.
    const QByteArray raw = m_rig.Get(QStringLiteral("/api/devices")).body;
    QVERIFY(!raw.contains("<script>"));
    QVERIFY(raw.contains("\"\\u003cscript\\u003e\""));
    QVERIFY(!m_rig.Device(QString::fromLatin1(CHeadlessRig::MARKUP_NAME)).isEmpty());
    // Nothing on the page writes.
    QCOMPARE(m_rig.Get(QStringLiteral("/api/devices"), QStringLiteral("127.0.0.1"), {}, "DELETE")
                 .status,
             404);
}

void tst_Headless::browserShowsLiveColours()
{
    QVERIFY(m_bUp);
    REQUIRE_PROVIDED(BrowserAvailable(), "chromium is not installed");
    CDevToolsPage page;
    QString error;
    QVERIFY2(page.Start(&error), qPrintable(error));
    QVERIFY2(page.Navigate(m_rig.BaseUrl() + QStringLiteral("/"), &error), qPrintable(error));
    QVERIFY2(page.WaitFor(QStringLiteral("document.body.dataset.ready === '1'"), 15000, &error),
             qPrintable(error));
    // A mark that a reload would lose.
    page.Evaluate(QStringLiteral("window.kastrelMark = 42"));

    // Every device of the map is on the map picture and in the list, in its colour.
    const QString hosts = QStringLiteral(
        "JSON.stringify(Array.from(document.querySelectorAll('.map .host')).map(h => "
        "[h.dataset.name, h.dataset.colour]).sort())");
    const QJsonArray api = m_rig.Devices();
    QVERIFY2(page.WaitFor(QStringLiteral("document.querySelectorAll('.map .host').length === %1")
                              .arg(api.size()),
                          5000, &error),
             qPrintable(error));
    QJsonArray expected;
    for (const QJsonValue &device : api)
        expected.append(QJsonArray{device[QStringLiteral("name")], device[QStringLiteral("colour")]});
    const QJsonArray shown = QJsonDocument::fromJson(page.Evaluate(hosts).toString().toUtf8()).array();
    QCOMPARE(shown.size(), expected.size());
    for (const QJsonValue &entry : expected)
        QVERIFY2(shown.contains(entry), QJsonDocument(shown).toJson().constData());

    // The markup name is text in the list, and no script came of it.
    QCOMPARE(page.Evaluate(QStringLiteral(
                               "Array.from(document.querySelectorAll('#devices tbody tr')).map(r "
                               "=> r.dataset.name).filter(n => n === '<script>').length"))
                 .toInt(),
             1);
    QCOMPARE(page.Evaluate(QStringLiteral("document.querySelectorAll('script').length")).toInt(), 1);

    // The list sorts by state when its header is clicked.
    page.Evaluate(QStringLiteral("document.querySelector('th[data-key=state]').click()"));
    QCOMPARE(page.Evaluate(QStringLiteral(
                               "document.querySelector('th[data-key=state]').getAttribute('aria-sort')"))
                 .toString(),
             QStringLiteral("ascending"));

    // Host B goes red on the page without a reload.
    QVERIFY2(m_rig.m_network.SetEchoSilent(true, &error), qPrintable(error));
    QVERIFY2(page.WaitFor(QStringLiteral("document.querySelector('.map .host[data-name=hostb]')"
                                         ".dataset.colour === '#ff0000'"),
                          2 * CHeadlessRig::PERIOD_MS + 3000, &error),
             qPrintable(error));
    QCOMPARE(page.Evaluate(QStringLiteral("window.kastrelMark")).toInt(), 42);
    // Sorted by state, the device that is down comes first.
    QVERIFY(page.WaitFor(
        QStringLiteral("document.querySelector('#devices tbody tr').dataset.name === 'hostb'"), 3000));
    const QString shots = qEnvironmentVariable("KORRIMAT_SHOT_DIR");
    if (!shots.isEmpty()) {
        page.SetViewport(900, 560);
        QFile file(QDir(shots).filePath(QStringLiteral("status-page.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page.Screenshot());
    }

    // The device page shows its events and its graph.
    QVERIFY2(page.Navigate(m_rig.BaseUrl() + QStringLiteral("/devices/hostb?map=0"), &error),
             qPrintable(error));
    QVERIFY2(page.WaitFor(QStringLiteral("document.body.dataset.graph === 'drawn'"), 10000, &error),
             qPrintable(error));
    QVERIFY(page.Evaluate(QStringLiteral("Number(document.getElementById('graph').dataset.points)"))
                .toInt() >= 1);
    QVERIFY(page.Evaluate(QStringLiteral("document.querySelectorAll('#graph polyline').length")).toInt() == 1);
    QVERIFY(page.WaitFor(QStringLiteral("document.querySelectorAll('#events tbody tr').length >= 1"),
                         5000));
    if (!shots.isEmpty()) {
        QFile file(QDir(shots).filePath(QStringLiteral("status-device.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page.Screenshot());
    }
    QVERIFY2(m_rig.m_network.SetEchoSilent(false, &error), qPrintable(error));
}

void tst_Headless::secondMonitorIsRefused()
{
    QVERIFY(m_bUp);
    // The map's lock names the monitor; a second one on the same map declines with the reason
    // a desktop program shows too.
    QFile lock(m_rig.m_strMapPath + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QVERIFY(lock.readAll().contains("headless monitor"));
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(KORRIMAT_BIN_DIR "/Kastrel"),
                 {QStringLiteral("--headless"), QStringLiteral("--web-port"), QStringLiteral("0"),
                  m_rig.m_strMapPath});
    QVERIFY(second.waitForFinished(20000));
    const QByteArray output = second.readAll();
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(output.contains("Not monitoring ") && output.contains("(headless monitor)"),
             output.constData());
}

void tst_Headless::endsOnSigterm()
{
    QVERIFY(m_bUp);
    // The end of a round may have a device out: it is waited for, not lost.
    QVERIFY2(m_rig.Terminate(2000), m_rig.m_log.constData());
    QCOMPARE(m_rig.m_monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_rig.m_monitor.exitCode(), 0);
    m_bUp = false;

    // The rows are in the database file, the map file is as it was.
    const QList<QPair<QString, QString>> events = m_rig.Events(m_rig.DeviceId(QStringLiteral("hostb")));
    QStringList changes;
    for (const auto &event : events) {
        QCOMPARE(event.first, m_rig.m_network.HostB());
        changes << event.second;
    }
    QVERIFY2(changes.size() >= 3, qPrintable(changes.join(',')));
    QCOMPARE(changes.mid(0, 3), QStringList({QStringLiteral("Up"), QStringLiteral("Down"),
                                             QStringLiteral("Up")}));
    QFile map(m_rig.m_strMapPath);
    QVERIFY(map.open(QIODevice::ReadOnly));
    QCOMPARE(map.readAll(), m_rig.m_mapBytes);
}

void tst_Headless::cleanupTestCase()
{
    m_rig.m_network.Leave();
}

QTEST_MAIN(tst_Headless)
#include "tst_headless.moc"
