#pragma once

#include "discovery/MWPage.h"

class QRadioButton;

// Step 1: scan automatically, or make a blank map (Finish on this page).
class CMWPage1 : public CMWPage
{
    Q_OBJECT
public:
    explicit CMWPage1(QWidget *parent = nullptr);

    void initializePage() override;
    int nextId() const override;
    bool IsBlankMap() const;

private:
    QRadioButton *m_pAutoScan = nullptr;
    QRadioButton *m_pBlankMap = nullptr;
};
