#pragma once

#include "InterfaceIconList.h"
#include "InterfaceItem.h"
#include "prompts/DialogPrompts.h"
#include "snmp/SnmpSecurity.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CHostDlg;
class CInterfaceWorker;
class COptionsDlg;
class QAction;
class QMenuBar;

// The viewer's main window: the panel of one icon per interface of the agent, its ifTable
// loaded once and one interface's statuses polled per period in turn. Lives on the
// user-interface thread; every request runs on the window's worker, so the window stays
// painted and can be closed while the agent takes its time, and an agent that stops
// answering leaves the last values shown.
class CInterfaceViewerDlg : public QDialog, public IInterfaceIconSource
{
    Q_OBJECT
public:
    // Menu 129's commands.
    static constexpr int ID_FILE_NEW = 57600;
    static constexpr int ID_APP_EXIT = 57665;
    static constexpr int ID_MIB_BROWSER = 32776;
    static constexpr int ID_PROGRAM_OPTIONS = 32771;
    static constexpr int ID_APP_ABOUT = 57664;
    static constexpr int ID_HELP = 32772;
    static constexpr int HELP_TOPIC = 2;
    static constexpr const char *CAPTION = "SNMP Interface";
    static constexpr const char *INIT_FAILED = "Community or Address is not right";

    CInterfaceViewerDlg(std::string host, std::string community, int timeout,
                        std::string programDir, QWidget *parent = nullptr);
    ~CInterfaceViewerDlg() override;

    // The messages and help of the window and its dialogs; null: message boxes and the help
    // program beside the viewer. Not owned.
    IPrompts *m_pPrompts = nullptr;
    // Test seams; unset, the modal dialogs.
    std::function<int(CHostDlg &dialog)> m_fnRunHostDialog;
    std::function<int(COptionsDlg &dialog)> m_fnRunOptions;
    // Opens the MIB browser for the agent and returns its window (the library's browser
    // unless replaced); unset, the command is disabled. The window tells its closing through
    // OnMibBrowserClosed().
    std::function<QWidget *(CInterfaceViewerDlg *owner)> m_fnMibBrowser;

    QAction *GetCommand(int id) const;
    const std::vector<CInterfaceItem> &GetInterfaces() const { return m_arrInterfaces; }
    CInterfaceIconList *GetIconList() const { return m_pIconList; }
    const std::string &GetHost() const { return m_strHost; }
    const std::string &GetCommunity() const { return m_strCommunity; }
    const CSnmpSecurity &GetSecurity() const { return m_security; }
    int GetTimeout() const { return m_nTimeout; }
    const std::string &GetProgramDirectory() const { return m_strProgramDir; }
    int IsMonitoring() const { return m_bMonitor; }
    int GetPeriod() const { return m_nPeriod; }
    int GetPollPosition() const { return m_nPollPosition; }
    // Loads and session changes queued and not yet answered.
    int IsBusy() const { return m_nBusy; }
    // Loads finished since the window opened.
    int GetLoadCount() const { return m_nLoads; }

    // IInterfaceIconSource: what the icon list asks while it paints.
    int GetInterfaceCount() const override;
    QString GetInterfaceLabel(int position) const override;
    QIcon GetInterfaceIcon(int position) const override;
    QColor GetInterfaceColour(int position) const override;

    void OnNewHost();
    void OnOptions();
    void OnMibBrowser();
    void OnMibBrowserClosed();
    void OnAbout();
    void OnHelp();
    void OnInterfaceData(int position);
    // Timer 1: the statuses of the interface at the round-robin position.
    void PollNext();
    // Timer 2, and after New Host: reads the table again.
    void LoadTable();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;
    void showEvent(QShowEvent *event) override;

private:
    IPrompts &Prompts() { return m_pPrompts ? *m_pPrompts : m_dialogPrompts; }
    void BuildMenus();
    void SetCaption();
    void StartPollTimer();
    void Busy(int delta);
    void Message(const QString &text);
    void SaveSettings();

    std::string m_strHost;
    std::string m_strCommunity;
    // The agent's version and v3 user; version 1 unless the host dialog set another.
    CSnmpSecurity m_security;
    int m_nTimeout;
    std::string m_strProgramDir;
    // The prompts when none are handed in: message boxes and the help program beside the
    // viewer.
    CDialogPrompts m_dialogPrompts;
    std::shared_ptr<CInterfaceWorker> m_pWorker;
    std::vector<CInterfaceItem> m_arrInterfaces;
    // Counts the loads, so a poll answer for an interface of an earlier table is dropped.
    int m_nGeneration = 0;
    int m_bMonitor = 1;
    int m_nPeriod = 5;
    int m_nPollPosition = 0;
    int m_bPollOutstanding = 0;
    int m_nBusy = 0;
    int m_nLoads = 0;
    int m_bShown = 0;
    int m_bClosed = 0;
    QPointer<QWidget> m_pMibBrowser;

public:
    QWidget *GetMibBrowser() const { return m_pMibBrowser; }

private:
    QTimer m_pollTimer;
    QMenuBar *m_pMenuBar = nullptr;
    CInterfaceIconList *m_pIconList = nullptr;
    std::vector<std::pair<int, QAction *>> m_commands;
};
