#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a signal on the user-interface thread: the handler only
// writes a byte into a socket pair, which the event loop watches. One per process.
class CTerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit CTerminationWatcher(QObject *parent = nullptr);
    ~CTerminationWatcher() override;
    bool IsInstalled() const { return m_pNotifier != nullptr; }

signals:
    void Terminate(int signalNumber);

private:
    QSocketNotifier *m_pNotifier = nullptr;
};
