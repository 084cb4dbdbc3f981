/*
 * Shows a trace as a list that grows while CTraceThread works, then turns its rows into host names
 * or Router devices. OnStart() reads the fields and queues the host; the worker calls back
 * OnTraceTimeout(), OnTraceHop(), OnTraceStatus() and OnTraceFinished() on the dialog's thread.
 * Each row carries a copy of its echo reply, from which the name lookups and Add to Map take the
 * binary address. m_bRunning and the hourglass go on in OnStart() and off in OnTraceFinished() or
 * QuitTrace(); meanwhile IsBusy() holds back the two lookup buttons.
 */
#include "tools/TraceRouteDlg.h"

#include "monitor/DeviceItem.h"
#include "monitor/IcmpEcho.h"
#include "platform/Settings.h"
#include "tools/HostLookup.h"
#include "tools/ListText.h"
#include "tools/ResultListMenu.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Lets a QVariant hold the whole record, which is how a row keeps it.
Q_DECLARE_METATYPE(Platform::IcmpEchoReply)

namespace {
// Where a row keeps its own copy of the reply record.
constexpr int RECORD_ROLE = Qt::UserRole + 1;
} // namespace

CTraceRouteDlg::CTraceRouteDlg(QWidget *parent)
    : CToolDialog(TRACE_HELP_TOPIC, parent)
{
    setWindowTitle(QStringLiteral("Trace Route"));
    m_nTimeOut = static_cast<int>(Platform::CSettings::GetSetting(Platform::CSettings::TimeOut));

    // The box gets a pointer to the list, not a copy, because m_arrHostList is filled after this
    // constructor has run.
    m_pHostBox = CreateHostBox(&m_arrHostList);
    m_pTimeOutEdit = CreateNumberEdit(m_nTimeOut, "timeout");
    m_pMaxHopsEdit = CreateNumberEdit(m_nMaxHops, "maxhops");

    m_pList = CreateResultList("hops", {QStringLiteral("Hop"), QStringLiteral("Avg"),
                                        QStringLiteral("Host"), QStringLiteral("Address"),
                                        QStringLiteral("Status")});
    m_pList->setColumnWidth(COLUMN_HOP, 40);
    m_pList->setColumnWidth(COLUMN_AVG, 40);
    m_pList->setColumnWidth(COLUMN_HOST, 100);
    m_pList->setColumnWidth(COLUMN_ADDRESS, 100);
    m_pList->setColumnWidth(COLUMN_STATUS, 80);
    m_pListMenu = new CResultListMenu(m_pList, std::string(CListText::TRACE_SEPARATOR),
                                      CListText::TRACE_PRINT_FILE);

    const auto button = [this](const char *text, const char *name) {
        auto *b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QLatin1String(name));
        // QDialog makes a focused auto-default button the default one; with that off, Enter in a
        // field goes to Start.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *help = button("Help", "help");
    QPushButton *addToMap = button("Add to Map", "addtomap");
    QPushButton *resolve = button("&Resolve Adrress", "resolve");
    QPushButton *start = button("&Start", "start");
    QPushButton *close = button("Close", "close");
    start->setDefault(true);
    connect(help, &QPushButton::clicked, this, &CTraceRouteDlg::OnHelp);
    connect(addToMap, &QPushButton::clicked, this, &CTraceRouteDlg::OnAddToMap);
    connect(resolve, &QPushButton::clicked, this, &CTraceRouteDlg::OnResolveAddress);
    connect(start, &QPushButton::clicked, this, &CTraceRouteDlg::OnStart);
    connect(close, &QPushButton::clicked, this, &CTraceRouteDlg::reject);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("&Host Name or IP:"), m_pHostBox);
    auto *numbers = new QHBoxLayout;
    auto *timeOutForm = new QFormLayout;
    timeOutForm->addRow(QStringLiteral("&Timeout(ms):"), m_pTimeOutEdit);
    auto *hopsForm = new QFormLayout;
    hopsForm->addRow(QStringLiteral("&Maximum Hopcount:"), m_pMaxHopsEdit);
    numbers->addLayout(timeOutForm);
    numbers->addLayout(hopsForm);
    fields->addRow(numbers);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {help, addToMap, resolve, start, close})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_pList, 1);
    layout->addLayout(buttons);
    resize(470, 320);
}

CTraceRouteDlg::~CTraceRouteDlg()
{
    // Needed as well as the call in done(), because a dialog can be destroyed without having been
    // closed.
    QuitTrace();
}

// May run twice, from done() and then from the destructor: the second call finds no worker. A
// later OnStart() creates a new thread.
void CTraceRouteDlg::QuitTrace()
{
    if (m_pWorker) {
        m_pWorker->Quit();
        m_pWorker = nullptr;
    }
    // Reset here because a worker that has quit sends no OnTraceFinished() to do it.
    m_bRunning = false;
    m_runCursor.Show(false);
}

void CTraceRouteDlg::done(int result)
{
    // A closed dialog gets no more reports; the trace ends before its next echo.
    QuitTrace();
    CToolDialog::done(result);
}

bool CTraceRouteDlg::IsBusy() const
{
    // Name lookups of Resolve Adrress and Add to Map count as running too.
    return m_bRunning || GetPendingJobs() > 0;
}

// Accepts a null row, which topLevelItem() returns for an index past the end, so callers can pass
// its result straight on. When it returns false, record is left as it was.
bool CTraceRouteDlg::GetRowRecord(const QTreeWidgetItem *row, Platform::IcmpEchoReply &record)
{
    if (!row)
        return false;
    const QVariant data = row->data(0, RECORD_ROLE);
    if (!data.canConvert<Platform::IcmpEchoReply>())
        return false;
    record = data.value<Platform::IcmpEchoReply>();
    return true;
}

void CTraceRouteDlg::OnStart()
{
    // Start while a trace or its name lookup runs replaces it: the worker stops the old one
    // before its next step and reports only the new one.
    InitHostBox();
    if (!m_pWorker)
        m_pWorker = CTraceThread::Create(this, this);
    int timeOut = 0;
    int maxHops = 0;
    // Time-outs run from 0 to 2147483647 and hop counts from 1 to 250. A number outside its range,
    // or an empty host below, returns before anything is cleared, so a trace already running goes
    // on with its rows.
    if (!ReadNumber(m_pTimeOutEdit, 0, TIMEOUT_MAX, timeOut) ||
        !ReadNumber(m_pMaxHopsEdit, MAX_HOPS_MIN, MAX_HOPS_MAX, maxHops))
        return;
    // Stored before Trace() is called, because the worker asks for the time-out later through
    // OnTraceTimeout().
    m_nTimeOut = timeOut;
    m_nMaxHops = maxHops;
    const std::string host = m_pHostBox->currentText().toStdString();
    if (host.empty())
        return;
    m_bRunning = true;
    m_runCursor.Show(true);
    // Reports arrive on this same thread, so none can add a row between the clearing and Trace(),
    // which makes those of the old trace stale.
    m_pList->clear();
    m_pWorker->Trace(host, m_nMaxHops);
}

void CTraceRouteDlg::OnTraceTimeout(int &timeoutMs)
{
    // Writes straight into a variable of the waiting worker thread.
    timeoutMs = m_nTimeOut;
}

void CTraceRouteDlg::OnTraceStatus(int status, const char *text)
{
    // The words go to the last row, since a failed echo adds none of its own: if the third hop
    // times out after two rows, the second row shows it. With no rows yet the status is not shown.
    const int rows = m_pList->topLevelItemCount();
    if (rows > 0)
        m_pList->topLevelItem(rows - 1)->setText(COLUMN_STATUS, QString::fromLatin1(text));
}

void CTraceRouteDlg::OnTraceHop(const Platform::IcmpEchoReply &record, int ttl)
{
    auto *row = new QTreeWidgetItem(m_pList);
    // The row already belongs to the list and is counted, so the first one gets 1. This is a row
    // number, not the time-to-live: if hop 3 stayed silent, the answer to time-to-live 4 is
    // numbered 3.
    row->setText(COLUMN_HOP, QString::number(m_pList->topLevelItemCount()));
    row->setData(0, RECORD_ROLE, QVariant::fromValue(record));
    // These two replies come from the host itself or from a router on the way, so their time and
    // address describe the hop.
    if (record.status == Platform::IP_SUCCESS ||
        record.status == Platform::IP_TTL_EXPIRED_TRANSIT) {
        row->setText(COLUMN_AVG, QString::number(record.roundTripTime));
        row->setText(COLUMN_ADDRESS,
                     QString::fromStdString(CHostLookup::DottedText(record.address)));
    } else {
        // An error report (unreachable, ...) ends the trace: its words say why.
        char text[ICMP_STATUS_TEXT_SIZE];
        GetIcmpStatusText(static_cast<int>(record.status), text);
        row->setText(COLUMN_STATUS, QString::fromLatin1(text));
    }
}

void CTraceRouteDlg::OnTraceFinished()
{
    m_bRunning = false;
    m_runCursor.Show(false);
}

void CTraceRouteDlg::OnResolveAddress()
{
    if (IsBusy())
        return;
    // Row index and address are copied here because the job runs on the worker thread, where the
    // list must not be touched.
    std::vector<std::pair<int, uint32_t>> rows;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        Platform::IcmpEchoReply record;
        if (GetRowRecord(m_pList->topLevelItem(i), record))
            rows.emplace_back(i, record.address);
    }
    if (rows.empty())
        return;
    QueueJob([this, rows]() -> CToolWorker::Report {
        std::vector<std::string> names;
        // One entry is added for each row, even an empty one, so that names[i] stays the name for
        // rows[i].
        for (const auto &row : rows)
            names.push_back(CHostLookup::ReverseName(row.second));
        // This part runs back on the dialog's thread, where the list may be changed.
        return [this, rows, names] {
            for (size_t i = 0; i < rows.size(); ++i) {
                // The rows may have been cleared meanwhile: only the same record gets a name.
                QTreeWidgetItem *item = m_pList->topLevelItem(rows[i].first);
                // An index past the end gives a null item and GetRowRecord() then returns false; a
                // new trace may also have put another address in the same row.
                Platform::IcmpEchoReply record;
                if (names[i].empty() || !GetRowRecord(item, record) ||
                    record.address != rows[i].second)
                    continue;
                item->setText(COLUMN_HOST, QString::fromStdString(names[i]));
            }
        };
    });
}

void CTraceRouteDlg::OnAddToMap()
{
    if (IsBusy() || m_pList->topLevelItemCount() == 0)
        return;
    struct CHop
    {
        std::string m_strAddress;
        std::string m_strHostName;
        uint32_t m_dwAddress;
    };
    std::vector<CHop> hops;
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_pList->topLevelItem(i);
        Platform::IcmpEchoReply record;
        if (!GetRowRecord(item, record))
            continue;
        // The address text is empty for a row that holds an error report; the binary address is
        // there for every record.
        hops.push_back({item->text(COLUMN_ADDRESS).toStdString(),
                        item->text(COLUMN_HOST).toStdString(), record.address});
    }
    if (hops.empty())
        return;
    // The job fills in the names in its own copy of hops, hence mutable; the report then takes a
    // copy of the finished list.
    QueueJob([this, hops]() mutable -> CToolWorker::Report {
        // Every hop gets a name: a device without one could not be told apart on the map.
        for (CHop &hop : hops) {
            if (!hop.m_strHostName.empty())
                continue;
            // The name is chosen in order: the one already in the row, the reverse lookup, the
            // address text of the row, and last the dotted form of the binary address.
            hop.m_strHostName = CHostLookup::ReverseName(hop.m_dwAddress);
            if (hop.m_strHostName.empty())
                hop.m_strHostName = hop.m_strAddress.empty()
                                        ? CHostLookup::DottedText(hop.m_dwAddress)
                                        : hop.m_strAddress;
        }
        return [this, hops] {
            for (const CHop &hop : hops) {
                CRefPtr<CDeviceItem> device = MakeRef<CDeviceItem>(m_strDefaultCommunity);
                device->m_strAddress = hop.m_strAddress;
                device->m_nType = DEVICE_ROUTER;
                device->m_strHostName = hop.m_strHostName;
                m_arrResult.push_back(std::move(device));
            }
            // Comes after the devices are stored, so the caller finds them once the dialog has
            // closed. QDialog::accept() goes through done(), which also quits the trace thread.
            accept();
        };
    });
}
