// The device property sheet, offscreen: what each page opens with and what OK writes into
// the device and the catalogue files.
#include "devicesettings/AlertSettingsBox.h"
#include "devicesettings/ItemPropertyAlerts.h"
#include "devicesettings/ItemPropertyGeneral.h"
#include "devicesettings/ItemPropertyService.h"
#include "devicesettings/ItemPropertySheet.h"
#include "devicesettings/SnmpPropertyPage.h"
#include "devicesettings/SnmpSettingsDlg.h"
#include "monitor/DeviceItem.h"
#include "monitor/ServiceEntry.h"
#include "platform/Settings.h"
#include "snmp/SnmpSecurityBox.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPrompts.h"
#include "tests/common/WhenOpenDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <QComboBox>
#include <functional>

using Platform::CSettings;

namespace {

// Queues a step for the next property sheet. It has to be called before the sheet is run, because
// RunDeviceSheet and RunAddDeviceSheet return only when the sheet has closed.
void WhenOpen(std::function<void(CItemPropertySheet *)> step)
{
    WhenOpenDialog<CItemPropertySheet>(std::move(step));
}

// First-column texts in row order, so a comparison checks the order of the rows as well as their
// names.
QStringList RowNames(QTreeWidget *list)
{
    QStringList names;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        names << list->topLevelItem(row)->text(0);
    return names;
}

// Like RowNames, but limited to the rows ticked in the first column, where the lists keep their
// marks.
QStringList CheckedNames(QTreeWidget *list)
{
    QStringList names;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->checkState(0) == Qt::Checked)
            names << list->topLevelItem(row)->text(0);
    }
    return names;
}

// Finds a row by its whole first-column text: "http" does not find "httpd" here, unlike the
// sheet's own matching by prefix. Null if there is none, so use the result directly only for rows
// known to exist.
QTreeWidgetItem *Row(QTreeWidget *list, const QString &name)
{
    const auto found = list->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// Gives an empty array for a file that cannot be opened, so the contains() and count() checks on
// it fail rather than crash.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Most tests share one shape: build a device, queue a step that works the sheet, run the sheet,
// then compare the device, the catalogue files and the recorded prompts. Checks inside a step
// cannot leave the test function, so results that matter afterwards are carried out in captured
// variables.
class tst_ItemPropertySheet : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // the files, prompts or mail settings of the one before.
    void init();
    void newDeviceWithOnlyAName();
    void emptyNameIsRefused();
    void generalPageOpensWithTheDevice_data();
    void generalPageOpensWithTheDevice();
    void generalPageWritesTheDevice();
    void mailPromptOnlyWhileTheServerIsTheDefault_data();
    void mailPromptOnlyWhileTheServerIsTheDefault();
    void serviceRowsByPrefix();
    void serviceMissingFromTheCatalogueIsAppended_data();
    void serviceMissingFromTheCatalogueIsAppended();
    void serviceCheckAndUncheck();
    void addService();
    void applyButtonAndPagesNeverShown();
    void helpTopics();
    void snmpRowsAndTheDevice();
    void snmpSetNotification();
    void snmpVersionOnThePage_data();
    void snmpVersionOnThePage();
    void snmpPickerAddsObjects();
    void alertsPage_data();
    void alertsPage();
    void pageKeys_data();
    void pageKeys();

private:
    // Bundles this fixture's files, prompts and counter for one run of the sheet. The result holds
    // the addresses of members, so it must not outlive the fixture. The hooks for a new service
    // and for the SNMP picker stay unset; tests that need them add their own.
    CDeviceSheetHooks Hooks()
    {
        CDeviceSheetHooks hooks;
        hooks.strServicesPath = m_strServices.toStdString();
        hooks.strSnmpConfPath = m_strSnmpConf.toStdString();
        hooks.pPrompts = &m_prompts;
        // Stands in for the mail settings dialog and counts the times the sheet asks for it.
        hooks.fnMailAddressDialog = [this](QWidget *) { ++m_nMailPrompts; };
        // The community a new device starts with; newDeviceWithOnlyAName expects to find it on the
        // General page.
        hooks.fnDefaultCommunity = [] { return std::string("public"); };
        return hooks;
    }
    // Replaces the whole SNMP catalogue. Call it before the sheet is run. A failed open leaves
    // only this helper, not the test that called it.
    void WriteSnmpConf(const QByteArray &text)
    {
        QFile file(m_strSnmpConf);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // Replaces the whole service catalogue, one "port,name" line per service; init() writes a
    // default one that a test may overwrite.
    void WriteServices(const QByteArray &text)
    {
        QFile file(m_strServices);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Held by pointer so that init() can swap in a new folder; the old one is removed with its
    // files at that moment.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strServices;
    QString m_strSnmpConf;
    // init() assigns a new value to this object rather than making another, so its address stays
    // the same for hooks built from it.
    CTestPrompts m_prompts;
    int m_nMailPrompts = 0;
};

void tst_ItemPropertySheet::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    m_strServices = m_pDir->filePath("services.ini");
    m_strSnmpConf = m_pDir->filePath("snmpconf.ini");
    // The blanks after httpd are deliberate: the tests expect the row to read "httpd", without
    // them.
    WriteServices("21,ftp\r\n25,smtp\r\n80,httpd   \r\n110,pop3\r\n");
    m_prompts = CTestPrompts();
    m_nMailPrompts = 0;
    // A server other than the default keeps the mail prompt away; the mail prompt test overrides
    // this.
    CSettings::SetMailSettings("127.0.0.1", "to@example.org", "from@example.org");
}

// OK with nothing but a name gives a device with default settings, and Cancel gives none.
void tst_ItemPropertySheet::newDeviceWithOnlyAName()
{
    // An arbitrary value that must come back unchanged, since no colour is picked in the step.
    uint32_t colour = 0x112233;
    WhenOpen([](CItemPropertySheet *sheet) {
        QCOMPARE(sheet->windowTitle(), QString("Properties"));
        QCOMPARE(sheet->Tabs()->tabText(0), QString("Device"));
        QCOMPARE(sheet->General()->CommunityEdit()->text(), QString("public"));
        QCOMPARE(sheet->General()->TypeBox()->currentText(), QString("Workstation"));
        QCOMPARE(sheet->General()->TypeBox()->count(), 9);
        QTest::keyClicks(sheet->General()->HostNameEdit(), "printer");
        // The other pages are looked at but left alone.
        sheet->Tabs()->setCurrentIndex(1);
        // Visiting the Service and SNMP pages makes OK go through them too; the counts of 0 below
        // show that this adds nothing.
        sheet->Tabs()->setCurrentIndex(2);
        sheet->accept();
    });
    CRefPtr<CDeviceItem> device = RunAddDeviceSheet(nullptr, colour, Hooks());
    QVERIFY(device);
    QCOMPARE(device->m_strHostName, std::string("printer"));
    QCOMPARE(device->m_strAddress, std::string());
    QCOMPARE(device->m_nType, DEVICE_WORKSTATION);
    QCOMPARE(device->GetServiceCount(), 0);
    QCOMPARE(device->GetSnmpObjectCount(), 0);
    QCOMPARE(device->m_nNotifyCondition, NOTIFY_NEVER);
    QCOMPARE(device->m_nNotifyMethods, 0);
    QCOMPARE(device->m_strCommunity, std::string("public"));
    // No address was entered, so the numeric address must still carry the unresolved mark.
    QCOMPARE(device->m_dwAddress, DEVICE_ADDRESS_UNRESOLVED);
    QCOMPARE(colour, 0x112233u);

    // Cancel gives no device.
    WhenOpen([](CItemPropertySheet *sheet) {
        QTest::keyClicks(sheet->General()->HostNameEdit(), "other");
        sheet->reject();
    });
    // Here a null reference is the sign of Cancel; RunDeviceSheet reports it as 2 instead.
    QVERIFY(!RunAddDeviceSheet(nullptr, colour, Hooks()));
}

// OK with an empty host name must show a message, return to the General page and leave the device
// untouched, including fields that were changed validly.
void tst_ItemPropertySheet::emptyNameIsRefused()
{
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "keep";
    // Router differs from row 0 of the type box, chosen in the step, so a type written in spite of
    // the refusal would be noticed.
    device->m_nType = DEVICE_ROUTER;
    uint32_t colour = 0;
    bool stayed = false;
    WhenOpen([&stayed](CItemPropertySheet *sheet) {
        sheet->General()->HostNameEdit()->clear();
        sheet->General()->TypeBox()->setCurrentIndex(0);
        // Moves away from the General page first; otherwise index 0 afterwards would not prove
        // that the refusal switched back.
        sheet->Tabs()->setCurrentIndex(1);
        sheet->accept();
        // Still open, back on the General page.
        stayed = sheet->isVisible() && sheet->Tabs()->currentIndex() == 0;
        sheet->reject();
    });
    // RunDeviceSheet gives 1 for OK and 2 for Cancel. The refused accept() does not end the run;
    // the reject() after it does.
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks()), 2);
    QVERIFY(stayed);
    QCOMPARE(m_prompts.Messages(), QStringList{"Please enter host name"});
    QCOMPARE(device->m_strHostName, std::string("keep"));
    QCOMPARE(device->m_nType, DEVICE_ROUTER);
}

// The numbers are the raw stored values. Conditions run from 0 never, 1 down, 2 up to 3 both;
// methods are bits, 1 mail, 2 log and 4 sound, so 5 in the first row is mail and sound.
void tst_ItemPropertySheet::generalPageOpensWithTheDevice_data()
{
    QTest::addColumn<uint32_t>("status");
    QTest::addColumn<int>("condition");
    QTest::addColumn<int>("methods");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("conditionText");
    QTest::newRow("down, both, mail and sound")
        << STATUS_RED << 3 << 5 << "gate is down since 2026-12-18, 10:00:00"
        << "Up &or Down";
    QTest::newRow("up, down only, log")
        << STATUS_GREEN << 1 << 2 << "gate is up since 2026-12-18, 10:00:00"
        << "&Down";
    QTest::newRow("grey counts as up")
        << STATUS_GREY << 0 << 0 << "gate is up since 2026-12-18, 10:00:00"
        << "&Never";
}

// Checks what each control shows for a filled device, then that OK without a change writes the
// same settings back.
void tst_ItemPropertySheet::generalPageOpensWithTheDevice()
{
    QFETCH(uint32_t, status);
    QFETCH(int, condition);
    QFETCH(int, methods);
    QFETCH(QString, statusText);
    QFETCH(QString, conditionText);
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "gate";
    device->m_strAddress = "127.0.0.7";
    device->m_strCommunity = "secret";
    device->m_bFastNetwork = 1;
    device->m_nType = DEVICE_ROUTER;
    device->m_crStatus = status;
    device->m_nNotifyCondition = condition;
    device->m_nNotifyMethods = methods;
    // Built in local time and stored as seconds since the epoch; the label shows local time again,
    // so the expected text holds in any time zone.
    QDateTime since(QDate(2026, 12, 18), QTime(10, 0, 0));
    device->m_timeStatusSince = static_cast<time32>(since.toSecsSinceEpoch());
    uint32_t colour = 0x00FF00;
    WhenOpen([&](CItemPropertySheet *sheet) {
        CItemPropertyGeneral *page = sheet->General();
        QCOMPARE(page->StatusLabel()->text(), statusText);
        QCOMPARE(page->HostNameEdit()->text(), QString("gate"));
        QCOMPARE(page->AddressEdit()->text(), QString("127.0.0.7"));
        QCOMPARE(page->CommunityEdit()->text(), QString("secret"));
        QVERIFY(page->FastNetworkBox()->isChecked());
        QCOMPARE(page->TypeBox()->currentText(), QString("Router"));
        // The button's text keeps its "&" mnemonic marker, which is why the expected texts in the
        // data contain it.
        QCOMPARE(page->ConditionGroup()->checkedButton()->text(), conditionText);
        QCOMPARE(page->MailBox()->isChecked(), (methods & 1) != 0);
        QCOMPARE(page->SoundBox()->isChecked(), (methods & 4) != 0);
        QCOMPARE(page->LogBox()->isChecked(), (methods & 2) != 0);
        // The log box shows the stored bit but cannot be changed on this page, whichever methods
        // the device has.
        QVERIFY(!page->LogBox()->isEnabled());
        QCOMPARE(page->GetLabelColour(), 0x00FF00u);
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks()), 1);
    // OK without changes keeps the settings.
    QCOMPARE(device->m_nNotifyCondition, condition);
    QCOMPARE(device->m_nNotifyMethods, methods);
    QCOMPARE(device->m_nType, DEVICE_ROUTER);
    QCOMPARE(m_nMailPrompts, 0);
}

// Changes the fields of the General page and checks that OK carries each one into the device, and
// the colour into the caller's variable.
void tst_ItemPropertySheet::generalPageWritesTheDevice()
{
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "old";
    device->m_strAddress = "127.0.0.1";
    device->m_dwAddress = 0x0100007F;
    uint32_t colour = 0;
    CDeviceSheetHooks hooks = Hooks();
    // The colour button asks through the prompts, so the answer has to wait there before the
    // click.
    m_prompts.QueueColour(QColor(0x10, 0x20, 0x30));
    WhenOpen([](CItemPropertySheet *sheet) {
        CItemPropertyGeneral *page = sheet->General();
        page->HostNameEdit()->setText("new");
        page->AddressEdit()->setText("127.0.0.2");
        page->CommunityEdit()->setText("private");
        page->FastNetworkBox()->setChecked(true);
        page->TypeBox()->setCurrentIndex(page->TypeBox()->findText("Printer"));
        // Button ids equal the stored condition: 2 is NOTIFY_UP.
        page->ConditionGroup()->button(2)->click();
        page->SoundBox()->setChecked(true);
        QTest::mouseClick(page->ColorButton(), Qt::LeftButton);
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, hooks), 1);
    QCOMPARE(device->m_strHostName, std::string("new"));
    QCOMPARE(device->m_strAddress, std::string("127.0.0.2"));
    QCOMPARE(device->m_dwAddress, DEVICE_ADDRESS_UNRESOLVED); // resolved at the next poll
    QCOMPARE(device->m_strCommunity, std::string("private"));
    QCOMPARE(device->m_bFastNetwork, 1);
    QCOMPARE(device->m_nType, DEVICE_PRINTER);
    QCOMPARE(device->m_nNotifyCondition, NOTIFY_UP);
    QCOMPARE(device->m_nNotifyMethods, NOTIFY_SPEECH);
    // Red sits in the lowest byte: red 0x10, green 0x20 and blue 0x30 make 0x302010.
    QCOMPARE(colour, 0x302010u);
}

// The step clicks two mail boxes, one on the General and one on the Service page, so the default
// server gives two prompts and a configured one none.
void tst_ItemPropertySheet::mailPromptOnlyWhileTheServerIsTheDefault_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("prompts");
    QTest::newRow("default server") << CSettings::MAIL_NOT_SET << 2;
    QTest::newRow("server set") << "127.0.0.1" << 0;
}

void tst_ItemPropertySheet::mailPromptOnlyWhileTheServerIsTheDefault()
{
    QFETCH(QString, server);
    QFETCH(int, prompts);
    // Replaces the server that init() stored. It must happen before the sheet opens, because the
    // clicks look at the setting.
    QVERIFY(CSettings::SetMailSettings(server.toStdString(), "", ""));
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "mail";
    device->AddService("smtp", 25, 1);
    uint32_t colour = 0;
    // Uses click() as a user would, because the prompt belongs to the act of ticking the box. Smtp
    // is the device's only service, so its row is the current one on the Service page.
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->General()->MailBox()->click();
        sheet->Tabs()->setCurrentIndex(1);
        sheet->Service()->MailBox()->click();
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks()), 1);
    QCOMPARE(m_nMailPrompts, prompts);
    // The boxes stay checked in either case.
    QCOMPARE(device->m_nNotifyMethods, NOTIFY_MAIL);
    // Only mail was ticked, yet log is set as well: a service starts with the log method, while
    // the device itself started with none.
    QCOMPARE(device->FindService(25)->m_nNotifyMethods, NOTIFY_MAIL | NOTIFY_LOG);
}

// A device's service belongs to the catalogue row whose name begins with the service's name. The
// test checks the marks, the columns and the settings shown for the current row.
void tst_ItemPropertySheet::serviceRowsByPrefix()
{
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "web";
    // Both names are shorter than their catalogue entries, "http" against "httpd" and "pop"
    // against "pop3", so a comparison of whole names would find neither.
    device->AddService("http", 80, 1);
    device->AddService("pop", 110, 0);
    // Gives pop settings that differ from the defaults, so the controls must really load them when
    // its row becomes current.
    device->GetService(1)->m_nNotifyCondition = NOTIFY_BOTH;
    device->GetService(1)->m_nNotifyMethods = NOTIFY_SPEECH | NOTIFY_LOG;
    QDateTime changed(QDate(2026, 12, 18), QTime(9, 30, 5));
    device->GetService(0)->m_timeChanged = static_cast<time32>(changed.toSecsSinceEpoch());
    uint32_t colour = 0;
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(1);
        QTreeWidget *list = sheet->Service()->List();
        QCOMPARE(list->headerItem()->text(0), QString("Sevice"));
        QCOMPARE(RowNames(list), (QStringList{"ftp", "smtp", "httpd", "pop3"}));
        // "http" finds "httpd", "pop" finds "pop3".
        QCOMPARE(CheckedNames(list), (QStringList{"httpd", "pop3"}));
        QCOMPARE(Row(list, "httpd")->text(SERVICE_COLUMN_PORT), QString("80"));
        QCOMPARE(Row(list, "httpd")->text(SERVICE_COLUMN_STATUS), QString("on"));
        QCOMPARE(Row(list, "httpd")->text(SERVICE_COLUMN_TIME), QString("2026-12-18, 09:30:05"));
        QCOMPARE(Row(list, "pop3")->text(SERVICE_COLUMN_STATUS), QString("down"));
        // The first found row is current.
        QCOMPARE(list->currentItem(), Row(list, "httpd"));
        // Changing the current row must reload the controls: pop has condition both, sound and
        // log, but no mail.
        list->setCurrentItem(Row(list, "pop3"));
        QCOMPARE(sheet->Service()->ConditionGroup()->checkedId(), NOTIFY_BOTH);
        QVERIFY(sheet->Service()->SoundBox()->isChecked());
        QVERIFY(!sheet->Service()->MailBox()->isChecked());
        QVERIFY(sheet->Service()->LogBox()->isChecked());
        sheet->reject();
    });
    RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks());
}

void tst_ItemPropertySheet::serviceMissingFromTheCatalogueIsAppended_data()
{
    // The columns are the service's name and port, and extra catalogue lines. The second row puts
    // the same port under an unrelated name, so the port alone must not count as a match.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("catalogue"); // lines added to the test's services.ini
    QTest::newRow("port not in the catalogue") << "nfs" << 2049 << QByteArray();
    // The unchecked row of that port is not the device's service: OK keeps it.
    QTest::newRow("port listed under another name")
        << "web" << 8080 << QByteArray("8080,http-alt\r\n");
}

// Opens the sheet twice on the same device. The first opening lacks the service in the list and
// adds it to the file; the second reads it from there.
void tst_ItemPropertySheet::serviceMissingFromTheCatalogueIsAppended()
{
    QFETCH(QString, name);
    QFETCH(int, port);
    QFETCH(QByteArray, catalogue);
    // Replaces the file from init() with the same four services plus the lines of this data row.
    WriteServices("21,ftp\r\n25,smtp\r\n80,httpd   \r\n110,pop3\r\n" + catalogue);
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "files";
    device->AddService(name.toStdString(), port, 1);
    uint32_t colour = 0;
    // The exact catalogue line expected, such as "2049,nfs". A count of 1 after both openings
    // shows it was appended once and not repeated.
    const QByteArray line = QByteArray::number(port) + ',' + name.toUtf8();
    for (int opening = 0; opening < 2; ++opening) {
        WhenOpen([opening, name](CItemPropertySheet *sheet) {
            sheet->Tabs()->setCurrentIndex(1);
            QTreeWidget *list = sheet->Service()->List();
            // Not shown at this opening; at the next one, shown and checked.
            QCOMPARE(Row(list, name) != nullptr, opening == 1);
            // At the first opening nothing is ticked, not even http-alt on port 8080, because its
            // name does not begin with "web".
            QCOMPARE(CheckedNames(list), opening == 1 ? QStringList{name} : QStringList{});
            sheet->accept();
        });
        QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks()), 1);
        QCOMPARE(ReadFile(m_strServices).count(line), 1);
        // The first OK found no row for it: unlisted services are not removed.
        QVERIFY(device->FindService(port));
        // For port 8080 the http-alt row is unticked at both openings; the name shows that OK
        // neither removed the device's service nor renamed it after that row.
        QCOMPARE(device->FindService(port)->m_strName, name.toStdString());
    }
}

// Ticking adds a service on OK and unticking removes it. The second half covers two rows that
// share a port.
void tst_ItemPropertySheet::serviceCheckAndUncheck()
{
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "mail";
    device->AddService("smtp", 25, 1);
    uint32_t colour = 0;
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(1);
        CItemPropertyService *page = sheet->Service();
        QTreeWidget *list = page->List();
        // "OK" turns the marks of the selected rows over: smtp off, ftp and pop3 on.
        list->clearSelection();
        // All three rows are selected together, so one click must turn each mark by itself rather
        // than set them all alike: smtp goes off while the others go on.
        for (const char *name : {"smtp", "ftp", "pop3"})
            Row(list, name)->setSelected(true);
        QTest::mouseClick(page->ToggleButton(), Qt::LeftButton);
        // Condition and sound apply to the current row, so pop3 is made current before they are
        // clicked; ftp keeps its defaults.
        list->setCurrentItem(Row(list, "pop3"));
        page->ConditionGroup()->button(1)->click();
        page->SoundBox()->click();
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks()), 1);
    QVERIFY(!device->FindService(25));
    QCOMPARE(device->GetServiceCount(), 2);
    // Services follow the order of the rows, not the order in which they were selected: ftp is
    // listed before pop3.
    QCOMPARE(device->GetService(0)->m_strName, std::string("ftp"));
    QCOMPARE(device->GetService(1)->m_strName, std::string("pop3"));
    QCOMPARE(device->GetService(1)->m_nPort, 110);
    QCOMPARE(device->GetService(1)->m_nNotifyCondition, NOTIFY_DOWN);
    // The log method comes from the defaults of a new service, and the click on the sound box adds
    // speech.
    QCOMPARE(device->GetService(1)->m_nNotifyMethods, NOTIFY_LOG | NOTIFY_SPEECH);

    // Two catalogue rows of one port: the checked one keeps it, the unchecked one does not
    // take it away again.
    WriteServices("80,http\r\n80,www\r\n");
    auto web = MakeRef<CDeviceItem>();
    web->m_strHostName = "web";
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(1);
        // Ticks http and leaves www alone. Both rows mean port 80, so handling www on OK as a
        // removal would undo the addition.
        sheet->Service()->List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", web.Get(), colour, Hooks()), 1);
    QVERIFY(web->FindService(80));
}

// Two tries at a new service: one refused because a row already begins with its name, one accepted
// and saved in the catalogue.
void tst_ItemPropertySheet::addService()
{
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "box";
    uint32_t colour = 0;
    CDeviceSheetHooks hooks = Hooks();
    std::vector<std::pair<std::string, int>> answers = {{"smt", 2525}, {"imap", 143}};
    // Hands out the prepared answers in order, one per click. The step must not click Add more
    // often than there are answers, since front() needs an element.
    hooks.fnNewService = [&answers](QWidget *, std::string &name, int &port) {
        name = answers.front().first;
        port = answers.front().second;
        answers.erase(answers.begin());
        return true;
    };
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(1);
        CItemPropertyService *page = sheet->Service();
        QTest::mouseClick(page->AddButton(), Qt::LeftButton); // "smt": smtp begins with it
        QTest::mouseClick(page->AddButton(), Qt::LeftButton);
        QCOMPARE(RowNames(page->List()).last(), QString("imap"));
        // The refused "smt" added no row, so imap comes fifth, at index 4, after the four rows
        // from init().
        QCOMPARE(page->List()->topLevelItem(4)->text(SERVICE_COLUMN_PORT), QString("143"));
        page->List()->topLevelItem(4)->setCheckState(0, Qt::Checked);
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, hooks), 1);
    QCOMPARE(m_prompts.Messages(), QStringList{"Item existed!"});
    // A new service goes to the end of the catalogue file in the same "port,name" form.
    QVERIFY(ReadFile(m_strServices).endsWith("143,imap\r\n"));
    // Searches with the carriage return, because "smt" alone would also be found in the "smtp"
    // line.
    QVERIFY(!ReadFile(m_strServices).contains("smt\r"));
    QCOMPARE(device->GetServiceCount(), 1);
    QCOMPARE(device->GetService(0)->m_nPort, 143);
}

// Apply writes to the device while the sheet is open, and a Cancel afterwards does not take that
// back. Pages the user has not visited must not change the device.
void tst_ItemPropertySheet::applyButtonAndPagesNeverShown()
{
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "apply";
    device->AddService("smtp", 25, 0);
    uint32_t colour = 0;
    WhenOpen([&device](CItemPropertySheet *sheet) {
        QVERIFY(!sheet->ApplyButton()->isEnabled());
        // Moves the cursor to the end without a selection, so the typed "d" is appended: "apply"
        // becomes "applyd" and is not replaced.
        sheet->General()->HostNameEdit()->end(false);
        QTest::keyClicks(sheet->General()->HostNameEdit(), "d");
        QVERIFY(sheet->ApplyButton()->isEnabled());
        // Applying disables the button again until the next change; it was disabled when the sheet
        // opened, too.
        QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
        // Applied while the sheet stays open.
        QCOMPARE(device->m_strHostName, std::string("applyd"));
        QVERIFY(!sheet->ApplyButton()->isEnabled());
        sheet->reject();
    });
    // The result is still 2: it tells how the sheet was closed, not whether something was applied
    // before.
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks()), 2);
    QCOMPARE(device->m_strHostName, std::string("applyd"));
    // The Service page was never shown: the service stays.
    QVERIFY(device->FindService(25));
}

// F1 on each page must ask for that page's help topic. General and Service share topic 3, and SNMP
// has topic 4.
void tst_ItemPropertySheet::helpTopics()
{
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "help";
    uint32_t colour = 0;
    WhenOpen([](CItemPropertySheet *sheet) {
        // The key goes to a control inside the page, so the request has to find its way from there
        // to the sheet's help.
        QTest::keyClick(sheet->General()->HostNameEdit(), Qt::Key_F1);
        sheet->Tabs()->setCurrentIndex(1);
        QTest::keyClick(sheet->Service()->List(), Qt::Key_F1);
        sheet->Tabs()->setCurrentIndex(2);
        QTest::keyClick(sheet->Snmp(), Qt::Key_F1);
        sheet->reject();
    });
    RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks());
    QCOMPARE(m_prompts.HelpTopics(), (QList<int>{3, 3, 4}));
}

// Follows SNMP objects from the catalogue and the device into the rows, through the marks, and
// back into both on OK.
void tst_ItemPropertySheet::snmpRowsAndTheDevice()
{
    // Three kinds of section: one complete, one without a description, and one without any value,
    // which must show the defaults.
    WriteSnmpConf("[sysUpTime]\r\nobj=1.3.6.1.2.1.1.3.0\r\ndes=Time since start\r\n"
                  "[ifInOctets.2]\r\nobj=1.3.6.1.2.1.2.2.1.10.2\r\n"
                  "[sysName.0]\r\n");
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "agent";
    // Limits unlike the defaults, so that the row for sysUpTime can be seen to take the device's
    // values over the catalogue's.
    CSnmpObjectSettings limits;
    limits.m_nNotifyCondition = 3;
    limits.m_nNotifyMethods = 5;
    limits.fMinimum = 10.0f;
    limits.fMaximum = 20.0f;
    limits.nDataMode = SNMP_MODE_RATE;
    // Found by the beginning of its name.
    device->AddSnmpObject("1.3.6.1.2.1.1.3.0", "sysUp", limits);
    // Not in the catalogue.
    CSnmpObjectSettings own;
    own.fMaximum = 55.0f;
    device->AddSnmpObject("1.3.6.1.4.1.8072.9999.2.0", "fixed.0", own);
    uint32_t colour = 0;
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(2);
        CSNMPPropertyPage *page = sheet->Snmp();
        QTreeWidget *list = page->List();
        QCOMPARE(list->headerItem()->text(0), QString("Object"));
        QCOMPARE(list->headerItem()->text(1), QString("SNMP Object"));
        // Catalogue sections come first, in file order; the device's object that matches none of
        // them is appended as the last row.
        QCOMPARE(RowNames(list),
                 (QStringList{"sysUpTime", "ifInOctets.2", "sysName.0", "fixed.0"}));
        QCOMPARE(CheckedNames(list), (QStringList{"sysUpTime", "fixed.0"}));
        // Defaults of a section without values.
        QCOMPARE(Row(list, "sysName.0")->text(1), QString("1.0.0"));
        // Rows with an object of the device carry its limits, 20 and 55; an unused row carries the
        // defaults, -1 to 10000000.
        QCOMPARE(page->Row(0).settings.fMaximum, 20.0f);
        QCOMPARE(page->Row(0).settings.nDataMode, SNMP_MODE_RATE);
        QCOMPARE(page->Row(3).settings.fMaximum, 55.0f);
        QCOMPARE(page->Row(1).settings.fMaximum, 10000000.0f);
        QCOMPARE(page->Row(1).settings.fMinimum, -1.0f);
        // Nothing selected: OK and Set Notification disabled, a blank in the comments.
        QVERIFY(!page->ToggleButton()->isEnabled());
        QVERIFY(!page->NotificationButton()->isEnabled());
        QCOMPARE(page->Comments()->toPlainText(), QString(" "));
        // Making a row current also selects it, which enables both buttons and fills the comments.
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(page->ToggleButton()->isEnabled());
        QVERIFY(page->NotificationButton()->isEnabled());
        QCOMPARE(page->Comments()->toPlainText(), QString("Time since start"));
        list->setCurrentItem(list->topLevelItem(2));
        QCOMPARE(page->Comments()->toPlainText(), QString("no comments"));
        // sysUpTime off, ifInOctets.2 on (with the default limits), by the "OK" button.
        list->clearSelection();
        // The marks turn over for the selected rows, so both rows are selected before the one
        // click: the ticked one goes off, the other on.
        list->topLevelItem(0)->setSelected(true);
        list->topLevelItem(1)->setSelected(true);
        QTest::mouseClick(page->ToggleButton(), Qt::LeftButton);
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks()), 1);
    // Two objects went in and two come out, but not the same ones: sysUp left with its unticked
    // row and ifInOctets.2 came in.
    QCOMPARE(device->GetSnmpObjectCount(), 2);
    // In row order.
    QCOMPARE(std::string(device->GetSnmpObject(0)->szName), std::string("ifInOctets.2"));
    QCOMPARE(std::string(device->GetSnmpObject(0)->szOid), std::string("1.3.6.1.2.1.2.2.1.10.2"));
    QCOMPARE(device->GetSnmpObject(0)->fMinimum, -1.0f);
    QCOMPARE(device->GetSnmpObject(0)->fMaximum, 10000000.0f);
    QCOMPARE(std::string(device->GetSnmpObject(1)->szName), std::string("fixed.0"));
    // Its own maximum of 55 survives OK, so the object was not rebuilt with default limits.
    QCOMPARE(device->GetSnmpObject(1)->fMaximum, 55.0f);
    // The unknown object went into the catalogue.
    const QByteArray conf = ReadFile(m_strSnmpConf);
    QVERIFY2(conf.contains("[fixed.0]") && conf.contains("obj=1.3.6.1.4.1.8072.9999.2.0"),
             conf.constData());
}

// The page's version fields: what OK writes into the device and hands on to be kept, the
// fields each version and level leaves disabled, a pass phrase too short refused.
void tst_ItemPropertySheet::snmpVersionOnThePage_data()
{
    // The first three columns are indexes into combo boxes. Version row 0 is version 1, row 1 is
    // 2c and row 2 is 3; level row 0 is without authentication, 1 with it, and 2 with encryption
    // as well.
    QTest::addColumn<int>("versionRow");
    QTest::addColumn<int>("levelRow");
    QTest::addColumn<int>("authRow");
    QTest::addColumn<QString>("authPass");
    QTest::addColumn<QString>("privPass");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    QTest::newRow("v3 authPriv SHA-256/AES") << 2 << 2 << 2 << "auth-pass-phrase"
                                             << "priv-pass-phrase" << true << "";
    QTest::newRow("v3 authNoPriv SHA-512") << 2 << 1 << 4 << "auth-pass-phrase"
                                           << "" << true << "";
    QTest::newRow("v2c") << 1 << 0 << 0 << ""
                         << "" << true << "";
    // "short" has five characters against the needed eight, while the authentication pass phrase
    // is long enough, so the message must name the privacy one.
    QTest::newRow("short privacy pass phrase")
        << 2 << 2 << 0 << "auth-pass-phrase"
        << "short" << false << "The privacy pass phrase needs at least 8 characters";
}

// One step serves all data rows: it fills every field, whether enabled or not, and the checks
// afterwards separate what had to be stored from what had to be dropped.
void tst_ItemPropertySheet::snmpVersionOnThePage()
{
    QFETCH(int, versionRow);
    QFETCH(int, levelRow);
    QFETCH(int, authRow);
    QFETCH(QString, authPass);
    QFETCH(QString, privPass);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "agent";
    device->m_strAddress = "127.0.0.1";
    uint32_t colour = 0;
    // Takes a copy of the settings at each call of the save hook, so its size tells how often OK
    // handed them on.
    std::vector<CSnmpSecurity> kept;
    CDeviceSheetHooks hooks = Hooks();
    hooks.fnSaveSnmpSecurity = [&kept](const CDeviceItem &d) {
        kept.push_back(d.m_snmpSecurity);
        return true;
    };
    bool enabledAsExpected = false;
    WhenOpen([&](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(2);
        CSnmpSecurityBox *box = sheet->Snmp()->SecurityBox();
        // The device has no security settings yet, so the page must open with version 1 and the
        // user field disabled.
        QCOMPARE(box->VersionBox()->currentText(), QString("1"));
        QVERIFY(!box->UserEdit()->isEnabled());
        box->VersionBox()->setCurrentIndex(versionRow);
        // setText() also works on a disabled field. In the 2c row the name is thus entered
        // although that version has no user, and must not reach the device.
        box->UserEdit()->setText("kt-user");
        box->LevelBox()->setCurrentIndex(levelRow);
        box->AuthBox()->setCurrentIndex(authRow);
        box->AuthPassEdit()->setText(authPass);
        box->PrivPassEdit()->setText(privPass);
        // Each field needs version 3, and the pass phrases need a level as well: authentication
        // from level row 1 on, privacy only at row 2. The result is kept in a flag and checked
        // after the sheet has closed.
        enabledAsExpected =
            box->UserEdit()->isEnabled() == (versionRow == 2) &&
            box->AuthPassEdit()->isEnabled() == (versionRow == 2 && levelRow >= 1) &&
            box->PrivPassEdit()->isEnabled() == (versionRow == 2 && levelRow == 2);
        // The pass phrases are never shown.
        QCOMPARE(box->AuthPassEdit()->echoMode(), QLineEdit::Password);
        // OK is refused for the short pass phrase and the sheet stays open, so it is cancelled to
        // let RunDeviceSheet return 2.
        sheet->accept();
        if (sheet->isVisible())
            sheet->reject();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, hooks), accepted ? 1 : 2);
    QVERIFY(enabledAsExpected);
    const CSnmpSecurity &s = device->m_snmpSecurity;
    // A refusal must have no effect at all: the version is still 0, the value of a fresh device,
    // and the save hook was not called.
    if (!accepted) {
        QCOMPARE(m_prompts.Messages(), QStringList{message});
        QCOMPARE(s.m_nVersion, 0);
        QVERIFY(kept.empty());
        return;
    }
    QCOMPARE(kept.size(), size_t(1));
    // The stored number is not the row index throughout: row 1 is stored as 1, but row 2 as 3.
    QCOMPARE(s.m_nVersion, versionRow == 2 ? 3 : versionRow);
    if (versionRow != 2) {
        QVERIFY(s.m_strUser.empty());
        return;
    }
    QCOMPARE(s.m_strUser, std::string("kt-user"));
    // The enumeration's values match the rows of the level box, so they can be compared as
    // numbers.
    QCOMPARE(int(s.m_level), levelRow);
    QCOMPARE(s.m_strAuthPass, authPass.toStdString());
    QCOMPARE(s.m_strPrivPass, levelRow == 2 ? privPass.toStdString() : std::string());
    QCOMPARE(kept[0].m_strAuthPass, authPass.toStdString());
}

// Sets the notification of one object through the nested settings dialog and checks that both OKs
// together bring it to the device.
void tst_ItemPropertySheet::snmpSetNotification()
{
    WriteSnmpConf("[ifInOctets.2]\r\nobj=1.3.6.1.2.1.2.2.1.10.2\r\n");
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "agent";
    uint32_t colour = 0;
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(2);
        CSNMPPropertyPage *page = sheet->Snmp();
        page->List()->setCurrentItem(page->List()->topLevelItem(0));
        // Set Notification edits the row's settings; the tick is what makes OK add the object to
        // the device.
        page->List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        // Queued before the click that opens the dialog. The click returns only after this inner
        // step has closed it, and then the outer step accepts the sheet.
        WhenOpenDialog<CSnmpSettingsDlg>([](CSnmpSettingsDlg *dialog) {
            // The dialog opens with the row's default limits, written with two decimals.
            QCOMPARE(dialog->MaximumEdit()->text(), QString("10000000.00"));
            QCOMPARE(dialog->MinimumEdit()->text(), QString("-1.00"));
            dialog->ModeGroup()->button(SNMP_MODE_CHANGE)->click();
            dialog->ConditionGroup()->button(3)->click();
            dialog->MaximumEdit()->setText("500");
            dialog->SoundBox()->click();
            dialog->accept();
        });
        QTest::mouseClick(page->NotificationButton(), Qt::LeftButton);
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks()), 1);
    QCOMPARE(device->GetSnmpObjectCount(), 1);
    const CSnmpObjectEntry *object = device->GetSnmpObject(0);
    QCOMPARE(object->nDataMode, SNMP_MODE_CHANGE);
    QCOMPARE(object->m_nNotifyCondition, 3);
    // Sound alone: unlike a service, an SNMP object does not start with the log method.
    QCOMPARE(object->m_nNotifyMethods, NOTIFY_SPEECH);
    QCOMPARE(object->fMaximum, 500.0f);
    // The minimum was not touched in the dialog and keeps its default through the round trip from
    // text to number.
    QCOMPARE(object->fMinimum, -1.0f);
}

// Each row names a page to start on, a field to hold the focus, a key, and the page expected
// afterwards. The fields include lists and a combo box, which handle paging keys themselves.
void tst_ItemPropertySheet::pageKeys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("page");
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("Ctrl+Tab in the host name") << 0 << "name" << int(Qt::Key_Tab) << ctrl << 1;
    QTest::newRow("Ctrl+PageDown in the host name")
        << 0 << "name" << int(Qt::Key_PageDown) << ctrl << 1;
    QTest::newRow("Ctrl+Tab in the type box") << 0 << "type" << int(Qt::Key_Tab) << ctrl << 1;
    QTest::newRow("Ctrl+PageDown in the service list")
        << 1 << "services" << int(Qt::Key_PageDown) << ctrl << 2;
    QTest::newRow("Ctrl+PageUp in the service list")
        << 1 << "services" << int(Qt::Key_PageUp) << ctrl << 0;
    // With Shift held, Qt reports the Tab key as Key_Backtab. From page 0 the step back goes round
    // to page 3, the last of four.
    QTest::newRow("Ctrl+Shift+Tab wraps to the last")
        << 0 << "name" << int(Qt::Key_Backtab) << int(ctrl | Qt::ShiftModifier) << 3;
    QTest::newRow("Ctrl+PageDown in the SNMP list")
        << 2 << "snmp" << int(Qt::Key_PageDown) << ctrl << 3;
    QTest::newRow("Ctrl+PageDown wraps to the first")
        << 3 << "alerts" << int(Qt::Key_PageDown) << ctrl << 0;
}

// Sends a paging shortcut to a control inside a page and checks which page the sheet shows next.
void tst_ItemPropertySheet::pageKeys()
{
    QFETCH(int, start);
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, page);
    // No page has this index, so a step that fails before reading the tab also fails the
    // comparison at the end.
    int shown = -1;
    WhenOpen([&](CItemPropertySheet *sheet) {
        sheet->activateWindow();
        // A widget gets the keyboard focus only in an active window, so the test waits for that
        // before setting it.
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        sheet->Tabs()->setCurrentIndex(start);
        // The casts give the branches of the conditional one common type, since the fields are of
        // different widget classes.
        QWidget *widget = field == "name"   ? sheet->General()->HostNameEdit()
                          : field == "type" ? static_cast<QWidget *>(sheet->General()->TypeBox())
                          : field == "services" ? static_cast<QWidget *>(sheet->Service()->List())
                          : field == "alerts"
                              ? static_cast<QWidget *>(
                                    sheet->Alerts()->Box()->Field(CAlertSettings::EchoCount))
                              : static_cast<QWidget *>(sheet->Snmp()->List());
        widget->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), widget);
        QTest::keyClick(widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        shown = sheet->Tabs()->currentIndex();
        sheet->reject();
    });
    uint32_t colour = 0;
    // Only the movement between pages matters here, so the sheet for a new device will do and its
    // result is not used.
    RunAddDeviceSheet(nullptr, colour, Hooks());
    QCOMPARE(shown, page);
}

void tst_ItemPropertySheet::snmpPickerAddsObjects()
{
    WriteSnmpConf("[sysUpTime.0]\r\nobj=1.3.6.1.2.1.1.3.0\r\n");
    CDeviceSheetHooks hooks = Hooks();
    // The device has neither address nor community. The answers are used in the order they were
    // queued, the address first.
    m_prompts.QueueText("127.0.0.1");
    m_prompts.QueueText("public");
    CSnmpPickerRequest asked;
    CSnmpPickerReplies replies;
    int opened = 0;
    // Instead of browsing, keeps the request for checking and the callbacks for the step, which
    // plays the picks itself. The window it returns is what the page treats as the open picker.
    hooks.fnOpenSnmpPicker = [&](QWidget *owner, const CSnmpPickerRequest &request,
                                 CSnmpPickerReplies r) {
        ++opened;
        asked = request;
        replies = std::move(r);
        // The sheet owns the window, and WA_DeleteOnClose deletes it on closing, so nothing here
        // has to free it.
        auto *window = new QWidget(owner, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    };
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "agent";
    device->m_strCommunity = "";
    uint32_t colour = 0;
    WhenOpen([&](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(2);
        CSNMPPropertyPage *page = sheet->Snmp();
        QVERIFY(page->AddButton()->isEnabled());
        QTest::mouseClick(page->AddButton(), Qt::LeftButton);
        QCOMPARE(opened, 1);
        // The empty address and community were asked for and fill the General page.
        QStringList prompts;
        for (const auto &prompt : m_prompts.Prompts(CTestPrompts::Kind::Text))
            prompts << prompt.text;
        QCOMPARE(prompts,
                 (QStringList{"Please enter IP address:", "Please enter SNMP Community:"}));
        // The answers are not used for the picker alone: they fill the General page, so OK writes
        // them into the device.
        QCOMPARE(sheet->General()->AddressEdit()->text(), QString("127.0.0.1"));
        QCOMPARE(sheet->General()->CommunityEdit()->text(), QString("public"));
        QCOMPARE(asked.strTitle, std::string("agent"));
        QCOMPARE(asked.strHost, std::string("127.0.0.1"));
        QCOMPARE(asked.strCommunity, std::string("public"));
        QCOMPARE(asked.dwTimeout, 200ul); // the setting is missing
        QVERIFY(asked.strMibFile.ends_with("mib.txt"));
        // While it is open, the button shows it again rather than opening another.
        QTest::mouseClick(page->AddButton(), Qt::LeftButton);
        QCOMPARE(opened, 1);
        // The pick: a new row, ticked, so OK adds it; a name that a row begins with ticks
        // that row and adds no other.
        replies.fnObject("ifInOctets.2", "1.3.6.1.2.1.2.2.1.10.2");
        replies.fnDescription("ifInOctets.2", "Octets in");
        // Once the pick is complete the page no longer has an open picker, yet the stored
        // callbacks can still be used for the next picks.
        QVERIFY(!page->Browser());
        QCOMPARE(RowNames(page->List()), (QStringList{"sysUpTime.0", "ifInOctets.2"}));
        QCOMPARE(CheckedNames(page->List()), QStringList{"ifInOctets.2"});
        QCOMPARE(page->List()->currentItem(), page->List()->topLevelItem(1));
        QCOMPARE(page->Row(1).strDescription, std::string("Octets in"));
        // "sysUp" is the beginning of "sysUpTime.0", so this pick lands on row 0: that row gets
        // ticked and its description replaced, and the count stays at 2.
        replies.fnObject("sysUp", "1.3.6.1.2.1.1.3");
        replies.fnDescription("sysUp", "Replaced");
        QCOMPARE(page->List()->topLevelItemCount(), 2);
        QCOMPARE(CheckedNames(page->List()), (QStringList{"sysUpTime.0", "ifInOctets.2"}));
        QCOMPARE(page->Row(0).strDescription, std::string("Replaced"));
        // A long name widens the Object column to fit.
        replies.fnObject("hrSWRunPerfMem.1234567", "1.3.6.1.2.1.25.5.1.1.2.1234567");
        QVERIFY(page->List()->columnWidth(0) > 100);
        // sizeHintForColumn() is public in QAbstractItemView but protected in QTreeView, hence the
        // cast to the base class.
        QVERIFY(page->List()->columnWidth(0) >=
                static_cast<QAbstractItemView *>(page->List())->sizeHintForColumn(0));
        // Unticks rows 0 and 2, so of the three picked objects only ifInOctets.2 may reach the
        // device.
        page->List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        page->List()->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        sheet->accept();
    });
    QCOMPARE(RunDeviceSheet(nullptr, "Properties", device.Get(), colour, hooks), 1);
    QCOMPARE(device->GetSnmpObjectCount(), 1);
    QCOMPARE(std::string(device->GetSnmpObject(0)->szOid), std::string("1.3.6.1.2.1.2.2.1.10.2"));
    const QByteArray conf = ReadFile(m_strSnmpConf);
    // Descriptions are saved whether or not the row is ticked: "Replaced" belongs to sysUpTime.0,
    // which the device does not get.
    QVERIFY2(conf.contains("obj=1.3.6.1.2.1.2.2.1.10.2") && conf.contains("des=Octets in") &&
                 conf.contains("des=Replaced"),
             conf.constData());

    // Without a picker the button is disabled; a cancelled prompt opens nothing.
    CDeviceSheetHooks none = Hooks();
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(2);
        QVERIFY(!sheet->Snmp()->AddButton()->isEnabled());
        sheet->reject();
    });
    RunDeviceSheet(nullptr, "Properties", device.Get(), colour, none);
    // Drops any answers still waiting, so the cancel is the very next one taken.
    m_prompts.m_answers.clear();
    m_prompts.QueueCancel();
    opened = 0;
    // A device without an address is needed here; the one used above has been given one and would
    // not be asked about it.
    auto blank = MakeRef<CDeviceItem>();
    blank->m_strHostName = "blank";
    WhenOpen([](CItemPropertySheet *sheet) {
        sheet->Tabs()->setCurrentIndex(2);
        QTest::mouseClick(sheet->Snmp()->AddButton(), Qt::LeftButton);
        sheet->reject();
    });
    RunDeviceSheet(nullptr, "Properties", blank.Get(), colour, hooks);
    // hooks still holds the picker from above, which counts in the same variable, so 0 shows that
    // the cancelled prompt stopped the opening.
    QCOMPARE(opened, 0);
}

// ALERT_DEFAULT means the device follows the program's value. The third row enters 0, which
// switches the limit off for this device and must stay distinct from following the program.
void tst_ItemPropertySheet::alertsPage_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("stored");  // the device's value before
    QTest::addColumn<int>("entered"); // what the user sets; -2: left alone
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("expected");
    QTest::newRow("program's value, left alone")
        << int(CAlertSettings::EchoCount) << ALERT_DEFAULT << -2 << true << ALERT_DEFAULT;
    QTest::newRow("five echoes of its own")
        << int(CAlertSettings::EchoCount) << ALERT_DEFAULT << 5 << true << 5;
    QTest::newRow("its loss limit off, the program's on")
        << int(CAlertSettings::LossLimit) << 40 << 0 << true << 0;
    QTest::newRow("back to the program's value")
        << int(CAlertSettings::ConfirmDown) << 3 << ALERT_DEFAULT << true << ALERT_DEFAULT;
    QTest::newRow("Cancel keeps it")
        << int(CAlertSettings::RemindMinutes) << 30 << 5 << false << 30;
}

// Checks one field of the Alerts page per data row: what it shows on opening, and what the device
// holds after OK or Cancel.
void tst_ItemPropertySheet::alertsPage()
{
    QFETCH(int, field);
    QFETCH(int, stored);
    QFETCH(int, entered);
    QFETCH(bool, ok);
    QFETCH(int, expected);
    // The data column holds the field as an int, so it is turned back into the enumeration here.
    const auto which = static_cast<CAlertSettings::Field>(field);
    auto device = MakeRef<CDeviceItem>();
    device->m_strHostName = "router-2";
    // Stored before the sheet opens, since the spin box is expected to show this value at once.
    device->m_alertOverrides.Set(which, stored);
    uint32_t colour = 0;
    WhenOpen([&](CItemPropertySheet *sheet) {
        QCOMPARE(sheet->Tabs()->tabText(3), QString("Alerts"));
        sheet->Tabs()->setCurrentWidget(sheet->Alerts());
        QSpinBox *spin = sheet->Alerts()->Box()->Field(which);
        QCOMPARE(spin->value(), stored);
        // The spin box carries the option's name as its object name, taken from the table that the
        // field's number indexes.
        QCOMPARE(spin->objectName(), QString::fromLatin1(ALERT_OPTION_NAMES[size_t(field)]));
        if (stored == ALERT_DEFAULT)
            QCOMPARE(spin->text(), QString("Program's"));
        // -2 skips setValue(), so the first row shows that OK alone does not turn the program's
        // value into one of the device's own.
        if (entered != -2)
            spin->setValue(entered);
        if (ok)
            sheet->accept();
        else
            sheet->reject();
    });
    RunDeviceSheet(nullptr, "Properties", device.Get(), colour, Hooks());
    // After Cancel this is still the stored value: 30 in the last row, although 5 was entered.
    QCOMPARE(device->m_alertOverrides.Get(which), expected);
}

int main(int argc, char **argv)
{
    TestMain::Options options;
    options.ownSettings = true;
    return TestMain::Run<tst_ItemPropertySheet, QApplication>(argc, argv, options);
}

#include "tst_itempropertysheet.moc"
