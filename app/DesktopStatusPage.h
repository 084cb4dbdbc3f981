#pragma once

#include <QObject>

#include <map>
#include <memory>

class CKastrelView;
class CMapPublisher;
class CStatusBoard;
class CWebServer;

// The status page of the desktop program: while "WebPort" is set, every open map is shown on
// it live, as the headless monitor shows its maps. Read at start-up; lives on the
// user-interface thread.
class CDesktopStatusPage : public QObject
{
    Q_OBJECT
public:
    explicit CDesktopStatusPage(QObject *parent = nullptr);
    ~CDesktopStatusPage() override;

    // Starts serving when "WebPort" is not 0; false when it is 0 or the port cannot be had
    // (told on the log).
    bool Start();
    bool IsRunning() const { return m_pServer != nullptr; }
    int GetPort() const;
    // Shows the view's map from its first reading on, until the view goes.
    void Attach(CKastrelView *view);

private:
    void Publish(CKastrelView *view);

    std::unique_ptr<CStatusBoard> m_pBoard;
    std::unique_ptr<CWebServer> m_pServer;
    std::map<CKastrelView *, std::unique_ptr<CMapPublisher>> m_publishers;
};
