#pragma once

#include "platform/Icmp.h"
#include "platform/RefObject.h"
#include "tools/ToolDialog.h"
#include "tools/TraceThread.h"
#include "tools/WaitCursor.h"

#include <cstdint>
#include <string>
#include <vector>

class CDeviceItem;
class CResultListMenu;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Trace Route": lists the routers between this computer and a host, one row per hop that
// answered, looks up their names and hands them to the map as Router devices. The trace runs
// on a CTraceThread, name lookups on the dialog's worker. Lives on the user-interface thread.
class CTraceRouteDlg : public CToolDialog, private ITraceTarget
{
    Q_OBJECT
public:
    static constexpr int TRACE_HELP_TOPIC = 2;
    static constexpr int MAX_HOPS_MIN = 1;
    static constexpr int MAX_HOPS_MAX = 250;
    static constexpr qint64 TIMEOUT_MAX = 2147483647;
    enum Column { COLUMN_HOP, COLUMN_AVG, COLUMN_HOST, COLUMN_ADDRESS, COLUMN_STATUS };

    explicit CTraceRouteDlg(QWidget *parent = nullptr);
    // Quits the trace: it ends before its next echo without reporting.
    ~CTraceRouteDlg() override;

    // Before the dialog opens: the hosts offered in the host box, the first one selected.
    std::vector<std::string> m_arrHostList;
    // The SNMP community the new devices start with.
    std::string m_strDefaultCommunity;
    // After "Add to Map": the new Router devices in hop order.
    std::vector<CRefPtr<CDeviceItem>> m_arrResult;

    QComboBox *GetHostBox() const { return m_pHostBox; }
    QTreeWidget *GetHopList() const { return m_pList; }
    CResultListMenu *GetListMenu() const { return m_pListMenu; }
    QLineEdit *GetTimeOutEdit() const { return m_pTimeOutEdit; }
    QLineEdit *GetMaxHopsEdit() const { return m_pMaxHopsEdit; }
    bool IsRunning() const { return m_bRunning; }
    // The echo reply record a row owns; false for a row without one.
    static bool GetRowRecord(const QTreeWidgetItem *row, Platform::IcmpEchoReply &record);

public slots:
    void OnStart();
    void OnResolveAddress();
    void OnAddToMap();
    void done(int result) override;

private:
    bool IsBusy() const;
    void QuitTrace();

    // ITraceTarget
    void OnTraceTimeout(int &timeoutMs) override;
    void OnTraceStatus(int status, const char *text) override;
    void OnTraceHop(const Platform::IcmpEchoReply &record, int ttl) override;
    void OnTraceFinished() override;

    QComboBox *m_pHostBox = nullptr;
    QTreeWidget *m_pList = nullptr;
    CResultListMenu *m_pListMenu = nullptr;
    QLineEdit *m_pTimeOutEdit = nullptr;
    QLineEdit *m_pMaxHopsEdit = nullptr;
    CWaitCursor m_runCursor;

    int m_nMaxHops = TRACE_DEFAULT_MAX_HOPS;
    int m_nTimeOut = 0;
    bool m_bRunning = false;
    std::shared_ptr<CTraceThread> m_pWorker;
};
