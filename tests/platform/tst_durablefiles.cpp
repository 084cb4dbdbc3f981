// The lock of an open map and files replaced whole: who holds a lock, stale locks taken
// over, a lock file another host left, a folder that cannot be written; a write on a full
// disk failing with the system's reason and leaving nothing behind, and the temporary files
// of a killed save removed while a user's own files beside the map stay.

#include "platform/DurableFile.h"
#include "platform/MapLock.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/TestPeers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <unistd.h>

using Platform::CDurableFile;
using Platform::CLockHolder;
using Platform::CMapLock;

namespace {

// Replaces whatever the file held. It serves both for the maps and for planting lock files and
// leftovers with an exact content.
void WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text may still sit in QFile's buffer here. The destructor closes the file on return and
    // so writes it out before another object opens the same path.
    file.write(text);
}

// A file that cannot be opened reads as empty, so a comparison with a text that is not empty also
// shows that the file exists.
QByteArray ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pid of a process that has ended.
qint64 DeadPid()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    process.waitForFinished();
    return process.processId() > 0 ? process.processId() : 999999;
}

} // namespace

class tst_DurableFiles : public QObject
{
    Q_OBJECT

private slots:
    void lockAndHolder();
    void lockLeftBehind_data();
    void lockLeftBehind();
    void lockInReadOnlyFolder();
    void releaseRemovesTheLockFile();
    void writeOnFullDisk();
    void commitReplacesWhole();
    void staleTemporaries_data();
    void staleTemporaries();
};

void tst_DurableFiles::lockAndHolder()
{
    QTemporaryDir dir;
    const std::string map = dir.filePath(QStringLiteral("lan.ksm")).toStdString();
    CMapLock first;
    QCOMPARE(first.Acquire(map, "headless monitor"), CMapLock::Result::Acquired);
    QCOMPARE(first.GetHolder().nPid, int64_t(::getpid()));
    QCOMPARE(first.GetLockPath(), map + ".lock");

    // Another holder (another open of the file: as another process sees it).
    CMapLock second;
    // The refused object reports what the first one recorded. Both pids are the same here, so
    // strWhat is what tells the holder from the one asking.
    QCOMPARE(second.Acquire(map, "Kastrel"), CMapLock::Result::Held);
    QCOMPARE(second.GetHolder().nPid, int64_t(::getpid()));
    QCOMPARE(second.GetHolder().strHost, CMapLock::HostName());
    QCOMPARE(second.GetHolder().strWhat, std::string("headless monitor"));
    QVERIFY(!second.IsHeld());
    QVERIFY(QString::fromStdString(CMapLock::Describe(second.GetHolder()))
                .endsWith(QStringLiteral("(headless monitor)")));

    // The same object that was refused can ask again: a Held result leaves it unlocked and
    // reusable.
    first.Release();
    QCOMPARE(second.Acquire(map, "Kastrel"), CMapLock::Result::Acquired);
    QCOMPARE(second.GetHolder().strWhat, std::string("Kastrel"));
}

// Each text is the content of a lock file that no running program has locked: pid, host and
// program, one to a line.
void tst_DurableFiles::lockLeftBehind_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("takenOver");
    // Asked from CMapLock itself, so that the rows for this host spell its name just as the lock
    // compares it.
    const QByteArray host = QByteArray::fromStdString(CMapLock::HostName());
    QTest::newRow("a dead process of this host")
        << QByteArray::number(DeadPid()) + "\n" + host + "\nKastrel\n"
        << true;
    // Nobody keeps its flock: whoever has that pid now, it is not the holder.
    QTest::newRow("a live pid of this host without the lock")
        << QByteArray::number(::getppid()) + "\n" + host + "\nKastrel\n"
        << true;
    // With no host to read, the file cannot be claimed for another machine, so it is taken over
    // like the unreadable one below.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("garbage") << QByteArray("\x01\x02 not a lock\n") << true;
    // A network folder may not carry the lock between hosts: the other host keeps it.
    QTest::newRow("another host") << QByteArray("4242\nfar-away.test\nheadless monitor\n") << false;
}

void tst_DurableFiles::lockLeftBehind()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, takenOver);
    QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("lan.ksm"));
    WriteText(map + QStringLiteral(".lock"), text);
    CMapLock lock;
    QCOMPARE(lock.Acquire(map.toStdString(), "Kastrel"),
             takenOver ? CMapLock::Result::Acquired : CMapLock::Result::Held);
    if (takenOver) {
        // Comparing the whole content shows that a takeover rewrites the file: a shorter new text
        // must not leave the end of the old one behind.
        QCOMPARE(ReadText(map + QStringLiteral(".lock")),
                 QByteArray::number(::getpid()) + "\n" +
                     QByteArray::fromStdString(CMapLock::HostName()) + "\nKastrel\n");
    } else {
        QCOMPARE(lock.GetHolder().strHost, std::string("far-away.test"));
        QCOMPARE(lock.GetHolder().nPid, int64_t(4242));
        // A refused lock must not touch the file, since it still names the other host's holder.
        QCOMPARE(ReadText(map + QStringLiteral(".lock")), text);
    }
}

// Root passes over the permission bits of a folder, so the folder is made unwritable by mounting
// its disk read-only, which stops root too.
void tst_DurableFiles::lockInReadOnlyFolder()
{
    REQUIRE_PROVIDED(CSmallDisk::CanMount(), "mounting a small disk needs root");
    CSmallDisk disk;
    QVERIFY2(disk.Mount(64 * 1024), qPrintable(disk.ErrorText()));
    // The map has to be written before the next step, after which nothing can be created on this
    // disk.
    WriteText(disk.FilePath(QStringLiteral("r.ksm")), "map");
    QVERIFY2(disk.SetReadOnly(true), qPrintable(disk.ErrorText()));
    CMapLock lock;
    // Failed is kept apart from Held: nobody has the map, the lock file just cannot be made, and
    // the error text carries the system's reason.
    QCOMPARE(lock.Acquire(disk.FilePath(QStringLiteral("r.ksm")).toStdString(), "Kastrel"),
             CMapLock::Result::Failed);
    QVERIFY2(QString::fromStdString(lock.GetErrorText()).contains("Read-only file system"),
             lock.GetErrorText().c_str());
}

void tst_DurableFiles::releaseRemovesTheLockFile()
{
    QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("lan.ksm"));
    {
        CMapLock lock;
        QCOMPARE(lock.Acquire(map.toStdString(), "Kastrel"), CMapLock::Result::Acquired);
        QVERIFY(QFile::exists(map + QStringLiteral(".lock")));
    }
    // No Release() was called: the destructor at the end of the block gave up the lock and removed
    // its file.
    QVERIFY(!QFile::exists(map + QStringLiteral(".lock")));
}

void tst_DurableFiles::writeOnFullDisk()
{
    REQUIRE_PROVIDED(CSmallDisk::CanMount(), "mounting a small disk needs root");
    CSmallDisk disk;
    QVERIFY2(disk.Mount(64 * 1024), qPrintable(disk.ErrorText()));
    const QString target = disk.FilePath(QStringLiteral("lan.ksm"));
    WriteText(target, "the old map");
    // Four times the size of the whole 64 KiB disk, so the write must run out of space whatever
    // the file system takes for itself.
    const std::string big(256 * 1024, 'm');
    CDurableFile file(target.toStdString());
    std::string error;
    // The object lives on until the end of the test, so the folder listing below shows that the
    // failed Write() itself removed its temporary file, not the destructor.
    QCOMPARE(file.Write(big.data(), big.size(), &error), 0);
    QVERIFY2(QString::fromStdString(error).contains("No space left on device"), error.c_str());
    // Nothing made is left, the old file is as it was.
    QCOMPARE(QDir(disk.Path()).entryList(QDir::Files), QStringList{QStringLiteral("lan.ksm")});
    QCOMPARE(ReadText(target), QByteArray("the old map"));
}

void tst_DurableFiles::commitReplacesWhole()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("lan.ksm"));
    WriteText(target, "old");
    std::string error;
    {
        // Written but never committed. The new text is in a temporary file beside the target until
        // the block ends, then the destructor deletes it and the old map stays.
        CDurableFile dropped(target.toStdString());
        QVERIFY(dropped.Write("never", 5, &error));
        QVERIFY(QFile::exists(QString::fromStdString(dropped.GetTemporaryPath())));
    }
    QCOMPARE(ReadText(target), QByteArray("old"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("lan.ksm")});
    CDurableFile file(target.toStdString());
    QVERIFY(file.Write("new", 3, &error));
    // Commit() is what puts the new text under the target's name. The listing below is taken while
    // the object still exists, so the temporary name must be gone by then.
    QVERIFY(file.Commit(&error));
    QCOMPARE(ReadText(target), QByteArray("new"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("lan.ksm")});
}

// A name counts as a leftover when it is the map's full name, ".saving-" and exactly six letters
// or digits, with "-journal" allowed after them. The refused rows each break one part of that
// rule.
void tst_DurableFiles::staleTemporaries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    QTest::newRow("the map's") << "lan.ksm.saving-a1B2c3" << true;
    QTest::newRow("a history copy's journal") << "lan.ksm.saving-Zz09xY-journal" << true;
    QTest::newRow("the user's backup") << "lan.ksm.backup" << false;
    QTest::newRow("six characters, not ours") << "lan.ksm.a1B2c3" << false;
    QTest::newRow("another map's") << "lan2.ksm.saving-a1B2c3" << false;
    QTest::newRow("too long a tail") << "lan.ksm.saving-a1B2c3d" << false;
    QTest::newRow("not letters") << "lan.ksm.saving-a1B2-3" << false;
}

void tst_DurableFiles::staleTemporaries()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    WriteText(dir.filePath(QStringLiteral("lan.ksm")), "map");
    WriteText(dir.filePath(name), "left");
    // The result is the number of files deleted. The map itself lies in the same folder and must
    // be neither counted nor removed.
    QCOMPARE(
        CDurableFile::RemoveStaleTemporaries(dir.filePath(QStringLiteral("lan.ksm")).toStdString()),
        removed ? 1 : 0);
    QCOMPARE(QFile::exists(dir.filePath(name)), !removed);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("lan.ksm"))));
}

// Makes a main() without a GUI, so no display is needed. The .moc file is included after the class
// because Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(tst_DurableFiles)
#include "tst_durablefiles.moc"
