// Where the programs read and write their files: beside the programs in a build folder, the
// installed defaults and the user's data folder in an installed copy.

#include "platform/ProgramDirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Platform::CProgramLayout;

// init() and cleanup() run around each test function and each data row, so every one starts with
// an empty folder of its own and the same environment.
class tst_ProgramLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buildFolderKeepsEverythingBesideThePrograms();
    void installedCopyReadsDefaultsAndWritesTheUsersCopy();
    void userFolder_data();
    void userFolder();
    void programNames();

private:
    QString Make(const QString &relative, const QByteArray &content = "x\n");
    static QByteArray Read(const std::string &path);

    // Replaced in init(), which deletes the folder of the test before.
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_xdg, m_home;
};

void tst_ProgramLayout::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Both values have to be read before the line below overwrites the first, and userFolder()
    // later the second.
    m_xdg = qgetenv("XDG_DATA_HOME");
    m_home = qgetenv("HOME");
    // Points the user's data folder into the temporary one, so that the tests neither read nor
    // change the real one.
    qputenv("XDG_DATA_HOME", (m_dir->path() + "/xdg").toUtf8());
}

// The environment belongs to the whole process, so a change made by one row would otherwise reach
// the next.
void tst_ProgramLayout::cleanup()
{
    qputenv("XDG_DATA_HOME", m_xdg);
    qputenv("HOME", m_home);
}

QString tst_ProgramLayout::Make(const QString &relative, const QByteArray &content)
{
    const QString path = m_dir->path() + '/' + relative;
    // Opening a file for writing does not create missing folders, so the parents are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

QByteArray tst_ProgramLayout::Read(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

void tst_ProgramLayout::buildFolderKeepsEverythingBesideThePrograms()
{
    // A build folder with an installed copy's data beside it still counts as a build folder.
    Make("bin/mib.txt");
    Make("share/korrimat/mib.txt");
    // The folder is given without a closing slash here and with one in the next test; the paths
    // that come back have exactly one in both cases.
    const CProgramLayout layout = CProgramLayout::For((m_dir->path() + "/bin").toStdString());
    const std::string bin = (m_dir->path() + "/bin/").toStdString();
    QVERIFY(!layout.bInstalled);
    QCOMPARE(layout.ReadPath("mib.txt"), bin + "mib.txt");
    QCOMPARE(layout.WritePath("services.ini"), bin + "services.ini");
    QCOMPARE(layout.ReadPath("data/Sklarin.mdb"), bin + "data/Sklarin.mdb");
    // Asking for paths, even for writing, must not create a user folder for a build folder.
    QVERIFY(!QFile::exists(m_dir->path() + "/xdg"));
}

void tst_ProgramLayout::installedCopyReadsDefaultsAndWritesTheUsersCopy()
{
    Make("usr/share/korrimat/mib.txt");
    Make("usr/share/korrimat/services.ini", "21,ftp\r\n");
    // The programs' folder exists but holds no mib.txt. The one under share is what makes this an
    // installed copy.
    QDir().mkpath(m_dir->path() + "/usr/bin");
    const CProgramLayout layout = CProgramLayout::For((m_dir->path() + "/usr/bin/").toStdString());
    const std::string share = (m_dir->path() + "/usr/share/korrimat/").toStdString();
    const std::string user = (m_dir->path() + "/xdg/Korrimat/").toStdString();
    QVERIFY(layout.bInstalled);
    QCOMPARE(layout.strUserDir, user);

    // Before any change: the defaults, and nothing made in the user's folder.
    QCOMPARE(layout.ReadPath("services.ini"), share + "services.ini");
    QCOMPARE(layout.ReadPath("mib.txt"), share + "mib.txt");
    QVERIFY(!QFile::exists(QString::fromStdString(user)));

    // The first change starts from a copy of the default; the default stays as installed.
    const std::string written = layout.WritePath("services.ini");
    // WritePath() does more than name the file: it has already copied the default when it returns,
    // so the caller can open the file and append.
    QCOMPARE(written, user + "services.ini");
    QCOMPARE(Read(written), QByteArray("21,ftp\r\n"));
    QFile file(QString::fromStdString(written));
    QVERIFY(file.open(QIODevice::Append));
    file.write("8080,web\r\n");
    file.close();
    // The same layout object now answers differently than before the write: ReadPath() looks at
    // which files exist at the time of the call and prefers the user's copy.
    QCOMPARE(layout.ReadPath("services.ini"), written);
    QCOMPARE(Read(share + "services.ini"), QByteArray("21,ftp\r\n"));
    // A second write keeps the user's copy as it is.
    layout.WritePath("services.ini");
    QCOMPARE(Read(written), QByteArray("21,ftp\r\n8080,web\r\n"));

    // Files without a default and in folders of their own are made in the user's folder.
    QCOMPARE(layout.WritePath("snmpcomm.ini"), user + "snmpcomm.ini");
    QVERIFY(!QFile::exists(QString::fromStdString(user + "snmpcomm.ini")));
    // The folder for the file is created, the file itself is left to the caller.
    QCOMPARE(layout.WritePath("data/New Map1.mdb"), user + "data/New Map1.mdb");
    QVERIFY(QFileInfo(QString::fromStdString(user + "data")).isDir());
}

// HOME in the expected paths is a mark that userFolder() replaces with the temporary home folder,
// whose name is not known here.
void tst_ProgramLayout::userFolder_data()
{
    QTest::addColumn<QByteArray>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("XDG_DATA_HOME") << QByteArray("/x/data") << QStringLiteral("/x/data/Korrimat/");
    QTest::newRow("unset: under HOME") << QByteArray() << QStringLiteral("HOME/.local/share/Korrimat/");
    QTest::newRow("relative: ignored") << QByteArray("rel/data")
                                       << QStringLiteral("HOME/.local/share/Korrimat/");
}

void tst_ProgramLayout::userFolder()
{
    QFETCH(QByteArray, xdg);
    QFETCH(QString, expected);
    Make("usr/share/korrimat/mib.txt");
    QDir().mkpath(m_dir->path() + "/usr/bin");
    const QString home = m_dir->path() + "/home";
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", xdg);
    const CProgramLayout layout = CProgramLayout::For((m_dir->path() + "/usr/bin").toStdString());
    // replace() changes the string it is called on, so it works on a copy of the expected value.
    QCOMPARE(QString::fromStdString(layout.strUserDir), QString(expected).replace("HOME", home));
}

void tst_ProgramLayout::programNames()
{
    const QString viewer = Make("usr/bin/dovrik");
    // A file written by Make() has no execute permission, so it is set here to make the file look
    // like a program.
    QFile::setPermissions(viewer, QFile::ReadOwner | QFile::ExeOwner);
    const QString built = Make("bin/Dovrik");
    QFile::setPermissions(built, QFile::ReadOwner | QFile::ExeOwner);
    const std::string usr = (m_dir->path() + "/usr/bin/").toStdString();
    const std::string bin = (m_dir->path() + "/bin/").toStdString();
    // One name is asked for, and the spelling that exists in the folder comes back: lower case in
    // usr/bin, with the capital in the build folder.
    QCOMPARE(CProgramLayout::For(usr).ProgramPath("Dovrik"), usr + "dovrik");
    QCOMPARE(CProgramLayout::For(bin).ProgramPath("Dovrik"), bin + "Dovrik");
}

QTEST_GUILESS_MAIN(tst_ProgramLayout)
#include "tst_programlayout.moc"
