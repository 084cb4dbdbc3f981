// The desktop program beside the monitor, the whole program started in this process:
// - its status page follows Program Options while it runs: a new port or address is served at
//   once, with the maps already open on it, and port 0 stops it; the old address refuses from
//   then on (the dialog filled in and closed with OK, the page asked over loopback);
// - a map the headless monitor (the real program, a process of its own) holds opens read-only:
//   one notice naming the process, "(read-only)" in the window's title, the place in the status
//   bar, and no command that would change it.
#include "app/KastrelApp.h"
#include "map/CommandIds.h"
#include "map/KastrelView.h"
#include "map/MapCanvas.h"
#include "app/MainFrame.h"
#include "app/SpeechControl.h"
#include "map/MapFile.h"
#include "map/MapHost.h"
#include "map/MapModel.h"
#include "monitor/DeviceItem.h"
#include "platform/Settings.h"
#include "platform/SpeechEngine.h"
#include "tests/common/TestHttp.h"
#include "tests/common/TestMain.h"
#include "web/WebSettings.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Platform::CSettings;

class tst_DesktopMonitor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void optionsTakeEffectAtOnce_data();
    void optionsTakeEffectAtOnce();
    void heldMapIsReadOnly_data();
    void heldMapIsReadOnly();

private:
    // A port nothing listens on now, different from avoid.
    static int FreePort(int avoid = 0);
    // The names of the devices the page at address:port lists; empty list and false when
    // nothing answers there.
    static bool DevicesAt(const QString &address, int port, QStringList *names);
    QString WriteMap();

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DesktopMonitor::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
}

int tst_DesktopMonitor::FreePort(int avoid)
{
    for (;;) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        if (probe.serverPort() != avoid)
            return probe.serverPort();
    }
}

bool tst_DesktopMonitor::DevicesAt(const QString &address, int port, QStringList *names)
{
    names->clear();
    const TestHttp::CAnswer answer = TestHttp::Request(address, port, QStringLiteral("/api/devices"));
    if (answer.status != 200)
        return false;
    for (const QJsonValue &device : QJsonDocument::fromJson(answer.body).array())
        *names << device[QStringLiteral("name")].toString();
    return true;
}

QString tst_DesktopMonitor::WriteMap()
{
    CMapModel model;
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = "gateway";
    device->m_strAddress = "127.0.0.1";
    device->m_nDeviceId = 1;
    auto *host = new CMapHost;
    host->SetRect(CoordRect(20, 20, 20 + MAP_HOST_SIZE, 20 + MAP_HOST_SIZE));
    host->SetDevice(device);
    model.AppendObject(host);
    model.SetNextDeviceId(2);
    model.SetHostCount(1);
    const QString path = m_dir->filePath(QStringLiteral("lab.ksm"));
    CFramePlacement placement{};
    placement.words[0] = MAP_PLACEMENT_LENGTH;
    placement.words[2] = SW_SHOWNORMAL;
    std::string error;
    if (!SaveMapFile(path.toStdString(), model, placement, &error))
        return QString();
    if (!QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), m_dir->filePath(QStringLiteral("lab.mdb"))))
        return QString();
    return path;
}

void tst_DesktopMonitor::optionsTakeEffectAtOnce_data()
{
    // Ports by role: 0 off, 1 and 2 two free ports.
    QTest::addColumn<int>("fromPort");
    QTest::addColumn<QString>("fromAddress");
    QTest::addColumn<int>("toPort");
    QTest::addColumn<QString>("toAddress");
    QTest::newRow("off, then on") << 0 << "127.0.0.1" << 1 << "127.0.0.1";
    QTest::newRow("another port") << 1 << "127.0.0.1" << 2 << "127.0.0.1";
    QTest::newRow("another address") << 1 << "127.0.0.1" << 1 << "127.0.0.2";
    QTest::newRow("on, then off") << 1 << "127.0.0.1" << 0 << "127.0.0.1";
    QTest::newRow("unchanged") << 1 << "127.0.0.1" << 1 << "127.0.0.1";
}

void tst_DesktopMonitor::optionsTakeEffectAtOnce()
{
    QFETCH(int, fromPort);
    QFETCH(QString, fromAddress);
    QFETCH(int, toPort);
    QFETCH(QString, toAddress);
    const int first = FreePort();
    const int second = FreePort(first);
    QVERIFY(first && second);
    const int ports[] = {0, first, second};
    fromPort = ports[fromPort];
    toPort = ports[toPort];

    const QString map = WriteMap();
    QVERIFY(!map.isEmpty());
    CSettings::WriteDefaultSettings();
    QVERIFY(CWebSettings::SetPort(fromPort));
    QVERIFY(CWebSettings::SetAddress(fromAddress.toStdString()));

    CKastrelApp *app = CKastrelApp::Instance();
    QCOMPARE(app->InitInstance({map}), 1);
    QStringList names;
    if (fromPort) {
        // The map is on the page once it has been read.
        QTRY_VERIFY(DevicesAt(fromAddress, fromPort, &names) && names == QStringList{"gateway"});
    }

    // Program Options, the status page's fields changed, OK.
    bool filled = false;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        QWidget *dialog = QApplication::activeModalWidget();
        auto *port = dialog->findChild<QLineEdit *>(QStringLiteral("editWebPort"));
        auto *address = dialog->findChild<QLineEdit *>(QStringLiteral("editWebAddress"));
        QVERIFY(port && address);
        port->setText(QString::number(toPort));
        address->setText(toAddress);
        filled = true;
        static_cast<QDialog *>(dialog)->accept();
    });
    app->GetMainFrame()->GetCommand(ID_PROGRAM_OPTIONS)->trigger();
    QVERIFY(filled);
    QCOMPARE(CWebSettings::GetPort(), toPort);

    // At once: no restart, no wait.
    const bool moved = fromPort != toPort || fromAddress != toAddress;
    if (fromPort && moved) {
        QVERIFY2(!DevicesAt(fromAddress, fromPort, &names),
                 qPrintable(QStringLiteral("%1:%2 still answers").arg(fromAddress).arg(fromPort)));
    }
    if (toPort) {
        QVERIFY2(DevicesAt(toAddress, toPort, &names),
                 qPrintable(QStringLiteral("%1:%2 does not answer").arg(toAddress).arg(toPort)));
        QCOMPARE(names, QStringList{"gateway"});
    }
    app->ExitInstance();
    // Ending the program ends the page.
    if (toPort)
        QVERIFY(!DevicesAt(toAddress, toPort, &names));
}

void tst_DesktopMonitor::heldMapIsReadOnly_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("held by the headless monitor") << true;
    QTest::newRow("held by nobody") << false;
}

void tst_DesktopMonitor::heldMapIsReadOnly()
{
    QFETCH(bool, held);
    const QString map = WriteMap();
    QVERIFY(!map.isEmpty());
    QFile mapFile(map);
    QVERIFY(mapFile.open(QIODevice::ReadOnly));
    const QByteArray mapBytes = mapFile.readAll();
    mapFile.close();
    CSettings::WriteDefaultSettings();
    CSettings::SetSetting(CSettings::PollOpt, uint32_t(60) << 16 | 1);

    QProcess monitor;
    if (held) {
        monitor.setProcessChannelMode(QProcess::MergedChannels);
        monitor.start(QStringLiteral(KORRIMAT_BIN_DIR "/Kastrel"),
                      {QStringLiteral("--headless"), QStringLiteral("--web-port"),
                       QStringLiteral("0"), map});
        QVERIFY(monitor.waitForStarted(10000));
        const auto lockText = [&map] {
            QFile lock(map + QStringLiteral(".lock"));
            return lock.open(QIODevice::ReadOnly) ? lock.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(lockText().contains("headless monitor"), 10000);
    }

    // Every message box the opening shows, answered.
    QStringList boxes;
    QTimer answer;
    connect(&answer, &QTimer::timeout, &answer, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->accept();
        }
    });
    answer.start(20);
    CKastrelApp *app = CKastrelApp::Instance();
    QCOMPARE(app->InitInstance({map}), 1);
    QMdiArea *area = app->GetMainFrame()->GetMdiArea();
    QTRY_COMPARE(area->subWindowList().size(), 1);
    CKastrelView *view = app->GetActiveView();
    QVERIFY(view);
    // The map has been read (its hosts are there) and every notice is in.
    QTRY_VERIFY(view->GetCanvas()->Model().GetHostCount() == 1 && view->IsActive());
    QTest::qWait(300);
    auto *pane = app->GetMainFrame()->findChild<QLabel *>(QStringLiteral("SecondPane"));
    QVERIFY(pane);
    const QString title = area->subWindowList().first()->windowTitle();
    if (held) {
        const QString place = QStringLiteral("process %1 on ").arg(monitor.processId());
        // One notice, the lock's, and nothing about a write that failed.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.at(0).contains(QStringLiteral("is open in ") + place) &&
                     boxes.at(0).contains(QStringLiteral("(headless monitor)")),
                 qPrintable(boxes.at(0)));
        QCOMPARE(title, QStringLiteral("lab.ksm (read-only)"));
        QVERIFY2(pane->text().startsWith(QStringLiteral("Read-only: open in ") + place) &&
                     pane->text().endsWith(QStringLiteral("(headless monitor)")),
                 qPrintable(pane->text()));
    } else {
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QCOMPARE(title, QStringLiteral("lab.ksm"));
        QVERIFY(!pane->text().startsWith(QStringLiteral("Read-only")));
    }
    // Nothing that would change the map or monitor it a second time.
    for (const int id : {ID_MODIFY_MAP, ID_BACKGROUND_COLOR, ID_MONITOR})
        QVERIFY2(view->GetCommand(id)->isEnabled() == !held, qPrintable(QString::number(id)));
    // The commands that only look stay.
    QVERIFY(view->GetCommand(ID_ZOOM_OUT)->isEnabled() || view->GetCommand(ID_ZOOM_IN)->isEnabled());
    answer.stop();
    app->ExitInstance();
    QCOMPARE(boxes.size(), held ? 1 : 0);
    // Closing wrote nothing over the map.
    QVERIFY(mapFile.open(QIODevice::ReadOnly));
    QCOMPARE(mapFile.readAll(), mapBytes);

    if (held) {
        monitor.terminate();
        QVERIFY(monitor.waitForFinished(10000));
        QCOMPARE(monitor.exitCode(), 0);
    }
}

int main(int argc, char **argv)
{
    return TestMain::Run<tst_DesktopMonitor, CKastrelApp>(argc, argv, {}, [](CKastrelApp &app) {
        // No sound device in tests: speech is synthesised into memory and dropped.
        app.m_fnCreateSpeechEngine = [] {
            return Platform::CreateEspeakEngine(Platform::SpeechOutput::Retrieval,
                                                [](const int16_t *, int) {});
        };
    });
}

#include "tst_desktopmonitor.moc"
