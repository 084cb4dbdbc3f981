// The recently used files as the class library keeps them: four values under the profile's
// key, newest first, and the text of their menu entries.

#include "platform/RecentFileList.h"
#include "platform/Registry.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using Platform::CRecentFileList;
using Platform::CRegistry;
using Platform::RegHive;

class tst_RecentFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newestFirstFourAtMost();
    void removeDropsTheEntry();
    void menuText_data();
    void menuText();
    void startFolder();

private:
    static QString Value(int n)
    {
        std::string value;
        if (!CRegistry::GetString(RegHive::CurrentUser, CRecentFileList::RECENT_FILE_KEY,
                                  "File" + std::to_string(n), value))
            return QStringLiteral("<none>");
        return QString::fromStdString(value);
    }

    std::unique_ptr<QTemporaryDir> m_config;
};

void tst_RecentFiles::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
}

void tst_RecentFiles::newestFirstFourAtMost()
{
    CRecentFileList list;
    QVERIFY(list.GetFiles().isEmpty());
    for (const char *name : {"/m/a.ksm", "/m/b.ksm", "/m/c.ksm", "/m/d.ksm", "/m/e.ksm"})
        list.Add(QString::fromLatin1(name));
    // Opening a map that is in the list already moves it to the front.
    list.Add(QStringLiteral("/m/c.ksm"));
    const QStringList expected = {"/m/c.ksm", "/m/e.ksm", "/m/d.ksm", "/m/b.ksm"};
    QCOMPARE(list.GetFiles(), expected);
    QCOMPARE(QStringList({Value(1), Value(2), Value(3), Value(4), Value(5)}),
             expected + QStringList{"<none>"});
    // Another program's list (or the next start) reads the same.
    QCOMPARE(CRecentFileList().GetFiles(), expected);
    // A relative name is kept as the full path.
    list.Add(QStringLiteral("rel.ksm"));
    QCOMPARE(list.GetFiles().first(), QDir::current().absoluteFilePath(QStringLiteral("rel.ksm")));
}

void tst_RecentFiles::removeDropsTheEntry()
{
    CRecentFileList list;
    list.Add(QStringLiteral("/m/a.ksm"));
    list.Add(QStringLiteral("/m/gone.ksm"));
    list.Add(QStringLiteral("/m/b.ksm"));
    list.Remove(QStringLiteral("/m/gone.ksm"));
    QCOMPARE(list.GetFiles(), QStringList({"/m/b.ksm", "/m/a.ksm"}));
    QCOMPARE(Value(3), QStringLiteral("<none>"));
    QCOMPARE(CRecentFileList().GetFiles(), list.GetFiles());
}

void tst_RecentFiles::menuText_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("short path as it is") << 0 << "/maps/office.ksm"
                                         << "&1 /maps/office.ksm";
    QTest::newRow("fourth entry") << 3 << "/m/x.ksm"
                                  << "&4 /m/x.ksm";
    QTest::newRow("ampersand shown as itself") << 1 << "/maps/R&D.ksm"
                                               << "&2 /maps/R&&D.ksm";
    QTest::newRow("long path shortened in the middle")
        << 0 << "/home/administrator/Documents/networks/site-a/office.ksm"
        << "&1 /home/.../networks/site-a/office.ksm";
    QTest::newRow("very long name: the name alone")
        << 0 << "/home/a/b/an-extremely-long-map-file-name-for-the-whole-site.ksm"
        << "&1 an-extremely-long-map-file-name-for-the-whole-site.ksm";
}

void tst_RecentFiles::menuText()
{
    QFETCH(int, index);
    QFETCH(QString, path);
    QFETCH(QString, text);
    const QString shown = CRecentFileList::MenuText(index, path);
    QCOMPARE(shown, text);
}

// The file dialogs start in the last map's folder, else in the documents folder.
void tst_RecentFiles::startFolder()
{
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
    const QString documents = QDir(home.path()).absoluteFilePath(QStringLiteral("Documents"));
    QCOMPARE(CRecentFileList::StartFolder(), documents);

    QTemporaryDir maps;
    CRecentFileList().Add(maps.filePath(QStringLiteral("site.ksm")));
    QCOMPARE(CRecentFileList::StartFolder(), QDir(maps.path()).absolutePath());
    // A folder that has gone is no place to start.
    CRecentFileList().Add(QStringLiteral("/nonexistent/folder/old.ksm"));
    QCOMPARE(CRecentFileList::StartFolder(), documents);
    qputenv("HOME", savedHome);
}

QTEST_GUILESS_MAIN(tst_RecentFiles)
#include "tst_recentfiles.moc"
