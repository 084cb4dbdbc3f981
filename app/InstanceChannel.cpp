#include "app/InstanceChannel.h"

#include "app/AppLog.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

// Wire form, one exchange per connection:
//   start -> running   the map's absolute path, UTF-8, then "\n"
//   running -> start   "ok\n" once the map is taken

namespace {

constexpr char HAND_OVER_ANSWER[] = "ok\n";
// How long a probe waits to learn whether a socket left behind still has a listener.
constexpr int PROBE_TIMEOUT_MS = 500;

} // namespace

CInstanceChannel::CInstanceChannel(QObject *parent)
    : QObject(parent)
{}

CInstanceChannel::~CInstanceChannel() = default;

QString CInstanceChannel::ServerName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(QStringLiteral("kastrel.socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("kastrel-%1.socket").arg(::getuid()));
}

bool CInstanceChannel::HandOver(const QString &path, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(path.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < 16) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        answer += socket.readAll();
    }
    return answer == HAND_OVER_ANSWER;
}

bool CInstanceChannel::Listen()
{
    if (m_pServer)
        return true;
    const QString name = ServerName();
    auto *server = new QLocalServer(this);
    // Only this user may hand maps over.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(PROBE_TIMEOUT_MS)) {
            qCInfo(lcApp, "another instance listens on %s", qPrintable(name));
            delete server;
            return false;
        }
        // Left behind by an instance that ended without closing it.
        QLocalServer::removeServer(name);
        if (!server->listen(name)) {
            qCWarning(lcApp, "cannot listen on %s: %s", qPrintable(name),
                      qPrintable(server->errorString()));
            delete server;
            return false;
        }
    }
    m_pServer = server;
    connect(m_pServer, &QLocalServer::newConnection, this, &CInstanceChannel::OnNewConnection);
    return true;
}

void CInstanceChannel::OnNewConnection()
{
    while (QLocalSocket *socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > HAND_OVER_MAX_BYTES) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            QByteArray line = socket->readLine(HAND_OVER_MAX_BYTES);
            line.chop(1);
            const QString path = QString::fromUtf8(line);
            if (!QDir::isAbsolutePath(path)) {
                socket->abort();
                return;
            }
            qCInfo(lcApp, "map handed over: %s", qPrintable(path));
            // The answer goes first: opening may show a message box.
            socket->write(HAND_OVER_ANSWER);
            socket->flush();
            socket->disconnectFromServer();
            emit MapHandedOver(path);
        });
    }
}
