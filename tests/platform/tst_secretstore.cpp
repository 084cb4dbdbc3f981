/*
 * Stores, looks up, replaces and clears secrets through CSecretStore, once against its private
 * file and once against a keyring. init gives each run of a test function a fresh configuration
 * folder, so nothing stored by one data row reaches the next. The keyring case needs a session bus
 * of its own, so keyring() starts this same program again with KORRIMAT_SECRET_CHILD set; that
 * variable decides which functions run and which skip. The parent then judges the child by its
 * exit code and its printed results.
 */
#include "platform/SecretStore.h"
#include "tests/common/TestPeers.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using Platform::CSecretStore;
using Platform::SecretBackend;

// The secret store's two homes: the private file where no keyring runs, and a Secret Service
// of the test's own (gnome-keyring in a private D-Bus session), read back with secret-tool.
class tst_SecretStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fileWithoutKeyring_data();
    void fileWithoutKeyring();
    void keyring();
    void keyringChild();

private:
    std::unique_ptr<QTemporaryDir> m_config;
};

void tst_SecretStore::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which deletes the old folder
    // and what was stored in it.
    m_config = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
}

void tst_SecretStore::fileWithoutKeyring_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("plain") << "kt-auth-sha1-pass";
    QTest::newRow("blanks and a line break") << "with blanks\nand a break";
    // Ten characters but 13 bytes in UTF-8, since three of them take two bytes each; the store has
    // to return all 13.
    QTest::newRow("non-ASCII") << QString::fromUtf8("pässwörd-ß");
}

void tst_SecretStore::fileWithoutKeyring()
{
    QFETCH(QString, secret);
    if (qEnvironmentVariableIsSet("KORRIMAT_SECRET_CHILD"))
        QSKIP("the keyring child runs keyringChild only");
    // With no bus address in the environment the store has to choose the file. The variable is not
    // put back: keyring() gets a new one from dbus-run-session.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QCOMPARE(CSecretStore::Backend(), SecretBackend::File);
    const std::string account = "snmpv3 127.0.0.1 kt-user auth";
    const std::string value = secret.toUtf8().toStdString();
    std::string error;
    QVERIFY2(CSecretStore::Store(account, value, &error), error.c_str());
    // This account differs from the first only in its last word, so the checks after Clear show
    // that one entry goes and its neighbour stays.
    QVERIFY(CSecretStore::Store("snmpv3 127.0.0.1 kt-user priv", "other-secret"));
    std::string read;
    QVERIFY(CSecretStore::Lookup(account, read));
    QCOMPARE(read, value);

    // The user's alone, and the secret is not in it as text.
    struct stat st
    {};
    QCOMPARE(::stat(CSecretStore::FilePath().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner alone.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QFile file(QString::fromStdString(CSecretStore::FilePath()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(QByteArray::fromStdString(value)));

    // A file that others could read is made private again before it is read.
    QCOMPARE(::chmod(CSecretStore::FilePath().c_str(), 0644), 0);
    QVERIFY(CSecretStore::Lookup(account, read));
    QCOMPARE(::stat(CSecretStore::FilePath().c_str(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);

    QVERIFY(CSecretStore::Store(account, "replaced-secret"));
    QVERIFY(CSecretStore::Lookup(account, read));
    QCOMPARE(read, std::string("replaced-secret"));
    QVERIFY(CSecretStore::Clear(account));
    QVERIFY(!CSecretStore::Lookup(account, read));
    QVERIFY(CSecretStore::Lookup("snmpv3 127.0.0.1 kt-user priv", read));
    QCOMPARE(read, std::string("other-secret"));
}

// Runs keyringChild in a private session bus with an unlocked keyring of its own.
void tst_SecretStore::keyring()
{
    if (qEnvironmentVariableIsSet("KORRIMAT_SECRET_CHILD"))
        QSKIP("the keyring child runs keyringChild only");
    const QString session = QStandardPaths::findExecutable("dbus-run-session");
    const QString daemon = QStandardPaths::findExecutable("gnome-keyring-daemon");
    const QString tool = QStandardPaths::findExecutable("secret-tool");
    REQUIRE_PROVIDED(!session.isEmpty() && !daemon.isEmpty() && !tool.isEmpty(),
                     "dbus-run-session, gnome-keyring-daemon and secret-tool are not installed");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KORRIMAT_SECRET_CHILD", "1");
    // The keyring keeps its files in the test's own folder.
    environment.insert("HOME", m_config->path());
    environment.insert("XDG_DATA_HOME", m_config->path() + "/data");
    environment.insert("XDG_RUNTIME_DIR", m_config->path() + "/run");
    QDir().mkpath(m_config->path() + "/run");
    // The runtime folder is given owner-only access (0700), as the XDG rules demand of it.
    QFile::setPermissions(m_config->path() + "/run",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // sh takes the first argument after the script as $0, here this test program, so exec runs it
    // with keyringChild as the only function. The && holds it back unless the daemon command
    // succeeded, and exec makes the program's exit code the shell's own.
    child.start(session, {"--", "sh", "-c",
                          "echo -n kt-keyring-pass | gnome-keyring-daemon --unlock "
                          "--components=secrets >/dev/null && exec \"$0\" keyringChild",
                          QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitCode() == 0, output.constData());
    // A skipped function also leaves the exit code at 0, so only the PASS line proves that
    // keyringChild really ran.
    QVERIFY2(output.contains("PASS   : tst_SecretStore::keyringChild()"), output.constData());
}

void tst_SecretStore::keyringChild()
{
    if (!qEnvironmentVariableIsSet("KORRIMAT_SECRET_CHILD"))
        QSKIP("runs inside the private session of keyring()");
    // Checked first, because the round trip below would pass just as well on the file backend.
    QCOMPARE(CSecretStore::Backend(), SecretBackend::Keyring);
    const std::string account = "snmpv3 127.0.0.1 kt-user priv";
    QVERIFY(CSecretStore::Store(account, "kt-keyring-secret"));
    std::string read;
    QVERIFY(CSecretStore::Lookup(account, read));
    QCOMPARE(read, std::string("kt-keyring-secret"));
    // In the keyring, as the desktop's own tool reads it, and not in the file.
    QProcess tool;
    tool.start("secret-tool", {"lookup", "account", QString::fromStdString(account)});
    QVERIFY(tool.waitForFinished(20000));
    QCOMPARE(tool.readAllStandardOutput(), QByteArray("kt-keyring-secret"));
    QVERIFY(!QFile::exists(QString::fromStdString(CSecretStore::FilePath())));
    QVERIFY(CSecretStore::Clear(account));
    QVERIFY(!CSecretStore::Lookup(account, read));
}

QTEST_GUILESS_MAIN(tst_SecretStore)
#include "tst_secretstore.moc"
