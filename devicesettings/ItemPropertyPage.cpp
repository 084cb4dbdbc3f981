#include "devicesettings/ItemPropertyPage.h"

#include "devicesettings/ItemPropertySheet.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QRadioButton>

#include <utility>

// No parent yet: adding the page to the tab widget gives it one.
CItemPropertyPage::CItemPropertyPage(CItemPropertySheet *sheet)
    : QWidget(nullptr)
    , m_pSheet(sheet)
{}

void CItemPropertyPage::EnsureFilled()
{
    if (m_bFilled)
        return;
    // Set before the call, so a nested EnsureFilled cannot fill the page twice.
    m_bFilled = true;
    OnFill();
}

void CItemPropertyPage::SetModified()
{
    m_pSheet->SetModified();
}

void CItemPropertyPage::StartHelp()
{
    m_pSheet->Hooks().Prompts().ShowHelp(HelpTopic());
}

void CItemPropertyPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        StartHelp();
        return;
    }
    // Other keys must go on to the base class, or Escape and Enter would not reach the dialog.
    QWidget::keyPressEvent(event);
}

// The references receive new objects owned through Qt parents, with nothing checked. The button
// ids are the very values the pages store as the notify condition.
void CItemPropertyPage::AddNotifyControls(QBoxLayout *layout, QButtonGroup *&condition,
                                          QCheckBox *&sound, QCheckBox *&log, QCheckBox *&mail)
{
    auto *notify = new QGroupBox(QStringLiteral("Notify"), this);
    auto *notifyLayout = new QHBoxLayout(notify);
    condition = new QButtonGroup(this);
    const std::pair<int, const char *> conditions[] = {
        {0, "&Never"}, {1, "&Down"}, {2, "&Up"}, {3, "Up &or Down"}};
    for (const auto &[id, text] : conditions) {
        auto *radio = new QRadioButton(QString::fromLatin1(text), notify);
        condition->addButton(radio, id);
        notifyLayout->addWidget(radio);
    }
    layout->addWidget(notify);

    auto *methods = new QGroupBox(QStringLiteral("Method"), this);
    auto *methodLayout = new QHBoxLayout(methods);
    sound = new QCheckBox(QStringLiteral("So&und"), methods);
    log = new QCheckBox(QStringLiteral("&Log Window"), methods);
    mail = new QCheckBox(QStringLiteral("&Send Mail"), methods);
    methodLayout->addWidget(sound);
    methodLayout->addWidget(log);
    methodLayout->addWidget(mail);
    layout->addWidget(methods);
}
