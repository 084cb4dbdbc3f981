/*
 * Pings one host through worker jobs and lists a row per echo. Start reads the fields, opens a new
 * run and queues the host lookup; its report calls OnResolved, which sends the first echo and
 * starts the timer for the rest. Each echo is a job of its own whose report, OnEcho, adds the row.
 * The run number ties these steps together: a report with an older number is ignored, and the
 * shared atomic copy lets a job notice that its run is over.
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
    m_nTimeOut = static_cast<int>(Platform::CSettings::GetSetting(Platform::CSettings::TimeOut));

    // The box gets the vector's address because callers fill m_arrHostList only after the
    // constructor has run.
    m_pHostBox = CreateHostBox(&m_arrHostList);
    m_pTimeOutEdit = CreateNumberEdit(m_nTimeOut, "timeout");
    m_pDelayEdit = CreateNumberEdit(m_nDelay, "delay");
    m_pCountEdit = CreateNumberEdit(m_nCount, "count");

    m_pList = CreateResultList("results", {QStringLiteral("IP Address"), QStringLiteral("Host"),
                                           QStringLiteral("Time (ms)"), QStringLiteral("Status")});
    m_pList->setColumnWidth(COLUMN_ADDRESS, 100);
    m_pList->setColumnWidth(COLUMN_HOST, 100);
    m_pList->setColumnWidth(COLUMN_TIME, 80);
    m_pList->setColumnWidth(COLUMN_STATUS, 80);
    m_pListMenu = new CResultListMenu(m_pList, std::string(CListText::PING_SEPARATOR),
                                      CListText::PING_PRINT_FILE);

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
    m_pStartButton = LayOutWithButtonColumn(fields, m_pList);
    connect(m_pStartButton, &QPushButton::clicked, this, &CPingDlg::OnStart);
    resize(420, 300);
}

// The timer stops and the run number changes before the base class closes, so no tick queues
// another echo and a late report fails the run check.
void CPingDlg::done(int result)
{
    m_timer.stop();
    NewRun();
    CToolDialog::done(result);
}

void CPingDlg::NewRun()
{
    ++m_nRun;
    m_pLiveRun->store(m_nRun);
    // The old run's answer returns early from OnEcho and would not clear these. A leftover
    // m_bTickWaiting would keep IsRunning true and let the next run's second echo go without its
    // delay.
    m_bEchoOut = false;
    m_bTickWaiting = false;
}

void CPingDlg::OnStart()
{
    InitHostBox();
    // The numbers go into locals first, so one bad field leaves the stored values and a run in
    // progress as they were.
    int timeOut = 0;
    int delay = 0;
    int count = 0;
    if (!ReadNumber(m_pTimeOutEdit, 0, TIMEOUT_MAX, timeOut) ||
        !ReadNumber(m_pDelayEdit, 0, DELAY_MAX, delay) ||
        !ReadNumber(m_pCountEdit, COUNT_MIN, COUNT_MAX, count))
        return;
    m_nTimeOut = timeOut;
    m_nDelay = delay;
    m_nCount = count;

    // A new Start ends the run before it; its outstanding answers are dropped.
    m_timer.stop();
    NewRun();
    const int run = m_nRun;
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
    m_pList->clear();
    m_nSent = 1;
    SendOneEcho();
    // With a count of 3 and a delay of 1, ticks 1000 ms apart send the second and third echo.
    // DELAY_MAX keeps the product within an int.
    if (m_nSent < m_nCount)
        m_timer.start(m_nDelay * 1000);
}

void CPingDlg::SendOneEcho()
{
    const int run = m_nRun;
    const uint32_t address = m_dwAddress;
    const int timeOut = m_nTimeOut;
    m_bEchoOut = true;
    // The job works on copies and shares ownership of the atomic, so it reads no dialog member
    // while the user interface may be changing it.
    QueueJob([this, run, address, timeOut, live = m_pLiveRun]() -> CToolWorker::Report {
        const auto over = [live, run] { return live->load() != run; };
        // A run that ended while this echo was queued sends nothing.
        if (over())
            return {};
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        int responseTime = 0;
        const int result = SendEchoUntilCancelled(to, timeOut, responseTime, over);
        return [this, run, result, responseTime] { OnEcho(run, result, responseTime); };
    });
}

void CPingDlg::OnEcho(int run, int result, int responseTime)
{
    if (run != m_nRun)
        return;
    m_bEchoOut = false;
    auto *row = new QTreeWidgetItem(m_pList);
    row->setText(COLUMN_ADDRESS, QString::fromStdString(m_strAddressText));
    row->setText(COLUMN_HOST, QString::fromStdString(m_strHostText));
    row->setText(COLUMN_TIME, QString::number(result == 0 ? responseTime : 0));
    row->setText(COLUMN_STATUS, result == 0 ? QStringLiteral("Success") : QStringLiteral("Failed"));
    // A tick came while this echo was out, and OnTimer stopped the timer. The echo it owed goes
    // now and the timer restarts if more are due, so a slow answer stretches the run but costs no
    // echo.
    if (m_bTickWaiting) {
        m_bTickWaiting = false;
        OnTimer();
        if (m_nSent < m_nCount)
            m_timer.start(m_nDelay * 1000);
    }
}

void CPingDlg::OnTimer()
{
    if (m_nSent >= m_nCount) {
        m_timer.stop();
        return;
    }
    // Echoes queued behind one that waits out its time-out would hold up the next run.
    if (m_bEchoOut) {
        m_timer.stop();
        m_bTickWaiting = true;
        return;
    }
    SendOneEcho();
    ++m_nSent;
    if (m_nSent >= m_nCount)
        m_timer.stop();
}
