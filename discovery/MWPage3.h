#pragma once

#include "discovery/MWPage.h"

class QLineEdit;

constexpr const char *RANGE_ORDER_ERROR = "Beginning Address must be less that the Ending Address!";
constexpr const char *RANGE_ORDER_ERROR_TITLE = "ERROR!";
constexpr int RANGE_PAGE_TIMEOUT = 100;

// Step 3: the range of the ICMP sweep and the probe time-out. Remembers the range in the
// settings "SCANS1", "SCANS2" and "SCANE2": read when the page is first shown, written when
// it goes (only if it was shown).
class CMWPage3 : public CMWPage
{
    Q_OBJECT
public:
    explicit CMWPage3(QWidget *parent = nullptr);
    ~CMWPage3() override;

    void initializePage() override;
    bool validatePage() override;
    int nextId() const override;
    // Back checks the fields as Next does, so what is kept was checked.
    bool OnWizardBack() override;

    // Field ids from left to right: start 1017, 1016, 1015, 1013; end 1035, 1012; time-out 1010.
    QLineEdit *Field(int id) const;

private:
    // The field's number within min..max; otherwise the standard range message and false.
    bool ReadField(QLineEdit *field, qint64 max, qint64 &value);
    void StoreSettings();

    QLineEdit *m_pStart[4] = {};
    QLineEdit *m_pEnd3 = nullptr;
    QLineEdit *m_pEnd4 = nullptr;
    QLineEdit *m_pTimeOut = nullptr;
    bool m_bCreated = false;
};
