#include "devicesettings/ItemPropertyPage.h"

#include "devicesettings/ItemPropertySheet.h"

#include <QKeyEvent>

CItemPropertyPage::CItemPropertyPage(CItemPropertySheet *sheet)
    : QWidget(nullptr)
    , m_pSheet(sheet)
{}

void CItemPropertyPage::EnsureFilled()
{
    if (m_bFilled)
        return;
    m_bFilled = true;
    OnFill();
}

void CItemPropertyPage::SetModified()
{
    m_pSheet->SetModified();
}

void CItemPropertyPage::StartHelp()
{
    if (m_pSheet->Hooks().fnHelp)
        m_pSheet->Hooks().fnHelp(HelpTopic());
}

void CItemPropertyPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        StartHelp();
        return;
    }
    QWidget::keyPressEvent(event);
}
