#include "app/MainFrame.h"

#include <QMdiArea>
#include <QTest>

class tst_MainFrame : public QObject
{
    Q_OBJECT
private slots:
    void startsAsEmptyFrame()
    {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Veltrax"));
        auto *area = qobject_cast<QMdiArea *>(frame.centralWidget());
        QVERIFY(area);
        QVERIFY(area->subWindowList().isEmpty());
    }
};

QTEST_MAIN(tst_MainFrame)
#include "tst_mainframe.moc"
