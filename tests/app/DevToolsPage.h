#pragma once

#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QWebSocket;

// Debian's chromium without a display, driven over its DevTools protocol: one page, scripts
// evaluated in it, navigation and screenshots. The browser has a profile folder of its own
// and is ended by the destructor. Lives on the thread that made it, whose network namespace
// the browser shares.
class CDevToolsPage
{
public:
    static constexpr const char *BROWSER = "/usr/bin/chromium";

    CDevToolsPage();
    ~CDevToolsPage();

    // Starts the browser on about:blank and connects to its page; false with error.
    bool Start(QString *error);
    // Loads url and waits for its load event.
    bool Navigate(const QString &url, QString *error);
    // The value of a script expression (promises awaited); undefined on an exception or
    // when no answer comes within timeoutMs.
    QJsonValue Evaluate(const QString &expression, int timeoutMs = 10000, QString *error = nullptr);
    // Waits until the expression is true.
    bool WaitFor(const QString &expression, int timeoutMs, QString *error = nullptr);
    // A PNG of the page as shown.
    QByteArray Screenshot();
    // Sets the size of the page's window (CSS pixels).
    bool SetViewport(int width, int height);

private:
    QJsonValue Call(const QString &method, const QJsonObject &params, int timeoutMs,
                    QString *error);

    QTemporaryDir m_profile;
    QProcess m_browser;
    std::unique_ptr<QWebSocket> m_pSocket;
    int m_nNextId = 1;
};
