#pragma once

#include "discovery/MWPage.h"

class QLineEdit;

// Step 4: the hosts file to import; found by itself where the system keeps it.
class CMWPage6 : public CMWPage
{
    Q_OBJECT
public:
    explicit CMWPage6(QWidget *parent = nullptr);

    void initializePage() override;
    bool validatePage() override;
    bool OnWizardBack() override;
    int nextId() const override;

    // $ETC/hosts when ETC is set and that opens, else /etc/hosts when it opens, else "".
    static QString FindHostsFile();

private:
    void Browse();
    QLineEdit *m_pPath = nullptr;
};
