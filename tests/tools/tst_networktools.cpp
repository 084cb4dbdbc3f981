/*
 * Calls the three tool hooks as the map view would and checks what the dialogs were given.
 * InstallNetworkTools fills the services object, a timer set beforehand inspects the modal dialog
 * while the hook is still blocked in it, and closing the dialog lets the hook return. The values
 * picked up in the timer are compared only afterwards.
 */
#include "map/KastrelServices.h"
#include "monitor/DeviceItem.h"
#include "tests/common/TestPrompts.h"
#include "tools/FingerDlg.h"
#include "tools/NetworkTools.h"
#include "tools/PingDlg.h"
#include "tools/ToolWorker.h"
#include "tools/TraceRouteDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

// The map view's tool hooks open each dialog for the selected device, with the view's help.
class tst_NetworkTools : public QObject
{
    Q_OBJECT
private slots:
    void hooks_data();
    void hooks();
};

void tst_NetworkTools::hooks_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("withDevice");
    for (const char *tool : {"ping", "trace", "finger"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, selected device").arg(tool))) << tool << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, no device").arg(tool))) << tool << false;
    }
}

void tst_NetworkTools::hooks()
{
    QFETCH(QString, tool);
    QFETCH(bool, withDevice);
    CKastrelServices tools;
    InstallNetworkTools(tools);
    CTestPrompts prompts;
    tools.pPrompts = &prompts;

    // Name and address differ on purpose: the dialog must show the address, not "files".
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = "files";
    device->m_strAddress = "10.9.8.7";
    QString shownHost;
    int topic = 0;
    // The dialog is modal: look at it from inside its own event loop, then close it.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<CToolDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        if (auto *ping = qobject_cast<CPingDlg *>(dialog))
            shownHost = ping->GetHostBox()->currentText();
        else if (auto *trace = qobject_cast<CTraceRouteDlg *>(dialog))
            shownHost = trace->GetHostBox()->currentText();
        else if (auto *finger = qobject_cast<CFingerDlg *>(dialog))
            shownHost = finger->GetHostEdit()->text();
        // Help goes to the prompts object set in the services, which shows that the hook passed it
        // on. Topic and host are read before reject, since the dialog need not outlive the hook's
        // return.
        dialog->OnHelp();
        topic = dialog->GetHelpTopic();
        dialog->reject();
    });
    // Without a selection the hooks get a null device and the host field must stay empty.
    const CDeviceItem *selected = withDevice ? device.Get() : nullptr;
    if (tool == "ping") {
        tools.fnPing(nullptr, selected);
    } else if (tool == "finger") {
        tools.fnFinger(nullptr, selected);
    } else {
        // Closed without Add to Map: nothing to place.
        QVERIFY(tools.fnTraceRoute(nullptr, selected).empty());
    }
    QCOMPARE(shownHost, withDevice ? QString("10.9.8.7") : QString());
    QCOMPARE(prompts.HelpTopics(), QList<int>{topic});
    // Trace route has help topic 2; ping and finger share 11.
    QCOMPARE(topic, tool == "trace" ? 2 : 11);
    // A worker may outlast its dialog for a moment, so the count is polled; none may run on into
    // the next row.
    QTRY_COMPARE(CToolWorker::InstanceCount(), 0);
}

QTEST_MAIN(tst_NetworkTools)
#include "tst_networktools.moc"
