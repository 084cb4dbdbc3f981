/*
 * Offers two radio buttons and lets the blank-map one alone decide both where the wizard goes next
 * and whether this page is a final one.
 */
#include "discovery/MWPage1.h"

#include "discovery/MapWizardSheet.h"

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

CMWPage1::CMWPage1(QWidget *parent)
    : CMWPage(QStringLiteral("Create a network map"), parent)
{
    auto *text = new QLabel(
        QStringLiteral("This wizard will help you to create a network map.  You can use one of "
                       "the automatic methods to create a network map, or create a blank map and "
                       "add devices manually. "),
        this);
    text->setWordWrap(true);
    m_pAutoScan = new QRadioButton(QStringLiteral("Auto &Scan"), this);
    m_pAutoScan->setObjectName("autoScan");
    m_pBlankMap = new QRadioButton(QStringLiteral("&Blank Map"), this);
    m_pBlankMap->setObjectName("blankMap");
    Content()->addWidget(text);
    Content()->addSpacing(12);
    Content()->addWidget(m_pAutoScan);
    Content()->addWidget(m_pBlankMap);
    Content()->addStretch(1);
    // Next or Finish, as the choice says: a final page makes the wizard lay out its buttons
    // again.
    connect(m_pBlankMap, &QRadioButton::toggled, this, [this](bool on) { setFinalPage(on); });
}

void CMWPage1::initializePage()
{
    // QWizard runs this on entering the page forwards, not on coming back to it. The two buttons
    // share a parent and exclude each other, so checking this one also clears the blank-map choice
    // and, through toggled, the final-page flag.
    m_pAutoScan->setChecked(true);
}

bool CMWPage1::IsBlankMap() const
{
    return m_pBlankMap->isChecked();
}

int CMWPage1::nextId() const
{
    // -1 tells QWizard that no page follows.
    return IsBlankMap() ? -1 : CMapWizardSheet::PAGE_METHODS;
}
