/*
 * Drives the map wizard through simulated clicks and keys and checks which page comes next, which
 * messages appear and which devices come out. Each test gets its own settings folder and service
 * catalogue from init(), then builds a CWizard, which holds the sheet together with scripted
 * answers to its prompts. Page tests walk with Next and Back. Device page tests either feed that
 * page found devices and progress directly, or run a real scan, some with an echo socket slow
 * enough to be interrupted. TakeResult() is read last, after the sheet has been accepted.
 */
#include "discovery/DiscoveryScanner.h"
#include "discovery/MWPage3.h"
#include "discovery/MWPage7.h"
#include "discovery/MWPage8.h"
#include "discovery/MapWizardSheet.h"
#include "discovery/MapWizardTool.h"
#include "map/KastrelServices.h"
#include "monitor/DeviceItem.h"
#include "monitor/ServiceEntry.h"
#include "platform/Icmp.h"
#include "platform/Settings.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPeers.h"
#include "tests/common/TestPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>

#include <mutex>

using namespace Platform;

namespace {

// Truncates, so an older file at the path is replaced. QVERIFY returns from this helper only: a
// failed open marks the test as failed, but the caller carries on without the file.
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// A wizard with its dialogs answered by the test.
struct CWizard
{
    // Catalogue path and prompts are set before show(), so they are in place by the time a page
    // opens or a prompt comes up. The wait for exposure is needed because Click() checks that
    // buttons are visible.
    CWizard(const QString &catalog)
    {
        sheet.m_strCatalogPath = catalog.toStdString();
        answers.m_unqueuedText = QStringLiteral("public");
        sheet.pPrompts = &answers;
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    }
    // Visibility and state are checked first because a click on a disabled button does nothing and
    // would only show up later as a wrong page. A failed check returns from here alone, so the
    // calling test goes on with the page unchanged.
    void Click(QWizard::WizardButton which)
    {
        QAbstractButton *button = sheet.button(which);
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Searches the current page only, so the same object name on another page is not picked up.
    // QVERIFY2 expands to a plain return, which would not compile in a function returning T *,
    // hence the lambda around it. After a failure the null pointer is still returned.
    template<typename T>
    T *Find(const char *name)
    {
        T *widget = sheet.currentPage()->findChild<T *>(QString::fromLatin1(name));
        [&] { QVERIFY2(widget, name); }();
        return widget;
    }
    // Brings the method boxes to exactly the given mask, clicking only those whose state differs.
    // From range alone to range and hosts file, for instance, just "hostsFile" is clicked. A mask
    // of 0 clears the four boxes.
    void SetMethods(uint32_t methods)
    {
        const std::pair<const char *, uint32_t> boxes[] = {
            {"icmp", MW_METHOD_RANGE},
            {"registry", MW_METHOD_REGISTRY},
            {"hostsFile", MW_METHOD_HOSTS},
            {"neighborhood", MW_METHOD_NEIGHBORHOOD}};
        for (const auto &[name, method] : boxes) {
            QCheckBox *box = Find<QCheckBox>(name);
            // The click goes near the left edge, onto the box itself: the widget can be wider than
            // its label, and a click in the empty middle would not toggle it.
            if (box->isChecked() != bool(methods & method))
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        }
    }

    // The messages as title and text, the text prompts and what each one started with.
    QStringList Messages() const
    {
        QStringList texts;
        for (const auto &prompt : answers.Prompts(CTestPrompts::Kind::Message))
            texts << prompt.title + ": " + prompt.text;
        return texts;
    }
    QStringList Prompts() const
    {
        QStringList texts;
        for (const auto &prompt : answers.Prompts(CTestPrompts::Kind::Text))
            texts << prompt.text;
        return texts;
    }
    QStringList FirstAnswers() const
    {
        QStringList texts;
        for (const auto &prompt : answers.Prompts(CTestPrompts::Kind::Text))
            texts << prompt.answer;
        return texts;
    }

    // Declared first: the sheet holds it. The community prompt is answered "public".
    CTestPrompts answers;
    CMapWizardSheet sheet;
};

// Answers every echo, each a while after it was asked, so a scan lasts.
class CSlowEchoSocket : public IIcmpEchoSocket
{
public:
    // Sends nothing on the network: the answer is queued at once as a success and waits for
    // ReadAnswers(). The queue has no lock, so sends and reads must come from one thread.
    bool SendEcho(uint32_t destination, uint16_t sequence, const void *, uint16_t) override
    {
        m_due.push_back({destination, sequence, IP_SUCCESS});
        return true;
    }
    // Hands out at most one answer per call, oldest first, after 20 ms, whatever wait was asked
    // for. Through one socket 250 addresses therefore take at least 5 seconds, which leaves time
    // to act in mid-scan, and rows appear in the order the echoes were sent.
    void ReadAnswers(int waitMs, std::vector<IcmpEchoAnswer> &answers) override
    {
        QThread::msleep(20);
        if (!m_due.empty()) {
            answers.push_back(m_due.front());
            m_due.erase(m_due.begin());
        }
        (void)waitMs;
    }

private:
    std::vector<IcmpEchoAnswer> m_due;
};

// Builds a device as a scan would report it, with the name doubling as its address. Each service
// is a port and a flag for whether it answered; {53, 1} becomes "svc53", marked as up. The caller
// gets the one reference.
CRefPtr<CDeviceItem> Device(const char *name, int type,
                            std::vector<std::pair<int, int>> services = {})
{
    CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>();
    device->m_strHostName = name;
    device->m_strAddress = name;
    device->m_nType = type;
    for (const auto &[port, up] : services) {
        device->AddService("svc" + std::to_string(port), port, 0);
        // The flag is set on the service just added, so this lookup relies on AddService() having
        // stored it under the same port.
        device->FindService(port)->m_bWasUp = up;
    }
    return device;
}

} // namespace

// Qt Test runs init() and cleanup() around every test slot, and once more for each row of a slot
// that has a _data partner. So no test or row sees settings or catalogue entries left by another.
// Q_OBJECT in a .cpp file needs the moc include at the end.
class tst_MapWizard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void blankMapFinishes();
    void pagesSkipped_data();
    void pagesSkipped();
    void rangeChecks_data();
    void rangeChecks();
    void rangeRemembered();
    void rangeBackChecks_data();
    void rangeBackChecks();
    void communityAskedOnce();
    void communityCancelStays();
    void addService();
    void rowRule();
    void finishDuringScan();
    void stopKeepsRows();
    void progressAndTimeLeft();
    void progressNamesMethod();
    void enterScansBeforeFinish();
    void hostColumnFits();
    void help();
    void mapViewHook();

private:
    // Lives from init() to cleanup(). Deleting it removes the folder with the settings and the
    // catalogue in it.
    QTemporaryDir *m_pDir = nullptr;
    QString m_strCatalog;
    // The value of XDG_CONFIG_HOME before the test, put back by cleanup().
    QByteArray m_savedConfig;
};

// Points the settings at a fresh folder, so tests neither read nor change those of the person
// running them. The variable must be set before a wizard is built, since the range page loads its
// last values from there.
void tst_MapWizard::init()
{
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    m_pDir = new QTemporaryDir;
    qputenv("XDG_CONFIG_HOME", (m_pDir->path() + "/config").toLocal8Bit());
    QDir().mkpath(m_pDir->path() + "/config/Korrimat");
    // A registry file with a header and no keys, so each test starts with no stored values.
    WriteFile(m_pDir->path() + "/config/Korrimat/HKEY_LOCAL_MACHINE.reg", "REGEDIT4\r\n\r\n");
    m_strCatalog = m_pDir->path() + "/services.ini";
    // One "port,name" pair per line. The order matters: the service list shows it unchanged, and
    // tests address rows by index, with WWW at 0, SNMP at 1 and FTP at 2.
    WriteFile(m_strCatalog, "80,WWW\r\n161,SNMP\r\n21,FTP\r\n");
}

void tst_MapWizard::cleanup()
{
    qputenv("XDG_CONFIG_HOME", m_savedConfig);
    delete m_pDir;
}

// The shortest way through: choosing a blank map turns the start page into the last one, so Finish
// takes the place of Next and the result is an accepted but empty list.
void tst_MapWizard::blankMapFinishes()
{
    CWizard w(m_strCatalog);
    QCOMPARE(w.sheet.currentId(), int(CMapWizardSheet::PAGE_START));
    QVERIFY(w.Find<QRadioButton>("autoScan")->isChecked());
    QVERIFY(w.sheet.button(QWizard::NextButton)->isVisible());
    QVERIFY(!w.sheet.button(QWizard::FinishButton)->isVisible());
    QTest::mouseClick(w.Find<QRadioButton>("blankMap"), Qt::LeftButton, {}, QPoint(4, 4));
    QVERIFY(!w.sheet.button(QWizard::NextButton)->isVisible());
    w.Click(QWizard::FinishButton);
    QCOMPARE(w.sheet.result(), int(QDialog::Accepted));
    QVERIFY(w.sheet.TakeResult().empty());
}

// Each row pairs a method mask with the route it should give. Only the range and hosts file
// methods bring a page of their own; registry and neighbourhood add none, so "registry only" goes
// from the methods straight to the services.
void tst_MapWizard::pagesSkipped_data()
{
    QTest::addColumn<uint>("methods");
    QTest::addColumn<QList<int>>("pages");
    using S = CMapWizardSheet;
    QTest::newRow("registry only")
        << uint(MW_METHOD_REGISTRY)
        << QList<int>{S::PAGE_START, S::PAGE_METHODS, S::PAGE_SERVICES, S::PAGE_DEVICES};
    QTest::newRow("hosts file only") << uint(MW_METHOD_HOSTS)
                                     << QList<int>{S::PAGE_START, S::PAGE_METHODS, S::PAGE_HOSTS,
                                                   S::PAGE_SERVICES, S::PAGE_DEVICES};
    QTest::newRow("range and neighbourhood")
        << uint(MW_METHOD_RANGE | MW_METHOD_NEIGHBORHOOD)
        << QList<int>{S::PAGE_START, S::PAGE_METHODS, S::PAGE_RANGE, S::PAGE_SERVICES,
                      S::PAGE_DEVICES};
    QTest::newRow("all four") << uint(MW_METHOD_RANGE | MW_METHOD_REGISTRY | MW_METHOD_HOSTS |
                                      MW_METHOD_NEIGHBORHOOD)
                              << QList<int>{S::PAGE_START, S::PAGE_METHODS,  S::PAGE_RANGE,
                                            S::PAGE_HOSTS, S::PAGE_SERVICES, S::PAGE_DEVICES};
}

// Records the page after each click, first forward to the device page, then back to the start.
// Going back must pass the same pages, so skipped ones may not turn up on the return either.
void tst_MapWizard::pagesSkipped()
{
    QFETCH(uint, methods);
    QFETCH(QList<int>, pages);
    CWizard w(m_strCatalog);
    QList<int> forward{w.sheet.currentId()};
    w.Click(QWizard::NextButton);
    forward << w.sheet.currentId();
    // No method: Back only.
    w.SetMethods(0);
    QVERIFY(!w.sheet.button(QWizard::NextButton)->isEnabled());
    w.SetMethods(methods);
    QCOMPARE(w.sheet.m_dwMethods, uint32_t(methods));
    while (w.sheet.currentId() != CMapWizardSheet::PAGE_DEVICES) {
        w.Click(QWizard::NextButton);
        forward << w.sheet.currentId();
        // Keeps the loop finite. If Next does not move, the same page is added again and again
        // until the list outgrows the expected route and the test stops here.
        QVERIFY(forward.size() <= pages.size());
    }
    QCOMPARE(forward, pages);
    QVERIFY(w.sheet.button(QWizard::FinishButton)->isVisible());
    QVERIFY(!w.sheet.button(QWizard::NextButton)->isVisible());
    QList<int> backward{w.sheet.currentId()};
    while (w.sheet.currentId() != CMapWizardSheet::PAGE_START) {
        w.Click(QWizard::BackButton);
        // Prepending turns the way back into forward order, so it can be compared with the same
        // list.
        backward.prepend(w.sheet.currentId());
        QVERIFY(backward.size() <= pages.size());
    }
    QCOMPARE(backward, pages);
}

void tst_MapWizard::rangeChecks_data()
{
    QTest::addColumn<QList<int>>("fields"); // start 1..4, end 3, end 4, time-out
    QTest::addColumn<QString>("message");
    QTest::newRow("10.10.0.1 to 0.254") << QList<int>{10, 10, 0, 1, 0, 254, 100} << "";
    QTest::newRow("fourth octet 200 to 5") << QList<int>{10, 10, 1, 200, 2, 5, 100}
                                           << "ERROR!: Beginning Address must be less that the "
                                              "Ending Address!";
    QTest::newRow("third octet 2 to 1") << QList<int>{10, 10, 2, 1, 1, 254, 100}
                                        << "ERROR!: Beginning Address must be less that the "
                                           "Ending Address!";
    QTest::newRow("octet 256") << QList<int>{10, 256, 0, 1, 0, 254, 100}
                               << "Veltrax: Please enter an integer between 0 and 255.";
}

// A refused range must give exactly one message and stay on the page. An accepted one must give
// none, move on to the services and leave its numbers in the sheet, where the scan picks them up.
void tst_MapWizard::rangeChecks()
{
    QFETCH(QList<int>, fields);
    QFETCH(QString, message);
    CWizard w(m_strCatalog);
    w.Click(QWizard::NextButton);
    w.SetMethods(MW_METHOD_RANGE);
    w.Click(QWizard::NextButton);
    QCOMPARE(w.sheet.currentId(), int(CMapWizardSheet::PAGE_RANGE));
    auto *page = static_cast<CMWPage3 *>(w.sheet.currentPage());
    // Control numbers in the column order of the data rows: the four start octets, the third and
    // fourth end octet, then the time-out. The order must stay in step with the fields, as the
    // loop pairs them by index.
    const int ids[] = {1017, 1016, 1015, 1013, 1035, 1012, 1010};
    for (int i = 0; i < 7; ++i)
        page->Field(ids[i])->setText(QString::number(fields[i]));
    w.Click(QWizard::NextButton);
    if (message.isEmpty()) {
        QVERIFY(w.Messages().isEmpty());
        QCOMPARE(w.sheet.currentId(), int(CMapWizardSheet::PAGE_SERVICES));
        QCOMPARE(w.sheet.m_nOctet1, fields[0]);
        QCOMPARE(w.sheet.m_nStartOctet4, fields[3]);
        QCOMPARE(w.sheet.m_nEndOctet4, fields[5]);
        QCOMPARE(w.sheet.m_nTimeOut, fields[6]);
    } else {
        QCOMPARE(w.Messages(), QStringList{message});
        QCOMPARE(w.sheet.currentId(), int(CMapWizardSheet::PAGE_RANGE));
    }
}

// Follows the range through the settings across three wizards: one closed on its start page, one
// cancelled on the range page, and one that must show the numbers typed into the second.
void tst_MapWizard::rangeRemembered()
{
    {
        // Never shown: nothing read or written.
        CWizard w(m_strCatalog);
        w.sheet.reject();
    }
    // Starts at 1, so the 0 expected below can only come from GetSetting() reporting that nothing
    // is stored.
    int found = 1;
    CSettings::GetSetting(CSettings::SCANS1, &found);
    QCOMPARE(found, 0);
    {
        CWizard w(m_strCatalog);
        w.Click(QWizard::NextButton);
        w.Click(QWizard::NextButton);
        auto *page = static_cast<CMWPage3 *>(w.sheet.currentPage());
        QCOMPARE(page->Field(1017)->text(), QString("0"));
        QCOMPARE(page->Field(1010)->text(), QString("100"));
        const int ids[] = {1017, 1016, 1015, 1013, 1035, 1012};
        const int values[] = {192, 168, 3, 10, 4, 20};
        for (int i = 0; i < 6; ++i)
            page->Field(ids[i])->setText(QString::number(values[i]));
        // Cancelled: the range is remembered all the same.
        w.Click(QWizard::CancelButton);
    }
    // Two octets share one value, the earlier in the low 16 bits and the later in the high 16. For
    // 192.168 that is 168 * 65536 + 192 = 11010240; the third and fourth octets of start and end
    // are packed alike.
    QCOMPARE(CSettings::GetSetting(CSettings::SCANS1), uint32_t(168 << 16 | 192));
    QCOMPARE(CSettings::GetSetting(CSettings::SCANS2), uint32_t(10 << 16 | 3));
    QCOMPARE(CSettings::GetSetting(CSettings::SCANE2), uint32_t(20 << 16 | 4));
    CWizard w(m_strCatalog);
    w.Click(QWizard::NextButton);
    w.Click(QWizard::NextButton);
    auto *page = static_cast<CMWPage3 *>(w.sheet.currentPage());
    QCOMPARE(page->Field(1016)->text(), QString("168"));
    QCOMPARE(page->Field(1012)->text(), QString("20"));
}

// Only the third end octet varies: 300 is out of range and must hold the page, while 5 lets Back
// leave it.
void tst_MapWizard::rangeBackChecks_data()
{
    QTest::addColumn<int>("end3");
    QTest::addColumn<bool>("leaves");
    QTest::newRow("octet 300 refused") << 300 << false;
    QTest::newRow("octet 5 kept") << 5 << true;
}

// Back runs the number checks just as Next does, and the Cancel that follows still saves the
// range. The saved value shows what became of a refused octet.
void tst_MapWizard::rangeBackChecks()
{
    QFETCH(int, end3);
    QFETCH(bool, leaves);
    {
        CWizard w(m_strCatalog);
        w.Click(QWizard::NextButton);
        w.Click(QWizard::NextButton);
        auto *page = static_cast<CMWPage3 *>(w.sheet.currentPage());
        const int ids[] = {1017, 1016, 1015, 1013, 1035, 1012};
        const int values[] = {10, 1, 2, 3, end3, 40};
        for (int i = 0; i < 6; ++i)
            page->Field(ids[i])->setText(QString::number(values[i]));
        w.Click(QWizard::BackButton);
        if (leaves) {
            QVERIFY(w.Messages().isEmpty());
            QCOMPARE(w.sheet.currentId(), int(CMapWizardSheet::PAGE_METHODS));
        } else {
            QCOMPARE(w.Messages(),
                     QStringList{"Veltrax: Please enter an integer between 0 and 255."});
            QCOMPARE(w.sheet.currentId(), int(CMapWizardSheet::PAGE_RANGE));
        }
        w.Click(QWizard::CancelButton);
    }
    // A value the checks refused never reaches the settings; the other half is kept.
    const uint32_t stored = CSettings::GetSetting(CSettings::SCANE2);
    QCOMPARE(stored >> 16, 40u);
    // With 5 the stored value is 40 * 65536 + 5 = 2621445. With 300 the low half stays 0, as each
    // data row starts from empty settings.
    QCOMPARE(stored & 0xFFFF, leaves ? uint32_t(end3) : 0u);
}

// Ticking SNMP makes Next ask for the community. Once answered, the answer is kept in the sheet,
// so going back and forward again must not ask a second time.
void tst_MapWizard::communityAskedOnce()
{
    CWizard w(m_strCatalog);
    w.sheet.m_strDefaultCommunity = "fromsettings";
    w.Click(QWizard::NextButton);
    w.SetMethods(MW_METHOD_REGISTRY);
    w.Click(QWizard::NextButton);
    // The pointer is used again after leaving the page and coming back; the sheet keeps its pages,
    // and with them the list and its ticks.
    auto *list = static_cast<CMWPage7 *>(w.sheet.currentPage())->GetList();
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->topLevelItem(1)->text(0), QString("SNMP"));
    QCOMPARE(list->topLevelItem(1)->text(1), QString("161"));
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    w.Click(QWizard::NextButton);
    QCOMPARE(w.Prompts(), QStringList{COMMUNITY_PROMPT});
    // The prompt offers the default community.
    QCOMPARE(w.FirstAnswers(), QStringList{"fromsettings"});
    QCOMPARE(w.sheet.m_strCommunity, std::string("public"));
    // Ticked services are taken over in list order, so WWW comes first and SNMP, port 161, second.
    QCOMPARE(w.sheet.m_services.size(), size_t(2));
    QCOMPARE(w.sheet.m_services[1]->m_nPort, 161);
    w.Click(QWizard::BackButton);
    QCOMPARE(w.sheet.currentId(), int(CMapWizardSheet::PAGE_SERVICES));
    QVERIFY(list->topLevelItem(1)->checkState(0) == Qt::Checked);
    w.Click(QWizard::NextButton);
    QCOMPARE(w.Prompts().size(), 1);

    // The scan tests SNMP in the version the wizard was given: version 1 unless told
    // otherwise, and always with the community the prompt took.
    ScanParameters parameters;
    w.sheet.GetDevicePage()->GetScanParameters(parameters);
    // Version 1 is stored as 0, the number SNMP itself uses for it, while version 3 is stored as
    // 3.
    QCOMPARE(parameters.security.m_nVersion, 0);
    w.sheet.m_snmpSecurity.m_nVersion = 3;
    w.sheet.m_snmpSecurity.m_strUser = "kt-user";
    w.sheet.GetDevicePage()->GetScanParameters(parameters);
    QCOMPARE(parameters.security.m_nVersion, 3);
    QCOMPARE(parameters.security.m_strUser, std::string("kt-user"));
    QCOMPARE(parameters.security.m_strCommunity, std::string("public"));
    // The community is handed over twice, inside the security settings and as a parameter of its
    // own, and both must hold the prompt's answer rather than the default.
    QCOMPARE(parameters.strCommunity, std::string("public"));
}

void tst_MapWizard::communityCancelStays()
{
    CWizard w(m_strCatalog);
    // Without a text to fall back on, the community prompt counts as cancelled.
    w.answers.m_unqueuedText.reset();
    w.Click(QWizard::NextButton);
    w.SetMethods(MW_METHOD_REGISTRY);
    w.Click(QWizard::NextButton);
    auto *list = static_cast<CMWPage7 *>(w.sheet.currentPage())->GetList();
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    w.Click(QWizard::NextButton);
    QCOMPARE(w.Prompts().size(), 1);
    QCOMPARE(w.sheet.currentId(), int(CMapWizardSheet::PAGE_SERVICES));
    // The list was taken all the same.
    QCOMPARE(w.sheet.m_services.size(), size_t(1));
}

void tst_MapWizard::addService()
{
    CWizard w(m_strCatalog);
    std::pair<std::string, int> next{"Web", 80};
    // Captures next by reference, so assigning to it later changes what the following click on Add
    // enters.
    w.sheet.fnNewService = [&](QWidget *, std::string &name, int &port) {
        name = next.first;
        port = next.second;
        return true;
    };
    w.Click(QWizard::NextButton);
    w.SetMethods(MW_METHOD_REGISTRY);
    w.Click(QWizard::NextButton);
    auto *page = static_cast<CMWPage7 *>(w.sheet.currentPage());
    QTest::mouseClick(w.Find<QPushButton>("add1080"), Qt::LeftButton);
    // "Web" is a new name, but port 80 already belongs to WWW: the port decides whether an item
    // exists.
    QCOMPARE(w.Messages(), QStringList{"Veltrax: Item existed!"});
    QCOMPARE(page->GetList()->topLevelItemCount(), 3);
    next = {"Proxy", 8080};
    QTest::mouseClick(w.Find<QPushButton>("add1080"), Qt::LeftButton);
    QCOMPARE(page->GetList()->topLevelItemCount(), 4);
    QCOMPARE(page->GetList()->topLevelItem(3)->text(0), QString("Proxy"));
    QFile file(m_strCatalog);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith("21,FTP\r\n8080,Proxy\r\n"));
    QTest::mouseClick(w.Find<QPushButton>("all1081"), Qt::LeftButton);
    for (int row = 0; row < 4; ++row)
        QVERIFY(page->GetList()->topLevelItem(row)->checkState(0) == Qt::Checked);
}

// Feeds four devices to the page and expects two rows. A device matching an existing row does not
// add another: the row keeps its first name, takes the new device and gains the services it did
// not list yet.
void tst_MapWizard::rowRule()
{
    CWizard w(m_strCatalog);
    CMWPage8 *page = w.sheet.GetDevicePage();
    page->OnDeviceFound(Device("dns10", DEVICE_SERVER, {{53, 1}, {80, 0}}));
    page->OnDeviceFound(Device("gate1", DEVICE_ROUTER));
    const CRefPtr<CDeviceItem> second = Device("GATE1", DEVICE_HOST, {{80, 1}});
    page->OnDeviceFound(second);
    const CRefPtr<CDeviceItem> dns = Device("dns1", DEVICE_WORKSTATION, {{53, 1}, {21, 1}});
    page->OnDeviceFound(dns);
    QTreeWidget *list = page->GetList();
    QCOMPARE(list->topLevelItemCount(), 2);
    // "dns1" ends up in the row named "dns10", so part of the row's name is enough to match, just
    // as "GATE1" matches "gate1" regardless of case.
    QCOMPARE(list->topLevelItem(0)->text(0), QString("dns10"));
    // Port 80 did not answer and is left out, 53 was up in both devices and is listed once, and 21
    // is appended by the second device.
    QCOMPARE(list->topLevelItem(0)->text(1), QString("svc53 svc21 "));
    QCOMPARE(page->GetRowDevice(0), dns.Get());
    QCOMPARE(list->topLevelItem(1)->text(0), QString("gate1"));
    QCOMPARE(page->GetRowDevice(1), second.Get());
    QVERIFY(list->topLevelItem(1)->checkState(0) == Qt::Checked);
    // Only the answered services stay with the device.
    QCOMPARE(second->GetServiceCount(), 1);
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    w.sheet.accept();
    const std::vector<CRefPtr<CDeviceItem>> result = w.sheet.TakeResult();
    QCOMPARE(result.size(), size_t(1));
    QVERIFY(result[0] == dns);
    // The unticked row's device was let go: only the test holds it now.
    QCOMPARE(second->m_nRefCount, 1);
}

// Finish while echoes are still coming in must hand over the ticked rows found so far and let the
// scanner end on its own, without waiting for the whole range.
void tst_MapWizard::finishDuringScan()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    // Taken before the wizard exists, so the check at the end only covers the scanner started
    // here.
    const int scanners = CDiscoveryScanner::InstanceCount();
    CWizard w(m_strCatalog);
    w.sheet.fnPrepareScanner = [](CDiscoveryScanner &scanner) {
        scanner.SetEchoSocketFactory([] { return std::make_unique<CSlowEchoSocket>(); });
    };
    w.Click(QWizard::NextButton);
    w.Click(QWizard::NextButton);
    auto *range = static_cast<CMWPage3 *>(w.sheet.currentPage());
    const int ids[] = {1017, 1016, 1015, 1013, 1035, 1012};
    const int values[] = {127, 0, 7, 1, 7, 250};
    for (int i = 0; i < 6; ++i)
        range->Field(ids[i])->setText(QString::number(values[i]));
    w.Click(QWizard::NextButton);
    w.Click(QWizard::NextButton);
    CMWPage8 *page = w.sheet.GetDevicePage();
    QCOMPARE(w.sheet.currentPage(), page);
    QTest::mouseClick(page->GetScanButton(), Qt::LeftButton);
    QCOMPARE(page->GetScanButton()->text(), QString("Stop"));
    QVERIFY(!page->IsIdle());
    QCOMPARE(page->cursor().shape(), Qt::WaitCursor);
    // Four rows make sure that rows 0 to 2, on which the checks below rest, are there. The scan
    // itself runs in the background while the macro keeps events going.
    QTRY_VERIFY_WITH_TIMEOUT(page->GetList()->topLevelItemCount() >= 4, 20000);
    QVERIFY(page->GetProgress()->isVisible());
    // Each row shows its device type's icon.
    QVERIFY(!page->GetList()->topLevelItem(0)->icon(0).isNull());
    QCOMPARE(page->GetProgress()->maximum(), 250);
    page->GetList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    const CDeviceItem *unticked = page->GetRowDevice(1);
    w.Click(QWizard::FinishButton);
    // Counted after the click, because rows may still be added up to that moment. One of them is
    // unticked, so the result is one shorter.
    const int rows = page->GetList()->topLevelItemCount();
    std::vector<CRefPtr<CDeviceItem>> result = w.sheet.TakeResult();
    QCOMPARE(int(result.size()), rows - 1);
    QCOMPARE(result[0]->m_strAddress, std::string("127.0.7.1"));
    QCOMPARE(result[1]->m_strAddress, std::string("127.0.7.3"));
    for (const CRefPtr<CDeviceItem> &device : result)
        QVERIFY(device.Get() != unticked);
    // The scanner goes by itself once its thread sees the end.
    QTRY_COMPARE_WITH_TIMEOUT(CDiscoveryScanner::InstanceCount(), scanners, 20000);
}

// Stop must leave the rows in place and add none afterwards, and a further scan must reuse them.
// The range is set in the sheet directly, so the device page is used without walking through the
// others.
void tst_MapWizard::stopKeepsRows()
{
    REQUIRE_PEER(TestPeers::DnsServer(), "The test name server");
    CWizard w(m_strCatalog);
    w.sheet.fnPrepareScanner = [](CDiscoveryScanner &scanner) {
        scanner.SetEchoSocketFactory([] { return std::make_unique<CSlowEchoSocket>(); });
    };
    w.sheet.m_nOctet1 = 127;
    w.sheet.m_nStartOctet3 = w.sheet.m_nEndOctet3 = 8;
    w.sheet.m_nStartOctet4 = 1;
    w.sheet.m_nEndOctet4 = 100;
    w.sheet.m_nTimeOut = 200;
    CMWPage8 *page = w.sheet.GetDevicePage();
    QTest::mouseClick(page->GetScanButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->GetList()->topLevelItemCount() >= 2, 20000);
    QTest::mouseClick(page->GetScanButton(), Qt::LeftButton);
    QVERIFY(page->IsIdle());
    QCOMPARE(page->GetScanButton()->text(), QString("Scan"));
    QCOMPARE(page->cursor().shape(), Qt::ArrowCursor);
    // The first wait lets whatever was under way at the stop settle before the rows are counted;
    // the second shows that the count no longer moves.
    QTest::qWait(300);
    const int rows = page->GetList()->topLevelItemCount();
    QTest::qWait(300);
    QCOMPARE(page->GetList()->topLevelItemCount(), rows);
    // A new scan over the same range: every host is found again into its own row.
    w.sheet.m_nEndOctet4 = 2;
    QTest::mouseClick(page->GetScanButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->IsIdle(), 20000);
    QCOMPARE(page->GetList()->topLevelItemCount(), rows);
    QVERIFY(page->GetStatus()->text().isEmpty());
}

// Calls the progress slots by hand, without a scanner, so the totals and the pace are known.
void tst_MapWizard::progressAndTimeLeft()
{
    CWizard w(m_strCatalog);
    CMWPage8 *page = w.sheet.GetDevicePage();
    // A small range: the bar, no estimate.
    page->OnRangeProgress(0, 6);
    page->OnRangeProgress(3, 6);
    QCOMPARE(page->GetProgress()->value(), 3);
    QCOMPARE(page->GetProgress()->maximum(), 6);
    QVERIFY(page->GetTimeLeft()->text().isEmpty());
    // A /16: after a second, the time left at the pace so far.
    page->OnRangeProgress(0, 65536);
    QTest::qWait(1100);
    page->OnRangeProgress(4096, 65536);
    // 4096 of 65536 in about 1.1 seconds leaves 61440, fifteen times as much, or roughly 16
    // seconds. Only the start of the text is checked, because the exact figure depends on how long
    // the wait really took.
    QVERIFY2(page->GetTimeLeft()->text().startsWith("About "),
             qPrintable(page->GetTimeLeft()->text()));
    page->OnRangeProgress(65536, 65536);
    QVERIFY(page->GetTimeLeft()->text().isEmpty());
}

// The count belongs to the address range. Once a method without one starts, the bar shows that
// method's name instead, and it goes away when the scan ends.
void tst_MapWizard::progressNamesMethod()
{
    CWizard w(m_strCatalog);
    CMWPage8 *page = w.sheet.GetDevicePage();
    page->OnRangeProgress(12, 12);
    QCOMPARE(page->GetProgress()->text(), QString("12 of 12"));
    page->OnMethodStarted(SCAN_REGISTRY_TEXT);
    // isVisible() would be false here whatever the bar's own state, since the wizard is still on
    // its start page; isVisibleTo() asks only about the bar within its page.
    QVERIFY(page->GetProgress()->isVisibleTo(page));
    QCOMPARE(page->GetProgress()->text(), QString("Scan registry settings"));
    page->OnScanFinished();
    QVERIFY(!page->GetProgress()->isVisibleTo(page));
}

// The default button moves from Scan to Finish once a scan has brought rows, so the same key first
// scans and then closes the wizard.
void tst_MapWizard::enterScansBeforeFinish()
{
    CWizard w(m_strCatalog);
    w.Click(QWizard::NextButton);
    w.SetMethods(MW_METHOD_REGISTRY);
    w.Click(QWizard::NextButton);
    w.Click(QWizard::NextButton);
    CMWPage8 *page = w.sheet.GetDevicePage();
    QCOMPARE(w.sheet.currentPage(), page);
    auto *finish = qobject_cast<QPushButton *>(w.sheet.button(QWizard::FinishButton));
    QVERIFY(page->GetScanButton()->isDefault());
    QVERIFY(!finish->isDefault());
    // Enter scans instead of ending the wizard with an empty list.
    QTest::keyClick(&w.sheet, Qt::Key_Return);
    QVERIFY(w.sheet.isVisible());
    QVERIFY(!page->IsIdle());
    QTRY_VERIFY_WITH_TIMEOUT(page->IsIdle(), 20000);
    QVERIFY(page->GetList()->topLevelItemCount() >= 1);
    // After the scan, Enter finishes with the rows found.
    QVERIFY(finish->isDefault());
    QVERIFY(!page->GetScanButton()->isDefault());
    QTest::keyClick(&w.sheet, Qt::Key_Return);
    QCOMPARE(w.sheet.result(), int(QDialog::Accepted));
    QVERIFY(!w.sheet.TakeResult().empty());
}

// The host column starts at 100 pixels and must widen for a name that does not fit, without the
// user dragging it.
void tst_MapWizard::hostColumnFits()
{
    CWizard w(m_strCatalog);
    CMWPage8 *page = w.sheet.GetDevicePage();
    QTreeWidget *list = page->GetList();
    QCOMPARE(list->header()->sectionSize(0), 100);
    page->OnDeviceFound(Device("fileserver-second-floor.branch.example.test", DEVICE_SERVER));
    QVERIFY(list->header()->sectionSize(0) > 100);
    // The cast is needed because QTreeView makes sizeHintForColumn() protected, while it is public
    // in QAbstractItemView.
    QVERIFY(list->header()->sectionSize(0) >=
            static_cast<QAbstractItemView *>(list)->sizeHintForColumn(0));
}

// The Help button and F1 must lead to the same topic on the start page, hence the same number
// twice.
void tst_MapWizard::help()
{
    CWizard w(m_strCatalog);
    w.Click(QWizard::HelpButton);
    QTest::keyClick(&w.sheet, Qt::Key_F1);
    QCOMPARE(w.answers.HelpTopics(), (QList<int>{2, 2}));
}

// Opens the wizard the way the map does, through the hook that InstallMapWizard() fills in. That
// call is modal and blocks, so the steps that operate the sheet are queued with a timer beforehand
// and run in the dialog's own event loop.
void tst_MapWizard::mapViewHook()
{
    CKastrelServices tools;
    tools.fnDefaultCommunity = [] { return std::string("fromservices"); };
    InstallMapWizard(tools);
    QVERIFY(tools.fnMapWizard);
    // Blank Map: Finish with nothing to place.
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(qobject_cast<CMapWizardSheet *>(QApplication::activeModalWidget()));
        auto *sheet = qobject_cast<CMapWizardSheet *>(QApplication::activeModalWidget());
        QCOMPARE(sheet->windowTitle(), QString("Map Wizard"));
        sheet->currentPage()->findChild<QRadioButton *>("blankMap")->setChecked(true);
        sheet->button(QWizard::FinishButton)->click();
    });
    std::vector<CRefPtr<CDeviceItem>> result;
    // 1 means finished even though there is nothing to place, so an empty list is not a sign of
    // Cancel.
    QCOMPARE(tools.fnMapWizard(nullptr, result), 1);
    QVERIFY(result.empty());
    // A device on the last page, ticked: it is the caller's after Finish; Cancel gives 0.
    for (const bool finish : {true, false}) {
        QTimer::singleShot(0, [finish] {
            QTRY_VERIFY(qobject_cast<CMapWizardSheet *>(QApplication::activeModalWidget()));
            auto *sheet = qobject_cast<CMapWizardSheet *>(QApplication::activeModalWidget());
            QCOMPARE(sheet->m_strDefaultCommunity, std::string("fromservices"));
            sheet->GetDevicePage()->OnDeviceFound(Device("web", DEVICE_SERVER));
            if (finish)
                sheet->accept();
            else
                sheet->reject();
        });
        QCOMPARE(tools.fnMapWizard(nullptr, result), finish ? 1 : 0);
        // Expected in both rounds: the list is cleared after the first, and the ticked device is
        // there again after Cancel. The return value, not the list, tells the caller whether the
        // wizard was finished.
        QCOMPARE(result.size(), size_t(1));
        QCOMPARE(result[0]->m_strHostName, std::string("web"));
        result.clear();
    }
}

// The tests show real widgets, so they need a QApplication rather than a QCoreApplication.
int main(int argc, char **argv)
{
    return TestMain::Run<tst_MapWizard, QApplication>(argc, argv);
}
#include "tst_mapwizard.moc"
