/*
 * Pings one host a set number of times and lists a row for each answer. OnStart checks the fields
 * and queues the name lookup; OnResolved stores the address, sends the first echo and starts the
 * timer, and OnTimer sends the rest. Lookups and echoes run as queued jobs that hand back a
 * report, which OnResolved or OnEcho handles. The run number ties these steps together: each job
 * carries the number it was started under, and a report with an older one is ignored.
 */
#include "tools/PingDlg.h"

#include "monitor/IcmpEcho.h"
#include "platform/Settings.h"
#include "tools/HostLookup.h"
#include "tools/ListText.h"
#include "tools/ResultListMenu.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <netinet/in.h>

CPingDlg::CPingDlg(QWidget *parent)
    : CToolDialog(PING_HELP_TOPIC, parent)
{
    setWindowTitle(QStringLiteral("Ping"));
    // Read first because the timeout edit below is created with this value.
    m_nTimeOut = static_cast<int>(Platform::CSettings::GetSetting(Platform::CSettings::TimeOut));

    m_pHostBox = new QComboBox(this);
    m_pHostBox->setObjectName("host");
    m_pHostBox->setEditable(true);
    m_pHostBox->setInsertPolicy(QComboBox::NoInsert);
    m_pTimeOutEdit = CreateNumberEdit(m_nTimeOut, "timeout");
    m_pDelayEdit = CreateNumberEdit(m_nDelay, "delay");
    m_pCountEdit = CreateNumberEdit(m_nCount, "count");

    m_pList = new QTreeWidget(this);
    m_pList->setObjectName("results");
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("Host"),
                              QStringLiteral("Time (ms)"), QStringLiteral("Status")});
    m_pList->setColumnWidth(COLUMN_ADDRESS, 100);
    m_pList->setColumnWidth(COLUMN_HOST, 100);
    m_pList->setColumnWidth(COLUMN_TIME, 80);
    m_pList->setColumnWidth(COLUMN_STATUS, 80);
    m_pListMenu = new CResultListMenu(m_pList, std::string(CListText::PING_SEPARATOR),
                                      CListText::PING_PRINT_FILE);

    m_pStartButton = new QPushButton(QStringLiteral("&Start"), this);
    m_pStartButton->setObjectName("start");
    m_pStartButton->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName("close");
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName("help");
    // Push buttons in a dialog are auto-default; turning that off for Help and Close leaves Enter
    // with Start even when one of them has the focus.
    help->setAutoDefault(false);
    close->setAutoDefault(false);
    connect(m_pStartButton, &QPushButton::clicked, this, &CPingDlg::OnStart);
    connect(close, &QPushButton::clicked, this, &CPingDlg::reject);
    connect(help, &QPushButton::clicked, this, &CPingDlg::OnHelp);
    connect(&m_timer, &QTimer::timeout, this, &CPingDlg::OnTimer);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Host:"), m_pHostBox);
    auto *numbers = new QHBoxLayout;
    auto *numberForm1 = new QFormLayout;
    numberForm1->addRow(QStringLiteral("&Timeout(ms):"), m_pTimeOutEdit);
    auto *numberForm2 = new QFormLayout;
    numberForm2->addRow(QStringLiteral("&Delay:"), m_pDelayEdit);
    auto *numberForm3 = new QFormLayout;
    numberForm3->addRow(QStringLiteral("&Count:"), m_pCountEdit);
    numbers->addLayout(numberForm1);
    numbers->addLayout(numberForm2);
    numbers->addLayout(numberForm3);
    fields->addRow(numbers);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_pStartButton);
    buttons->addWidget(close);
    buttons->addWidget(help);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(fields, 1);
    top->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pList, 1);
    resize(420, 300);
}

void CPingDlg::InitHostBox()
{
    // Both exec() and show() lead here, and exec() causes a show event too, so the flag keeps the
    // hosts from being added twice. Hosts put into m_arrHostList after the first call are not
    // offered.
    if (m_bHostBoxFilled)
        return;
    m_bHostBoxFilled = true;
    for (const std::string &host : m_arrHostList)
        m_pHostBox->addItem(QString::fromStdString(host));
    if (m_pHostBox->count() > 0)
        m_pHostBox->setCurrentIndex(0);
}

int CPingDlg::exec()
{
    InitHostBox();
    return CToolDialog::exec();
}

void CPingDlg::showEvent(QShowEvent *event)
{
    InitHostBox();
    CToolDialog::showEvent(event);
}

void CPingDlg::done(int result)
{
    m_timer.stop();
    // Stopping the timer prevents new echoes; the new run number makes reports of jobs already
    // queued fail their check.
    ++m_nRun;
    CToolDialog::done(result);
}

void CPingDlg::OnStart()
{
    InitHostBox();
    int timeOut = 0;
    int delay = 0;
    int count = 0;
    // The numbers go to locals first: a rejected field leaves the members, and a run still under
    // way, untouched.
    if (!ReadNumber(m_pTimeOutEdit, 0, TIMEOUT_MAX, timeOut) ||
        !ReadNumber(m_pDelayEdit, 0, DELAY_MAX, delay) ||
        !ReadNumber(m_pCountEdit, COUNT_MIN, COUNT_MAX, count))
        return;
    m_nTimeOut = timeOut;
    m_nDelay = delay;
    m_nCount = count;

    // A new Start ends the run before it; its outstanding answers are dropped.
    m_timer.stop();
    const int run = ++m_nRun;
    const std::string host = m_pHostBox->currentText().toStdString();
    QueueJob([this, run, host]() -> CToolWorker::Report {
        const CHostLookup::CPingHost found = CHostLookup::ResolvePingHost(host);
        return [this, run, host, found] {
            OnResolved(run, host, found.m_strHostText, found.m_strAddressText, found.m_dwAddress,
                       found.m_bResolved != 0);
        };
    });
}

void CPingDlg::OnResolved(int run, const std::string &typed, const std::string &hostText,
                          const std::string &addressText, uint32_t address, bool resolved)
{
    if (run != m_nRun)
        return;
    if (!resolved) {
        ShowMessage(QStringLiteral("Can not resolve ") + QString::fromStdString(typed));
        return;
    }
    m_strHostText = hostText;
    m_strAddressText = addressText;
    m_dwAddress = address;
    // Cleared only once the host is known, so a failed lookup leaves the earlier rows in view.
    m_pList->clear();
    m_nSent = 1;
    SendOneEcho();
    // With a count of 3 and a delay of 1 the echoes go out at about 0, 1 and 2 seconds; a count of
    // 1 needs no timer. DELAY_MAX keeps the product in range: 2147483 * 1000 is 2147483000, just
    // below the largest int.
    if (m_nSent < m_nCount)
        m_timer.start(m_nDelay * 1000);
}

void CPingDlg::SendOneEcho()
{
    const int run = m_nRun;
    const uint32_t address = m_dwAddress;
    const int timeOut = m_nTimeOut;
    QueueJob([this, run, address, timeOut]() -> CToolWorker::Report {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Copied unconverted, so m_dwAddress has to be in network byte order already.
        to.sin_addr.s_addr = address;
        int responseTime = 0;
        const int result = SendEcho(to, timeOut, responseTime);
        return [this, run, result, responseTime] { OnEcho(run, result, responseTime); };
    });
}

void CPingDlg::OnEcho(int run, int result, int responseTime)
{
    if (run != m_nRun)
        return;
    auto *row = new QTreeWidgetItem(m_pList);
    row->setText(COLUMN_ADDRESS, QString::fromStdString(m_strAddressText));
    row->setText(COLUMN_HOST, QString::fromStdString(m_strHostText));
    // A failed echo still gets a row, with 0 as its time.
    row->setText(COLUMN_TIME, QString::number(result == 0 ? responseTime : 0));
    row->setText(COLUMN_STATUS, result == 0 ? QStringLiteral("Success") : QStringLiteral("Failed"));
}

void CPingDlg::OnTimer()
{
    if (m_nSent >= m_nCount) {
        m_timer.stop();
        return;
    }
    SendOneEcho();
    ++m_nSent;
    // Stops with the last send instead of one tick later. The answer may still be on its way, so
    // IsRunning() can be false before the last row appears.
    if (m_nSent >= m_nCount)
        m_timer.stop();
}
