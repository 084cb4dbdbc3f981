#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class CHeadlessMap;
class CSpeechAnnouncer;
class CStatusBoard;
class CTerminationWatcher;
class CWebServer;

// The command line of the monitor without a display:
//   Kastrel --headless [--speak] [--log-checks] [--web-port N] [--web-address A] MAP.ksm ...
struct CHeadlessOptions
{
    QStringList maps;
    bool bSpeak = false;
    bool bLogChecks = false;
    int nWebPort = -1; // -1: from the settings
    std::string strWebAddress;
    // Empty when the command line is good.
    QString strError;

    static CHeadlessOptions Parse(const QStringList &arguments);
    static bool IsHeadless(int argc, char **argv);
};

// The monitor without a display: every map named on the command line is monitored with the
// desktop program's settings, its history rows written and its notices sent, the status
// page served, until SIGTERM or SIGINT. Then monitoring stops, the results still out are
// taken over (within a deadline), the history is closed and the event loop ends with 0.
// Maps are never written. Lives on the user-interface thread.
class CHeadlessMonitor : public QObject
{
    Q_OBJECT
public:
    // Longest wait for results still out when told to end.
    static constexpr int STOP_DEADLINE_MS = 1500;

    explicit CHeadlessMonitor(CHeadlessOptions options, QObject *parent = nullptr);
    ~CHeadlessMonitor() override;

    // Opens the maps and starts; false (told on the journal) when no map can be monitored.
    bool Start();
    // Ends as a SIGTERM does.
    void Stop();
    int GetWebPort() const;

signals:
    void Stopped();

private:
    void StartWebServer();
    void FinishWhenReady();
    void Finish();

    CHeadlessOptions m_options;
    std::unique_ptr<CStatusBoard> m_pBoard;
    std::unique_ptr<CWebServer> m_pServer;
    std::unique_ptr<CSpeechAnnouncer> m_pSpeech;
    std::vector<std::unique_ptr<CHeadlessMap>> m_maps;
    CTerminationWatcher *m_pTermination = nullptr;
    QTimer m_deadline;
    bool m_bStopping = false;
    bool m_bFinished = false;
};

// main() of the headless monitor.
int RunHeadless(int argc, char **argv);
