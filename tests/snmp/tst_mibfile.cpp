#include "snmp/MibTree.h"
#include "tests/snmp/MibTestFiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

struct CNodeFacts
{
    QString m_strName;
    QString m_strObjID;
    int m_bReadOnly = 1;
    int m_bTable = 0;
    int m_bFolder = 0;
    bool m_bDescribed = false;
};

// Runs net-snmp's translator on the standard modules; its standard output, empty on failure.
QString Translate(const QStringList &arguments, QString *errors)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MIBDIRS"), MibTestFiles::StandardMibDir());
    environment.insert(QStringLiteral("MIBS"), QStringLiteral("ALL"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("snmptranslate"), arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
        return QString();
    }
    *errors = QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

// The program's own mib.txt against the published modules, node by node: the identifier net-snmp
// gives each name, and whether the standard lets the object be written.
class TestMibFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void identifiers_data();
    void identifiers();
    void access_data();
    void access();

private:
    QList<CNodeFacts> m_nodes;
    QHash<QString, QString> m_translated;
    QHash<QString, QString> m_standardAccess;
};

void TestMibFile::initTestCase()
{
    const QString mibFile = MibTestFiles::ProgramMibFile();
    REQUIRE_MIB_INPUT(mibFile, "build/bin/mib.txt");
    REQUIRE_MIB_INPUT(MibTestFiles::StandardMibDir(), "the folder of standard MIB modules");
    REQUIRE_MIB_INPUT(QStandardPaths::findExecutable(QStringLiteral("snmptranslate")),
                      "snmptranslate (package snmp)");

    CMibTree tree;
    QCOMPARE(tree.BuildTree(mibFile.toLocal8Bit().constData()), 1);
    // Every node but the nine built in, which net-snmp names differently (iso is "iso", org
    // is "org" too, but directory and the like carry no module).
    for (MIBITEM item = 10; item < tree.GetNodeCount(); ++item) {
        const _TAGTreeData *data = tree.GetItemData(item);
        CNodeFacts facts;
        facts.m_strName = QString::fromStdString(tree.GetItemText(item));
        facts.m_strObjID = QString::fromStdString(data->m_strObjID);
        facts.m_bReadOnly = data->m_bReadOnly;
        facts.m_bTable = data->m_bTable;
        facts.m_bFolder = tree.GetChildItems(item).empty() ? 0 : 1;
        facts.m_bDescribed = !data->m_strDescription.empty();
        m_nodes << facts;
    }
    QVERIFY2(m_nodes.size() > 300, "mib.txt lost most of its nodes");

    QStringList names;
    for (const CNodeFacts &facts : m_nodes)
        names << facts.m_strName;
    QString errors;
    // One run for all names: an unknown name stops the run, and its error names it.
    const QStringList identifiers =
        Translate(QStringList{QStringLiteral("-On"), QStringLiteral("-IR")} + names, &errors)
            .split('\n', Qt::SkipEmptyParts);
    QVERIFY2(identifiers.size() == names.size(), qPrintable(errors));
    for (int i = 0; i < names.size(); ++i)
        m_translated[names[i]] = identifiers[i].mid(1); // without the leading dot

    // The full definitions: "MODULE::name" opens each, its access line follows.
    const QStringList lines =
        Translate(QStringList{QStringLiteral("-Td"), QStringLiteral("-IR")} + names, &errors)
            .split('\n');
    QString current;
    for (const QString &line : lines) {
        if (line.contains(QStringLiteral("::")) && !line.startsWith(' ') &&
            !line.startsWith(QStringLiteral("::=")))
            current = line.section(QStringLiteral("::"), 1);
        else if (line.startsWith(QStringLiteral("  MAX-ACCESS")) ||
                 line.startsWith(QStringLiteral("  ACCESS")))
            m_standardAccess[current] = line.section('\t', 1).trimmed();
    }
}

void TestMibFile::identifiers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("objId");
    for (const CNodeFacts &facts : m_nodes)
        QTest::newRow(qPrintable(facts.m_strName)) << facts.m_strName << facts.m_strObjID;
}

void TestMibFile::identifiers()
{
    QFETCH(QString, name);
    QFETCH(QString, objId);
    QCOMPARE(objId, m_translated.value(name));
}

void TestMibFile::access_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("readOnly");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("folder");
    QTest::addColumn<bool>("described");
    for (const CNodeFacts &facts : m_nodes) {
        QTest::newRow(qPrintable(facts.m_strName))
            << facts.m_strName << facts.m_bReadOnly << facts.m_bTable << facts.m_bFolder
            << facts.m_bDescribed;
    }
}

void TestMibFile::access()
{
    QFETCH(QString, name);
    QFETCH(int, readOnly);
    QFETCH(int, table);
    QFETCH(int, folder);
    QFETCH(bool, described);
    if (!m_standardAccess.contains(name)) {
        // A folder: defined as an identifier, without access, description or instances.
        QCOMPARE(readOnly, 1);
        QCOMPARE(table, 0);
        QCOMPARE(folder, 1);
        return;
    }
    const QString standard = m_standardAccess.value(name);
    const bool writable =
        standard.contains(QStringLiteral("write")) || standard.contains(QStringLiteral("create"));
    QCOMPARE(readOnly, writable ? 0 : 1);
    // Tables are the objects whose syntax is a SEQUENCE OF, by custom named ...Table.
    QCOMPARE(table, name.endsWith(QStringLiteral("Table")) ? 1 : 0);
    // Every object has its own description; a column or scalar has no children.
    QVERIFY(described);
    if (standard != QStringLiteral("not-accessible"))
        QCOMPARE(folder, 0);
}

QTEST_GUILESS_MAIN(TestMibFile)
#include "tst_mibfile.moc"
