// A test whose peer or tool is missing skips when run by hand and fails in CI.

#include "tests/common/TestPeers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// Run as a child process: one test that finds what it needs missing.
class tst_MissingTool : public QObject
{
    Q_OBJECT
private slots:
    // The condition is the constant false, so the macro always takes its missing branch and only
    // CI decides between skip and failure.
    void needsTheTool() { REQUIRE_PROVIDED(false, "the tool is not installed"); }
};

// Starts this same program again as a child process with the probe variable set, so the macro's
// real outcome can be read from an exit code and a test log without skipping or failing the outer
// test.
class tst_TestPeers : public QObject
{
    Q_OBJECT
private slots:
    void missingToolSkipsOrFails_data()
    {
        QTest::addColumn<QString>("ci");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("by hand: skipped") << QString() << 0 << "SKIP";
        QTest::newRow("in CI: failed") << "true" << 1 << "FAIL!";
        QTest::newRow("CI=0 is not CI") << "0" << 0 << "SKIP";
    }

    void missingToolSkipsOrFails()
    {
        QFETCH(QString, ci);
        QFETCH(int, exitCode);
        QFETCH(QString, verdict);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KORRIMAT_MISSING_TOOL_PROBE"), QStringLiteral("1"));
        // An empty ci stands for an unset variable. Removing it matters when the outer run itself
        // has CI set, which the child would otherwise inherit.
        if (ci.isEmpty())
            environment.remove(QStringLiteral("CI"));
        else
            environment.insert(QStringLiteral("CI"), ci);
        child.setProcessEnvironment(environment);
        // No arguments are passed on, so options given to the outer run, such as an output file,
        // cannot divert the child's log from standard output.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        // qExec returns the number of failed tests: the one failing slot gives 1, while a skipped
        // slot is not counted and gives 0.
        QCOMPARE(child.exitCode(), exitCode);
        // QTest pads the verdict with spaces before the colon, hence " +:". The multiline option
        // lets ^ match at the start of each log line instead of only at the start of the output.
        const QRegularExpression line(QStringLiteral("^%1 +: tst_MissingTool::needsTheTool\\(\\)")
                                          .arg(QRegularExpression::escape(verdict)),
                                      QRegularExpression::MultilineOption);
        QVERIFY2(output.contains(line), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("the tool is not installed")), qPrintable(output));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The child must run the probe alone: if it went on to tst_TestPeers, it would start children
    // of its own without end.
    if (qEnvironmentVariableIsSet("KORRIMAT_MISSING_TOOL_PROBE")) {
        tst_MissingTool probe;
        return QTest::qExec(&probe, argc, argv);
    }
    tst_TestPeers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testpeers.moc"
