#pragma once

#include "tools/ToolDialog.h"

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CResultListMenu;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// "Ping": sends a number of echoes to one host, one at Start and one per delay, and lists a
// row per echo. Name lookups and echoes run on the dialog's worker; rows appear in the order
// of the echoes. Lives on the user-interface thread.
class CPingDlg : public CToolDialog
{
    Q_OBJECT
public:
    static constexpr int PING_HELP_TOPIC = 11;
    static constexpr int DEFAULT_COUNT = 3;
    static constexpr int DEFAULT_DELAY = 1;
    static constexpr int COUNT_MIN = 1;
    static constexpr int COUNT_MAX = 10;
    static constexpr qint64 TIMEOUT_MAX = 2147483647;
    // The timer counts milliseconds in an int.
    static constexpr qint64 DELAY_MAX = 2147483;
    enum Column { COLUMN_ADDRESS, COLUMN_HOST, COLUMN_TIME, COLUMN_STATUS };

    explicit CPingDlg(QWidget *parent = nullptr);

    // Before the dialog opens: the hosts offered in the host box, the first one selected.
    std::vector<std::string> m_arrHostList;

    QComboBox *GetHostBox() const { return m_pHostBox; }
    QTreeWidget *GetResultList() const { return m_pList; }
    CResultListMenu *GetListMenu() const { return m_pListMenu; }
    QLineEdit *GetTimeOutEdit() const { return m_pTimeOutEdit; }
    QLineEdit *GetDelayEdit() const { return m_pDelayEdit; }
    QLineEdit *GetCountEdit() const { return m_pCountEdit; }
    QPushButton *GetStartButton() const { return m_pStartButton; }
    bool IsRunning() const { return m_timer.isActive() || m_bTickWaiting; }
    int GetSent() const { return m_nSent; }

public slots:
    void OnStart();
    // Closing ends the run: answers still outstanding are dropped.
    void done(int result) override;

private:
    void OnResolved(int run, const std::string &typed, const std::string &hostText,
                    const std::string &addressText, uint32_t address, bool resolved);
    void SendOneEcho();
    void OnEcho(int run, int result, int responseTime);
    void OnTimer();
    // Ends the run before it: its echo still out gives up, its queued one is never sent.
    void NewRun();

    QComboBox *m_pHostBox = nullptr;
    QTreeWidget *m_pList = nullptr;
    CResultListMenu *m_pListMenu = nullptr;
    QLineEdit *m_pTimeOutEdit = nullptr;
    QLineEdit *m_pDelayEdit = nullptr;
    QLineEdit *m_pCountEdit = nullptr;
    QPushButton *m_pStartButton = nullptr;
    QTimer m_timer;

    int m_nTimeOut = 0;
    int m_nCount = DEFAULT_COUNT;
    int m_nDelay = DEFAULT_DELAY;
    std::string m_strHostText;
    uint32_t m_dwAddress = 0;
    std::string m_strAddressText;
    int m_nSent = 0;
    // Each Start begins a run; answers of an earlier run are dropped.
    int m_nRun = 0;
    // The run now going, as the worker's echoes read it to know they are still wanted.
    std::shared_ptr<std::atomic<int>> m_pLiveRun = std::make_shared<std::atomic<int>>(0);
    // One echo at a time: a tick that comes while one is out waits for its answer.
    bool m_bEchoOut = false;
    bool m_bTickWaiting = false;
};
