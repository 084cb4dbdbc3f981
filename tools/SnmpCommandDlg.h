#pragma once

#include "prompts/DialogPrompts.h"
#include "snmp/SnmpSecurity.h"
#include "tools/SnmpCommFile.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class CResultListMenu;
class CSnmpCommandWorker;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// "SNMP Command": queries one agent by hand with a saved list of objects, by get, get-next or
// (in version 2c and 3) get-bulk. Commands are kept in snmpcomm.ini; each Execute appends the
// answers to the results, and in get-next mode each further Execute moves every column one
// step on, so repeated presses walk a table row by row; a get-bulk appends every object of
// the one reply. Lives on the user-interface thread; the requests run on the dialog's
// worker, with the hourglass shown until the last answer is in.
class CSnmpCommandDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int HELP_TOPIC = 4;
    static constexpr int DEFAULT_TIMEOUT = 200;
    static constexpr const char *INIT_FAILED = "Community or Address is not right";
    static constexpr int MODE_GET_NEXT = 0;
    static constexpr int MODE_GET = 1;
    static constexpr int MODE_GET_BULK = 2;
    static constexpr int DEFAULT_NON_REPEATERS = 0;
    static constexpr int DEFAULT_MAX_REPETITIONS = 10;

    // programDir: where snmpcomm.ini and mib.txt are, with its trailing '/'.
    explicit CSnmpCommandDlg(std::string programDir, QWidget *parent = nullptr);
    ~CSnmpCommandDlg() override;

    // Set by the creator before the dialog opens (the map view: the device's).
    void SetHost(const std::string &host);
    void SetCommunity(const std::string &community);
    // The version and credentials of the requests (the device's); version 1 until set. Get
    // Bulk is offered in version 2c and 3 only.
    void SetSecurity(const CSnmpSecurity &security);

    // The message boxes and the help program; null: the dialogs without help. Not owned.
    IPrompts *m_pPrompts = nullptr;

    QComboBox *GetCommandCombo() const { return m_pCommands; }
    QTreeWidget *GetObjectList() const { return m_pObjects; }
    QTreeWidget *GetResultList() const { return m_pResults; }
    CResultListMenu *GetResultMenu() const { return m_pResultMenu; }
    QWidget *GetMibBrowser() const { return m_pMibBrowser; }
    const std::string &GetCommandFilePath() const { return m_strCommandFile; }
    int GetMode() const { return m_nGetMode; }
    // 1 while an Execute waits for answers.
    int IsExecuting() const { return m_bExecuting; }

    void LoadCommands();
    void LoadCommand(const QString &name);
    void OnPickObject();
    void OnRemoveObject();
    void OnSave();
    void OnExecute();
    // A row the MIB browser handed over (its OK).
    void AddObject(const QString &name, const QString &objId);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;
    // Enter in the command box only ends the typing: a typed name is what Save saves under,
    // never a command to load over the rows the dialog shows.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Message(const QString &text);
    void AppendResult(const std::string &objId, const std::string &value);
    void SetExecuting(bool executing);
    // Checks the mode's button; a get-bulk without GetBulk to send falls back to get-next.
    void ApplyMode(int mode);

    std::string m_strProgramDir;
    std::string m_strCommandFile;
    int m_nGetMode = 0;
    // The mode of the command loaded or the button pressed last, before ApplyMode.
    int m_nChosenMode = 0;
    CSnmpSecurity m_security;
    int m_bExecuting = 0;
    std::shared_ptr<CSnmpCommandWorker> m_pWorker;
    QPointer<QWidget> m_pMibBrowser;

    QLineEdit *m_pHost;
    QLineEdit *m_pCommunity;
    QLineEdit *m_pTimeout;
    QRadioButton *m_pGet;
    QRadioButton *m_pGetNext;
    QRadioButton *m_pGetBulk;
    QLineEdit *m_pNonRepeaters;
    QLineEdit *m_pMaxRepetitions;
    QLabel *m_pVersion;
    QComboBox *m_pCommands;
    QTreeWidget *m_pObjects;
    QTreeWidget *m_pResults;
    QPushButton *m_pExecute;
    CResultListMenu *m_pResultMenu;
};
