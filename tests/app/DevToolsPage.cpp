/*
 * Runs a headless Chromium as a child process and controls one page through DevTools messages on a
 * WebSocket. Start has to succeed first: it launches the browser, learns the port from the profile
 * folder, asks the HTTP endpoint for the page's socket address and connects. After that, page
 * operations go through Call, which sends a numbered request and spins a local event loop until
 * the matching answer or a timeout. The waiting therefore looks synchronous to the caller while
 * other Qt events still run.
 */
#include "tests/app/DevToolsPage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <unistd.h>

namespace {

// GET of a small JSON document from the browser's own HTTP endpoint.
QByteArray HttpGet(int port, const QString &path)
{
    // Uses the blocking socket calls, so no event loop is needed here.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(3000))
        return {};
    socket.write("GET " + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // Ends when the peer closes the connection or 3 seconds pass without data.
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    answer += socket.readAll();
    // The body starts after the blank line: in "HTTP/1.1 200 OK\r\n\r\n[]" the separator is at 15
    // and the body at 19. The status code is not looked at, and an answer without a separator
    // counts as empty.
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

} // namespace

CDevToolsPage::CDevToolsPage() = default;

CDevToolsPage::~CDevToolsPage()
{
    if (m_pSocket)
        m_pSocket->close();
    m_pSocket.reset();
    // A polite end comes first, with 5 seconds to finish, then a kill. The browser must be gone
    // before its profile is removed.
    if (m_browser.state() != QProcess::NotRunning) {
        m_browser.terminate();
        if (!m_browser.waitForFinished(5000)) {
            m_browser.kill();
            m_browser.waitForFinished(5000);
        }
    }
    // The browser's helpers may still be closing their files in the profile.
    for (int attempt = 0; attempt < 50 && !QDir(m_profile.path()).removeRecursively(); ++attempt)
        QThread::msleep(100);
}

bool CDevToolsPage::Start(QString *error)
{
    QStringList arguments{
        QStringLiteral("--headless"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-quic"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-sync"),
        QStringLiteral("--user-data-dir=") + m_profile.path(),
        QStringLiteral("--remote-debugging-port=0"),
        QStringLiteral("--window-size=1280,900"),
    };
    // Chromium refuses to run as root with its sandbox on.
    if (geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    arguments << QStringLiteral("about:blank");
    // Merged so that the error texts below also hold what the browser wrote to stderr.
    m_browser.setProcessChannelMode(QProcess::MergedChannels);
    m_browser.start(QString::fromLatin1(BROWSER), arguments);
    if (!m_browser.waitForStarted(10000)) {
        *error = QStringLiteral("chromium does not start: ") + m_browser.errorString();
        return false;
    }
    // The browser writes its port and the browser target's path into the profile.
    const QString portFile = m_profile.filePath(QStringLiteral("DevToolsActivePort"));
    int port = 0;
    QElapsedTimer waited;
    waited.start();
    // Port 0 on the command line lets the browser choose a free one. The file may be missing or
    // still empty at first, and both leave port at 0 for another round. The first line holds the
    // number alone.
    while (waited.elapsed() < 30000 && port == 0) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly))
            port = file.readLine().trimmed().toInt();
        if (port == 0) {
            if (m_browser.state() == QProcess::NotRunning) {
                *error = QStringLiteral("chromium ended: ") + QString::fromLocal8Bit(m_browser.readAll());
                return false;
            }
            // Unlike a plain sleep, this handles events, through which QProcess notices that the
            // browser has ended.
            QTest::qWait(100);
        }
    }
    if (port == 0) {
        *error = QStringLiteral("chromium names no DevTools port: ") +
                 QString::fromLocal8Bit(m_browser.readAll());
        return false;
    }
    QString pageUrl;
    // Shares the 30 seconds with the search for the port: if that took 12, 18 remain here.
    while (waited.elapsed() < 30000 && pageUrl.isEmpty()) {
        const QJsonArray targets = QJsonDocument::fromJson(HttpGet(port, "/json/list")).array();
        for (const QJsonValue &target : targets) {
            // The first target of type page wins, and other kinds of target are passed over.
            if (target[QStringLiteral("type")].toString() == QLatin1String("page") &&
                pageUrl.isEmpty())
                pageUrl = target[QStringLiteral("webSocketDebuggerUrl")].toString();
        }
        if (pageUrl.isEmpty())
            QTest::qWait(100);
    }
    if (pageUrl.isEmpty()) {
        *error = QStringLiteral("chromium shows no page");
        return false;
    }
    m_pSocket = std::make_unique<QWebSocket>();
    QEventLoop loop;
    QObject::connect(m_pSocket.get(), &QWebSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(m_pSocket.get(), &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    m_pSocket->open(QUrl(pageUrl));
    loop.exec();
    // The loop ends on connection, on failure or after 10 seconds, so only the state tells which
    // it was.
    if (m_pSocket->state() != QAbstractSocket::ConnectedState) {
        *error = QStringLiteral("cannot reach the page's DevTools: ") + m_pSocket->errorString();
        return false;
    }
    Call(QStringLiteral("Page.enable"), {}, 10000, error);
    Call(QStringLiteral("Runtime.enable"), {}, 10000, error);
    return true;
}

// Returns the answer's result object, or Undefined on a protocol error, a timeout or before Start
// has made the socket. Success without data is an empty object, which differs from Undefined, and
// callers rely on that.
QJsonValue CDevToolsPage::Call(const QString &method, const QJsonObject &params, int timeoutMs,
                               QString *error)
{
    if (!m_pSocket)
        return QJsonValue::Undefined;
    const int id = m_nNextId++;
    QJsonObject message{{QStringLiteral("id"), id}, {QStringLiteral("method"), method}};
    if (!params.isEmpty())
        message[QStringLiteral("params")] = params;
    QJsonValue result = QJsonValue::Undefined;
    bool answered = false;
    QEventLoop loop;
    const auto connection = QObject::connect(
        m_pSocket.get(), &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
            const QJsonObject answer = QJsonDocument::fromJson(text.toUtf8()).object();
            // Events carry no id and read as 0 here. Since ids start at 1, they can never be taken
            // for an answer, nor can a late reply to an earlier call that timed out.
            if (answer[QStringLiteral("id")].toInt() != id)
                return;
            answered = true;
            if (answer.contains(QStringLiteral("error"))) {
                if (error)
                    *error = QString::fromUtf8(
                        QJsonDocument(answer[QStringLiteral("error")].toObject()).toJson());
            } else {
                result = answer[QStringLiteral("result")];
            }
            loop.quit();
        });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    m_pSocket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // Quitting a loop that is not yet running has no effect, so an answer already received must
    // skip exec.
    if (!answered)
        loop.exec();
    // The handler refers to locals of this call and must not outlive it.
    QObject::disconnect(connection);
    if (!answered && error)
        *error = method + QStringLiteral(": no answer");
    return result;
}

bool CDevToolsPage::Navigate(const QString &url, QString *error)
{
    // An accepted request is not yet a loaded page, hence the wait on readyState that follows.
    if (Call(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}}, 15000, error)
            .isUndefined())
        return false;
    return WaitFor(QStringLiteral("document.readyState === 'complete'"), 15000, error);
}

QJsonValue CDevToolsPage::Evaluate(const QString &expression, int timeoutMs, QString *error)
{
    // returnByValue delivers objects as JSON instead of remote handles, and awaitPromise answers
    // with what a promise resolves to.
    const QJsonValue result = Call(QStringLiteral("Runtime.evaluate"),
                                   {{QStringLiteral("expression"), expression},
                                    {QStringLiteral("returnByValue"), true},
                                    {QStringLiteral("awaitPromise"), true}},
                                   timeoutMs, error);
    if (!result.isObject())
        return QJsonValue::Undefined;
    // A script that throws still gets a regular result, so exceptions have to be looked for
    // separately from protocol errors.
    if (result.toObject().contains(QStringLiteral("exceptionDetails"))) {
        if (error)
            *error = QString::fromUtf8(QJsonDocument(result.toObject()).toJson());
        return QJsonValue::Undefined;
    }
    // The value sits one level down: 1+1 answers {"result":{"type":"number","value":2}}. A script
    // value of undefined has no "value" member and comes back as Undefined.
    const QJsonObject value = result[QStringLiteral("result")].toObject();
    return value.contains(QStringLiteral("value")) ? value[QStringLiteral("value")]
                                                   : QJsonValue(QJsonValue::Undefined);
}

// Polls about every 50 ms. A failed or throwing evaluation counts as not yet true, so error may
// hold text from an earlier try even when this returns true. The limit is tested only between
// tries, and one try may itself take up to 5 seconds.
bool CDevToolsPage::WaitFor(const QString &expression, int timeoutMs, QString *error)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        // toBool is false for anything but a JSON boolean, so the double negation is needed for
        // truthy strings, numbers or objects.
        if (Evaluate(QStringLiteral("!!(") + expression + QLatin1Char(')'), 5000, error).toBool())
            return true;
        QTest::qWait(50);
    }
    if (error)
        *error = QStringLiteral("not true in time: ") + expression;
    return false;
}

bool CDevToolsPage::SetViewport(int width, int height)
{
    // With a scale factor of 1, one CSS pixel is one pixel in a screenshot.
    return !Call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                 {{QStringLiteral("width"), width},
                  {QStringLiteral("height"), height},
                  {QStringLiteral("deviceScaleFactor"), 1},
                  {QStringLiteral("mobile"), false}},
                 10000, nullptr)
                .isUndefined();
}

QByteArray CDevToolsPage::Screenshot()
{
    const QJsonValue result = Call(QStringLiteral("Page.captureScreenshot"),
                                   {{QStringLiteral("format"), QStringLiteral("png")},
                                    {QStringLiteral("captureBeyondViewport"), true}},
                                   20000, nullptr);
    // A failed call has no "data" member and ends up as an empty array.
    return QByteArray::fromBase64(result[QStringLiteral("data")].toString().toLatin1());
}
