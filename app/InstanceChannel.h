#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// The channel between instances of the program of one user: the first instance listens on
// a local socket; a later start that names a map hands the map to it and ends, so that one
// map is not monitored by two programs. Lives on the user-interface thread.
class CInstanceChannel : public QObject
{
    Q_OBJECT
public:
    explicit CInstanceChannel(QObject *parent = nullptr);
    ~CInstanceChannel() override;

    // The socket: "kastrel.socket" in $XDG_RUNTIME_DIR, else a name of the user's own in the
    // temporary folder.
    static QString ServerName();
    // Hands the map at path to the running instance; true when it took the map. Waits at
    // most timeoutMs for that instance: a local socket, no network.
    static bool HandOver(const QString &path, int timeoutMs = HAND_OVER_TIMEOUT_MS);
    // Listens for later starts; false when another instance listens already or the socket
    // cannot be made (the program then runs on its own).
    bool Listen();

    static constexpr int HAND_OVER_TIMEOUT_MS = 3000;
    // A path longer than this is not a map path.
    static constexpr int HAND_OVER_MAX_BYTES = 64 * 1024;

signals:
    // A later start handed this map (an absolute path) over.
    void MapHandedOver(const QString &path);

private:
    void OnNewConnection();

    QLocalServer *m_pServer = nullptr;
};
