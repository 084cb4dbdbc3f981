/*
 * Sets up and runs the monitor as a separate process inside a test network, then lets tests look
 * at it from outside. Prepare must come before StartMonitor: it moves the thread into host A's
 * namespace, writes settings and a map, and starts the mail sink that the settings point to. The
 * monitor inherits that namespace and the configuration folder through the environment. Tests then
 * read its state over HTTP, from its log, its token file and the event database beside the map.
 */
#include "tests/app/HeadlessRig.h"

#include "map/MapFile.h"
#include "map/MapHost.h"
#include "map/MapModel.h"
#include "monitor/DeviceItem.h"
#include "platform/Settings.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestHttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <csignal>

using Platform::CSettings;

CHeadlessRig::CHeadlessRig()
{
    // Set before Prepare touches any settings. StartMonitor copies this process's environment, so
    // the monitor gets the same folder.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toLocal8Bit());
}

CHeadlessRig::~CHeadlessRig()
{
    // Processes end before the network they run in is destroyed. Waiting for the monitor also
    // means no more output reaches m_log once the members are being torn down.
    if (m_monitor.state() != QProcess::NotRunning) {
        m_monitor.kill();
        m_monitor.waitForFinished(5000);
    }
    m_sink.m_peer.m_process.kill();
    m_sink.m_peer.m_process.waitForFinished(5000);
    m_network.Destroy();
}

bool CHeadlessRig::Prepare(QString *error)
{
    // A network that a test has already created is kept.
    if (!m_network.IsCreated() && !m_network.Create(error))
        return false;
    // Has to precede the sink and the monitor, as child processes start in the namespace of the
    // thread that launches them.
    if (!m_network.Enter(CTestNetwork::Node::A, error))
        return false;

    const QString config = m_dir.filePath(QStringLiteral("config/Korrimat"));
    QDir().mkpath(config);
    QFile machine(config + QStringLiteral("/HKEY_LOCAL_MACHINE.reg"));
    if (!machine.open(QIODevice::WriteOnly) || machine.write("REGEDIT4\n\n") < 0) {
        *error = QStringLiteral("cannot write the machine hive");
        return false;
    }
    // The file object lives until Prepare returns, so the buffered text is flushed explicitly
    // before the settings are used.
    machine.close();
    // The defaults go first so that the values set below are not overwritten by them.
    CSettings::WriteDefaultSettings();
    // The upper 16 bits hold the period in seconds: 1000 ms gives 1 << 16 | 1, which is 65537. A
    // period below 1000 ms would come out as 0.
    CSettings::SetSetting(CSettings::PollOpt, uint32_t(PERIOD_MS / 1000) << 16 | 1);
    CSettings::SetSetting(CSettings::TimeOut, 200);
    CSettings::SetPollAll(true);
    CSettings::SetMailSettings("127.0.0.1", "noc@example.test", "kastrel@example.test");

    // Host B watched with mail on both changes, the router, and host A under a markup name.
    CMapModel model;
    // The ids are repeated in DeviceId, and the next id (4) and host count (3) set below follow
    // from this table. Change them together.
    const struct
    {
        QString name, address;
        int id;
        int type;
        int methods;
    } devices[] = {
        {QStringLiteral("hostb"), m_network.HostB(), 1, DEVICE_WORKSTATION, NOTIFY_MAIL},
        {QStringLiteral("router"), m_network.Router(), 2, DEVICE_ROUTER, 0},
        {QString::fromLatin1(MARKUP_NAME), m_network.HostA(), 3, DEVICE_SERVER, 0},
    };
    int x = 15;
    for (const auto &d : devices) {
        CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
        device->m_strHostName = d.name.toStdString();
        device->m_strAddress = d.address.toStdString();
        device->m_nDeviceId = d.id;
        device->m_nType = d.type;
        device->m_nNotifyMethods = d.methods;
        // Set for all three, though only hostb has a notification method to go with it.
        device->m_nNotifyCondition = NOTIFY_BOTH;
        auto *host = new CMapHost;
        host->SetRect(CoordRect(x, 15, x + MAP_HOST_SIZE, 15 + MAP_HOST_SIZE));
        host->SetDevice(device);
        host->m_crColor = 0;
        model.AppendObject(host);
        // Places the hosts in one row, with left edges at 15, 135 and 255.
        x += 120;
    }
    model.SetNextDeviceId(4);
    model.SetHostCount(3);
    m_strMapPath = m_dir.filePath(QStringLiteral("maps/lab.ksm"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("maps")));
    CFramePlacement placement{};
    placement.words[0] = MAP_PLACEMENT_LENGTH;
    placement.words[2] = SW_SHOWNORMAL;
    std::string saveError;
    if (!SaveMapFile(m_strMapPath.toStdString(), model, placement, &saveError)) {
        *error = QString::fromStdString(saveError);
        return false;
    }
    QFile map(m_strMapPath);
    map.open(QIODevice::ReadOnly);
    // A copy of the map as saved, taken before the monitor is given the file.
    m_mapBytes = map.readAll();

    if (!m_sink.Start(m_dir.path(), 25)) {
        *error = QStringLiteral("the SMTP sink does not start on port 25 of host A");
        return false;
    }
    return true;
}

bool CHeadlessRig::StartMonitor(QString *error)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display of any kind.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM"})
        environment.remove(QString::fromLatin1(name));
    m_monitor.setProcessEnvironment(environment);
    m_monitor.setProcessChannelMode(QProcess::SeparateChannels);
    m_monitor.setReadChannel(QProcess::StandardError);
    // Collects stderr as events are handled. StartMonitor searches this text, and it becomes part
    // of the error message.
    QObject::connect(&m_monitor, &QProcess::readyReadStandardError,
                     [this] { m_log += m_monitor.readAllStandardError(); });
    m_monitor.start(QStringLiteral(KORRIMAT_BIN_DIR "/Kastrel"),
                    {QStringLiteral("--headless"), QStringLiteral("--web-address"),
                     QStringLiteral("0.0.0.0"), QStringLiteral("--web-port"),
                     QString::number(WEB_PORT), m_strMapPath});
    if (!m_monitor.waitForStarted(10000)) {
        *error = m_monitor.errorString();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        // Runs the event loop, without which the handler above would not fill m_log.
        QTest::qWait(50);
        // Readiness is judged by this log line, not by a request. It is checked before the process
        // state, so an early exit ends the wait only if the line never came.
        if (m_log.contains("Status page at"))
            return true;
        if (m_monitor.state() == QProcess::NotRunning)
            break;
    }
    *error = QStringLiteral("the monitor shows no page: ") + QString::fromLocal8Bit(m_log);
    return false;
}

// Call this only while the monitor runs: processId() is 0 otherwise, and kill() with 0 addresses
// the caller's whole process group.
bool CHeadlessRig::Terminate(int timeoutMs)
{
    ::kill(pid_t(m_monitor.processId()), SIGTERM);
    return m_monitor.waitForFinished(timeoutMs);
}

TestHttp::CAnswer CHeadlessRig::Get(const QString &path, const QString &address,
                                   const QList<QPair<QByteArray, QByteArray>> &headers,
                                   const QByteArray &method, const QByteArray &body)
{
    return TestHttp::Request(address, WEB_PORT, path, headers, method, body);
}

QJsonArray CHeadlessRig::Devices()
{
    // An answer that is not a JSON array gives an empty list, so a failed request looks like a map
    // without devices.
    return QJsonDocument::fromJson(Get(QStringLiteral("/api/devices")).body).array();
}

// Makes a new request each time and returns the first device with exactly this name, or an empty
// object.
QJsonObject CHeadlessRig::Device(const QString &name)
{
    for (const QJsonValue &device : Devices()) {
        if (device[QStringLiteral("name")].toString() == name)
            return device.toObject();
    }
    return {};
}

QString CHeadlessRig::Token() const
{
    // Read afresh on each call, and empty while the file cannot be opened.
    QFile file(m_dir.filePath(QStringLiteral("config/Korrimat/web-token")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

// Loopback here is host A's, so the address works only for callers in its namespace.
QString CHeadlessRig::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(WEB_PORT);
}

int CHeadlessRig::DeviceId(const QString &name) const
{
    if (name == QLatin1String("hostb"))
        return 1;
    if (name == QLatin1String("router"))
        return 2;
    // Any other name gives 3, the id Prepare assigns to MARKUP_NAME.
    return 3;
}

QList<QPair<QString, QString>> CHeadlessRig::Events(int deviceId) const
{
    QString path = m_strMapPath;
    // Drops ".ksm", so maps/lab.ksm leads to maps/lab.mdb.
    path.chop(4);
    const std::string sql =
        "select sevice, event_des from eventdata where device_id = " + std::to_string(deviceId) +
        " order by rowid";
    QList<QPair<QString, QString>> events;
    for (const QString &row : QueryRows((path + QStringLiteral(".mdb")).toStdString(), sql.c_str())) {
        const QStringList fields = row.split(QLatin1Char('|'));
        // value() yields an empty string for a missing column, where at() would assert.
        events.append({fields.value(0), fields.value(1)});
    }
    return events;
}
