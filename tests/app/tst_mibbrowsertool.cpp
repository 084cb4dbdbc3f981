#include "app/MibBrowserTool.h"
#include "monitor/DeviceItem.h"
#include "snmp/MibViewer.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

// The map view's Mib Browser command: the browser gets the device's name, address and
// community, the view's time-out and the program folder's mib.txt, and belongs to the view.
class TestMibBrowserTool : public QObject
{
    Q_OBJECT

private slots:
    void fillsTheBrowser();
};

void TestMibBrowserTool::fillsTheBrowser()
{
    QTemporaryDir dir;
    const std::string programDir = dir.path().toStdString() + "/";
    QWidget view;
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = "files";
    device->m_strAddress = "127.0.0.1";
    device->m_strCommunity = "secret";
    QPointer<QWidget> window = OpenMibBrowser(&view, *device, 750, programDir);
    device = CRefPtr<CDeviceItem>();

    auto *browser = qobject_cast<CMibViewer *>(window.data());
    QVERIFY(browser);
    QCOMPARE(browser->windowTitle(), QStringLiteral("MIB Viewer - files"));
    QCOMPARE(browser->m_strHost, std::string("127.0.0.1"));
    QCOMPARE(browser->m_dwTimeout, 750ul);
    QCOMPARE(browser->m_strMibFile, programDir + "mib.txt");
    QCOMPARE(browser->m_strProgramDir, programDir);
    // The community outlives the device it came from.
    QCOMPARE(QByteArray(browser->m_pszCommunity), QByteArray("secret"));
    QVERIFY(browser->isWindow());
    QCOMPARE(browser->parentWidget(), &view);
    // No mib.txt in that folder: the tree keeps its built-in nodes.
    QCOMPARE(browser->GetNodeCount(), size_t(10));
    browser->close();
    QTRY_VERIFY(window.isNull());
}

QTEST_MAIN(TestMibBrowserTool)
#include "tst_mibbrowsertool.moc"
