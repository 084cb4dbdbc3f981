#pragma once

#include "history/DeviceAlerts.h"
#include "platform/Prompts.h"

#include <QDialog>

#include <functional>

#include <string>

class CAlertSettingsBox;
class ISpeechControl;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;

// The Program Options dialog: start-up map, poll frequency, default time-out and community,
// the mail settings, and the speech voice with speed and pitch, which apply to the engine at
// once (also when the dialog is cancelled). Lives on the user-interface thread.
class CProgramOptionsDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int POLL_FREQUENCY_MIN = 1;
    static constexpr int POLL_FREQUENCY_MAX = 6000;
    static constexpr int TIMEOUT_MIN = 1;
    static constexpr int TIMEOUT_MAX = 100000000;
    static constexpr int HELP_TOPIC = 3;

    // speech may be null: the voice box stays empty and Test does nothing.
    // prompts: help and the refusal messages; null: message boxes, the Help button disabled.
    explicit CProgramOptionsDlg(ISpeechControl *speech, QWidget *parent = nullptr,
                                IPrompts *prompts = nullptr);

    // The Program Options command: fills the mail fields from the settings, runs the dialog
    // and stores on OK. Returns the dialog's result.
    static int RunProgramOptions(ISpeechControl *speech, QWidget *parent,
                                 IPrompts *prompts = nullptr);

    // Writes "PollOpt", "PollAll", "ParentMute", "ResumeMonitor", "WebPort" and "WebAddress"
    // (when changed), "TimeOut", "PRECOMMU" and the three mail settings from the members.
    void StoreSettings() const;

    // Validates the fields into the members; refuses (message, field focused) like the
    // standard dialog validation.
    void accept() override;

    int m_bNoMapAtStartUp = 0;
    std::string m_strDefaultCommunity;
    int m_nPollFrequency = 60;
    // "PollAll": every device of a map is checked once each poll period.
    int m_bPollAll = 0;
    // "ParentMute": notices of devices behind a down parent are muted.
    int m_bParentMute = 0;
    // "EchoCount", "LossLimit", ... beside "PollAll"; 0 everywhere is the original behaviour.
    CAlertSettings m_alerts;
    // "ResumeMonitor": a map monitored when it was closed is monitored again when opened.
    int m_bResumeMonitor = 1;
    int m_nDefaultTimeOut = 200;
    std::string m_strTestText;
    std::string m_strMailServer;
    std::string m_strMailTo;
    std::string m_strMailFrom;
    // "WebPort" (0: no status page) and "WebAddress" of the status page.
    int m_nWebPort = 0;
    std::string m_strWebAddress = "127.0.0.1";

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Shows the validation message; tests replace it to see the text without a modal box.
    virtual void ReportInvalidField(const QString &message);

private:
    void OnInitDialog();
    void SetUpTrackbars();
    void OnVoiceChanged(int index);
    void OnTest();
    // Reads the controls into the members; 0 (after the message) when a number is refused.
    int ReadControls();
    void WriteControls();
    int ReadNumber(QLineEdit *edit, int minimum, int maximum, int &value);

    ISpeechControl *m_pSpeech = nullptr;
    IPrompts *m_pPrompts = nullptr;
    bool m_bInitialised = false;

    QComboBox *m_pVoice = nullptr;
    QCheckBox *m_pNoMap = nullptr;
    QLineEdit *m_pCommunity = nullptr;
    QLineEdit *m_pPollFrequency = nullptr;
    QCheckBox *m_pPollAll = nullptr;
    QCheckBox *m_pParentMute = nullptr;
    CAlertSettingsBox *m_pAlerts = nullptr;
    QCheckBox *m_pResumeMonitor = nullptr;
    QLineEdit *m_pTimeOut = nullptr;
    QLineEdit *m_pTestText = nullptr;
    QLineEdit *m_pMailServer = nullptr;
    QLineEdit *m_pMailTo = nullptr;
    QLineEdit *m_pMailFrom = nullptr;
    QLineEdit *m_pWebPort = nullptr;
    QLineEdit *m_pWebAddress = nullptr;
    QLineEdit *m_pWebToken = nullptr;
    QSlider *m_pSpeed = nullptr;
    QSlider *m_pPitch = nullptr;
};
