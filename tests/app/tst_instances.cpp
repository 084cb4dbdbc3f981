// The program itself, started as the desktop starts it: a second start with a map already
// open hands the map to the running instance and ends; a map another process holds opens
// read-only and its lock stays with its holder; a map in a read-only folder opens read-only
// instead of ending the program.

#include "map/MapFile.h"
#include "map/MapModel.h"
#include "monitor/DeviceItem.h"
#include "platform/MapLock.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/TestPeers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using Platform::CMapLock;

namespace {

constexpr int START_LIMIT_MS = 60000;

// A file that cannot be opened gives the same empty array as an empty file, which lets a caller
// poll for a file that has yet to appear.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteMap(const QString &path)
{
    CMapModel map;
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = "gateway";
    device->m_strAddress = "127.0.0.1";
    map.AddHost(device, 0, 100, 100);
    const CFramePlacement placement{
        {MAP_PLACEMENT_LENGTH, 0, SW_SHOWNORMAL, 0, 0, 0, 0, 0, 0, 300, 200}};
    std::string error;
    return SaveMapFile(path.toStdString(), map, placement, &error);
}

// One run of the program with its own settings, runtime and data folders.
class CKastrelRun
{
public:
    // Two runs given the same home share one runtime folder and can find each other; a different
    // home keeps a run apart. The environment has to be set before Start(), since QProcess hands
    // it over at launch.
    explicit CKastrelRun(const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Each folder bears the name of its variable, so the runtime folder of "home" is
        // home/XDG_RUNTIME_DIR. Owner-only access is what the XDG rules demand of a runtime
        // folder.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
            const QString folder = home + QLatin1Char('/') + QString::fromLatin1(name);
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(QString::fromLatin1(name), folder);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("kastrel.*.info=true"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    // A failed check leaves the test function at once, so the program may still be running here;
    // it is killed and waited for.
    ~CKastrelRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // True means that the process was launched, not that the map is open; callers poll the log or
    // the lock for that.
    bool Start(const QString &map)
    {
        m_process.start(QStringLiteral(KASTREL_PROGRAM), {map});
        return m_process.waitForStarted(START_LIMIT_MS);
    }
    // Everything the program has written to its standard error so far.
    QString Log()
    {
        // Reading takes the bytes out of QProcess, so they are gathered here; otherwise a poll
        // would lose what an earlier poll had read, or miss a message split between two reads.
        m_strLog += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_strLog;
    }
    QProcess m_process;

private:
    QString m_strLog;
};

// The first line of the lock file is the holder's process number. With no lock file the result is
// an empty string, which matches no process number.
QString LockHolderPid(const QString &map)
{
    return QString::fromLatin1(ReadAll(map + QStringLiteral(".lock")).split('\n').value(0));
}

} // namespace

class tst_Instances : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void secondStartHandsTheMapOver();
    void heldMapOpensReadOnly();
    void readOnlyFolderOpensReadOnly();
    void startUpThatCannotOpenItsMapFails();

private:
    // Shared by all the tests, which therefore use map names and home folders of their own.
    QTemporaryDir m_dir;
};

void tst_Instances::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QFileInfo(QStringLiteral(KASTREL_PROGRAM)).isExecutable());
}

void tst_Instances::secondStartHandsTheMapOver()
{
    const QString map = m_dir.filePath(QStringLiteral("lan.ksm"));
    QVERIFY(WriteMap(map));
    CKastrelRun first(m_dir.filePath(QStringLiteral("home")));
    QVERIFY(first.Start(map));
    const QString firstPid = QString::number(first.m_process.processId());
    QTRY_COMPARE_WITH_TIMEOUT(LockHolderPid(map), firstPid, START_LIMIT_MS);
    // Both the lock and the socket must be there before the second start, or it could come too
    // early to find a running instance.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir.filePath("home/XDG_RUNTIME_DIR/kastrel.socket")),
                             START_LIMIT_MS);

    // The same user opens the map again from the file manager.
    CKastrelRun second(m_dir.filePath(QStringLiteral("home")));
    QVERIFY(second.Start(map));
    QVERIFY(second.m_process.waitForFinished(START_LIMIT_MS));
    QCOMPARE(second.m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.m_process.exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(first.Log().contains(QStringLiteral("map handed over: ") + map),
                              qPrintable(first.Log()), START_LIMIT_MS);
    // One monitor of the map: the first keeps its lock.
    QCOMPARE(LockHolderPid(map), firstPid);
    QCOMPARE(first.m_process.state(), QProcess::Running);
}

void tst_Instances::heldMapOpensReadOnly()
{
    const QString map = m_dir.filePath(QStringLiteral("held.ksm"));
    QVERIFY(WriteMap(map));
    const QByteArray before = ReadAll(map);
    // This test process is the other program that holds the map.
    CMapLock lock;
    QCOMPARE(lock.Acquire(map.toStdString(), "headless monitor"), CMapLock::Result::Acquired);

    CKastrelRun run(m_dir.filePath(QStringLiteral("home-held")));
    QVERIFY(run.Start(map));
    // For process 4321 on host "lab" this gives "is open in process 4321 on lab (headless
    // monitor)".
    const QString expected = QStringLiteral("is open in process %1 on %2 (headless monitor)")
                                 .arg(::getpid())
                                 .arg(QString::fromStdString(CMapLock::HostName()));
    QTRY_VERIFY2_WITH_TIMEOUT(run.Log().contains(expected), qPrintable(run.Log()), START_LIMIT_MS);
    QVERIFY(run.Log().contains(QStringLiteral("It is shown read-only")));
    QCOMPARE(run.m_process.state(), QProcess::Running);
    QCOMPARE(LockHolderPid(map), QString::number(::getpid()));
    // terminate() sends SIGTERM, which a program can answer with its own ending, unlike kill().
    // Map and lock are compared after that, so a write or a removal on the way out would show.
    run.m_process.terminate();
    QVERIFY(run.m_process.waitForFinished(START_LIMIT_MS));
    QCOMPARE(ReadAll(map), before);
    QCOMPARE(LockHolderPid(map), QString::number(::getpid()));
}

void tst_Instances::readOnlyFolderOpensReadOnly()
{
    // Root may write to a folder whatever its permission bits say, so the refusal has to come from
    // the file system itself.
    REQUIRE_PROVIDED(CSmallDisk::CanMount(), "mounting a small disk needs root");
    CSmallDisk disk;
    QVERIFY2(disk.Mount(1024 * 1024), qPrintable(disk.ErrorText()));
    const QString map = disk.FilePath(QStringLiteral("r.ksm"));
    QVERIFY(WriteMap(map));
    QVERIFY(QFile::copy(QStringLiteral(HISTORY_TEMPLATE_PATH), disk.FilePath("r.mdb")));
    QVERIFY2(disk.SetReadOnly(true), qPrintable(disk.ErrorText()));

    CKastrelRun run(m_dir.filePath(QStringLiteral("home-ro")));
    QVERIFY(run.Start(map));
    QTRY_VERIFY2_WITH_TIMEOUT(
        run.Log().contains(QStringLiteral("in a folder that cannot be written")),
        qPrintable(run.Log()), START_LIMIT_MS);
    QVERIFY2(run.Log().contains(QStringLiteral("Read-only file system")), qPrintable(run.Log()));
    // Viewing works: the history opened for reading, and the program goes on.
    QVERIFY2(!run.Log().contains(QStringLiteral("r.mdb:")), qPrintable(run.Log()));
    // The wait runs the event loop, through which QProcess learns of an exit; without it state()
    // could still say Running for a program that has ended.
    QTest::qWait(500);
    QCOMPARE(run.m_process.state(), QProcess::Running);
}

// On a display of its own, so that the message can be answered as a user would.
void tst_Instances::startUpThatCannotOpenItsMapFails()
{
    REQUIRE_PROVIDED(!QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
                         !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                     "Xvfb and xdotool (the xvfb and xdotool packages) are not installed");
    // Process 4321 starts at 90 + 121 = 211; the range is 90 to 289, so test runs side by side
    // seldom meet. The loop then steps past numbers whose socket or lock file exists.
    int number = 90 + int(::getpid() % 200);
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    QProcess server;
    server.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted());
    // Declared before the run, so it acts after it: the program is stopped first and its display
    // afterwards, also when a check fails.
    const auto stopServer = qScopeGuard([&server] {
        server.terminate();
        server.waitForFinished(5000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)),
                             START_LIMIT_MS);

    CKastrelRun run(m_dir.filePath(QStringLiteral("home-missing")));
    // Starting from the run's own environment keeps its private folders; only the display and the
    // platform plugin change.
    QProcessEnvironment environment = run.m_process.processEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.m_process.setProcessEnvironment(environment);
    QVERIFY(run.Start(m_dir.filePath(QStringLiteral("no-such-map.ksm"))));
    // The message names the map; the user dismisses it and the program ends.
    QProcessEnvironment tool = QProcessEnvironment::systemEnvironment();
    tool.insert(QStringLiteral("DISPLAY"), display);
    QDeadlineTimer limit(START_LIMIT_MS);
    // waitForFinished() doubles as the pause between attempts. The key is sent again until the
    // program ends, because the message may not be on screen at the first try.
    while (!run.m_process.waitForFinished(500) && !limit.hasExpired()) {
        QProcess press;
        press.setProcessEnvironment(tool);
        // One xdotool command finds the visible window with exactly this title, gives it the focus
        // and presses Return. The focus is set by hand since a bare Xvfb has no window manager to
        // do it.
        press.start(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--name"), QStringLiteral("^Veltrax$"),
                     QStringLiteral("windowfocus"), QStringLiteral("--sync"), QStringLiteral("key"),
                     QStringLiteral("Return")});
        press.waitForFinished(5000);
    }
    QCOMPARE(run.m_process.state(), QProcess::NotRunning);
    QCOMPARE(run.m_process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.m_process.exitCode(), 1);
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    tst_Instances test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_instances.moc"
