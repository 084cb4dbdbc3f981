#pragma once

#include "tools/ToolWorker.h"
#include "tools/WaitCursor.h"

#include <QDialog>

#include <functional>

class QLineEdit;

// What the network tool dialogs share: a worker for their network waits, the hourglass while
// answers are outstanding, the help topic on the Help button and F1, the checked number
// fields and the message box. Lives on the user-interface thread.
class CToolDialog : public QDialog
{
    Q_OBJECT
public:
    CToolDialog(int helpTopic, QWidget *parent);
    // Stops the worker: a wait that still runs ends on the worker without reporting.
    ~CToolDialog() override;

    int GetHelpTopic() const { return m_nHelpTopic; }
    // Jobs queued and not yet answered.
    int GetPendingJobs() const { return m_nPending; }

    // The help program with a topic; unset, Help does nothing.
    std::function<void(int topic)> m_fnHelp;
    // Test seam for every message box of the dialog; unset, a message box shows the text.
    std::function<void(const QString &text)> m_fnMessage;

public slots:
    void OnHelp();

protected:
    // Runs work on the worker and its report here, in the order queued; the hourglass shows
    // until every queued job has answered.
    void QueueJob(CToolWorker::Job job);
    void ShowMessage(const QString &text);
    // The field's number when it is an integer within the range; else the standard range
    // message, the field selected, and 0.
    int ReadNumber(QLineEdit *edit, qint64 minimum, qint64 maximum, int &value);
    // A number field preset with value.
    QLineEdit *CreateNumberEdit(int value, const char *name);

private:
    CToolWorker *m_pWorker = nullptr;
    CWaitCursor m_waitCursor;
    int m_nHelpTopic;
    int m_nPending = 0;
};
