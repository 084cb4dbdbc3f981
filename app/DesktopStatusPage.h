#pragma once

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CKastrelView;
class CMapPublisher;
class CStatusBoard;
class CWebServer;

// The status page of the desktop program: while "WebPort" is set, every open map is shown on
// it live, as the headless monitor shows its maps. The settings are read at start-up and again
// whenever Program Options is closed with OK (ApplySettings), so a new port or address takes
// effect at once. Lives on the user-interface thread.
class CDesktopStatusPage : public QObject
{
    Q_OBJECT
public:
    explicit CDesktopStatusPage(QObject *parent = nullptr);
    ~CDesktopStatusPage() override;

    // Serves on the port and address the settings name, stops for port 0; does nothing while
    // they are those already served. False when there is no page afterwards (port 0, or the
    // port cannot be had: told on the log).
    bool ApplySettings();
    bool IsRunning() const { return m_pServer != nullptr; }
    int GetPort() const;
    // Shows the view's map from its first reading on, until the view goes; a view attached
    // while there is no page is shown once there is one.
    void Attach(CKastrelView *view);

private:
    bool Start(int port, const std::string &address);
    void Stop();
    void Publish(CKastrelView *view);
    CMapPublisher *PublisherOf(CKastrelView *view) const;

    std::unique_ptr<CStatusBoard> m_pBoard;
    std::unique_ptr<CWebServer> m_pServer;
    // What is served now (port 0: nothing).
    int m_nPort = 0;
    std::string m_strAddress;
    // Every open map view, in the order they were opened, served or not.
    std::vector<QPointer<CKastrelView>> m_views;
    // The views whose maps have been read at least once: only those are drawn on the page.
    std::map<CKastrelView *, bool> m_read;
    std::map<CKastrelView *, std::unique_ptr<CMapPublisher>> m_publishers;
};
