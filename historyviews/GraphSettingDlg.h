#pragma once

#include "platform/Prompts.h"

#include <QDialog>
#include <QString>

#include <ctime>
#include <functional>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QTimeEdit;

// The Graph Setting dialog: the time range and the value range of one history item, or both
// automatic. The graph panel copies its ranges in, runs it, and after OK takes them back and
// saves them in the database. User-interface thread.
class CGraphSettingDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int HELP_TOPIC = 5;
    static constexpr const char *END_MESSAGE = "The end date should be the latter date";
    static constexpr const char *MAXIMUM_MESSAGE = "The maximun should be greater than the minimum";

    explicit CGraphSettingDlg(QWidget *parent = nullptr);

    // Fills the fields from the handed-in values; call before exec.
    void SetValues(std::time_t start, std::time_t end, float minimum, float maximum, int automatic);

    // The fields' texts and dates, checked as OK checks them. The message when refused, else
    // an empty text with the values filled in.
    QString CheckFields(std::time_t *start, std::time_t *end, float *minimum, float *maximum) const;

    // Help and the refusal messages; null: message boxes without help. Not owned.
    void SetPrompts(IPrompts *prompts) { m_pPrompts = prompts; }

    QDateEdit *GetStartDate() const { return m_pStartDate; }
    QDateEdit *GetEndDate() const { return m_pEndDate; }
    QTimeEdit *GetStartTime() const { return m_pStartTime; }
    QTimeEdit *GetEndTime() const { return m_pEndTime; }
    QLineEdit *GetMaximumEdit() const { return m_pMaximum; }
    QLineEdit *GetMinimumEdit() const { return m_pMinimum; }
    QCheckBox *GetAutoCheck() const { return m_pAuto; }

    // The values handed in, and after OK the values handed out.
    std::time_t m_timeStart = 0;
    std::time_t m_timeEnd = 0;
    float m_fMinimum = 0.0f;
    float m_fMaximum = 1.0f;
    int m_bAutomatic = 0;

public slots:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void EnableFields();
    void StartHelp();

    QDateEdit *m_pEndDate = nullptr;
    QDateEdit *m_pStartDate = nullptr;
    QTimeEdit *m_pEndTime = nullptr;
    QTimeEdit *m_pStartTime = nullptr;
    QLineEdit *m_pMaximum = nullptr;
    QLineEdit *m_pMinimum = nullptr;
    QCheckBox *m_pAuto = nullptr;
    IPrompts *m_pPrompts = nullptr;
};
