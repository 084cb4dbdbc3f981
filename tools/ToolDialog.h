#pragma once

#include "prompts/DialogPrompts.h"
#include "tools/ToolWorker.h"
#include "tools/WaitCursor.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLayout;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// What the network tool dialogs share: a worker for their network waits, the hourglass while
// answers are outstanding, the help topic on the Help button and F1, the checked number
// fields, the host box and result list, the Start / Close / Help column and the message box.
// Lives on the user-interface thread.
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

    // The help program and every message box of the dialog; null: the dialogs without help.
    // Not owned.
    IPrompts *m_pPrompts = nullptr;

    // Fills the host box (if the dialog has one) the first time, then runs the dialog.
    int exec() override;

public slots:
    void OnHelp();

protected:
    void showEvent(QShowEvent *event) override;
    // Runs work on the worker and its report here, in the order queued; the hourglass shows
    // until every queued job has answered.
    void QueueJob(CToolWorker::Job job);
    void ShowMessage(const QString &text);
    // The field's number when it is an integer within the range; else the standard range
    // message, the field selected, and 0.
    int ReadNumber(QLineEdit *edit, qint64 minimum, qint64 maximum, int &value);
    // A number field preset with value.
    QLineEdit *CreateNumberEdit(int value, const char *name);
    // The editable host box named "host"; the first time the dialog opens, it offers the
    // hosts (kept by the caller, filled in before the dialog opens), the first one selected.
    QComboBox *CreateHostBox(const std::vector<std::string> *hosts);
    // Fills the host box now, if it was not filled yet.
    void InitHostBox();
    // A list of result rows: no tree, whole rows selected, several at a time.
    QTreeWidget *CreateResultList(const char *name, const QStringList &headers);
    // "&Start" (the default button, returned for the caller to connect), "Close" and "Help"
    // stacked at the right of the fields, the output below them.
    QPushButton *LayOutWithButtonColumn(QLayout *fields, QWidget *output);

private:
    std::shared_ptr<CToolWorker> m_pWorker;
    CWaitCursor m_waitCursor;
    int m_nHelpTopic;
    int m_nPending = 0;
    QComboBox *m_pHostBox = nullptr;
    const std::vector<std::string> *m_pHosts = nullptr;
    bool m_bHostBoxFilled = false;
};
