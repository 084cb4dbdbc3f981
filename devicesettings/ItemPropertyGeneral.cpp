#include "devicesettings/ItemPropertyGeneral.h"

#include "devicesettings/ItemPropertySheet.h"
#include "monitor/DeviceItem.h"
#include "platform/Clock.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The colour is packed as 0x00BBGGRR with red in the low byte: 0x00804020 gives red 0x20 = 32,
// green 0x40 = 64 and blue 0x80 = 128.
QColor ColourFromRef(uint32_t cr)
{
    return QColor(static_cast<int>(cr & 0xFF), static_cast<int>((cr >> 8) & 0xFF),
                  static_cast<int>((cr >> 16) & 0xFF));
}

// Inverse of ColourFromRef: 32, 64 and 128 pack back to 0x00804020. Alpha is dropped, so the top
// byte is 0.
uint32_t RefFromColour(const QColor &c)
{
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

QString FromText(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToText(const QString &text)
{
    return text.toUtf8().toStdString();
}

// Strings 144 and 145.
constexpr const char *STATUS_DOWN_TEXT = "%1 is down since %2";
constexpr const char *STATUS_UP_TEXT = "%1 is up since %2";

} // namespace

CItemPropertyGeneral::CItemPropertyGeneral(CItemPropertySheet *sheet)
    : CItemPropertyPage(sheet)
{
    setObjectName(QStringLiteral("general"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_pType = new QComboBox(this);
    form->addRow(QStringLiteral("&Type:"), m_pType);
    m_pFastNetwork = new QCheckBox(QStringLiteral("Fast Network"), this);
    form->addRow(QString(), m_pFastNetwork);
    m_pCommunity = new QLineEdit(this);
    form->addRow(QStringLiteral("&Community:"), m_pCommunity);
    m_pHostName = new QLineEdit(this);
    form->addRow(QStringLiteral("&Host Name:"), m_pHostName);
    m_pAddress = new QLineEdit(this);
    form->addRow(QStringLiteral("&IP Address:"), m_pAddress);
    m_pStatus = new QLabel(this);
    form->addRow(QStringLiteral("Status:"), m_pStatus);
    layout->addLayout(form);

    AddNotifyControls(layout, m_pCondition, m_pSound, m_pLog, m_pMail);
    // A device's own changes reach the user as history events and on the map.
    m_pLog->setEnabled(false);

    m_pColorButton = new QPushButton(QStringLiteral("Text Color"), this);
    auto *colourRow = new QHBoxLayout;
    colourRow->addWidget(m_pColorButton);
    colourRow->addStretch(1);
    layout->addLayout(colourRow);
    layout->addStretch(1);

    connect(m_pColorButton, &QPushButton::clicked, this, &CItemPropertyGeneral::ChooseColour);
    // Runs for a change made by code as well as for a click, which is why OnFill blocks this
    // signal.
    connect(m_pMail, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked)
            RunMailPrompt(m_pSheet->Hooks(), this);
    });
}

void CItemPropertyGeneral::OnFill()
{
    if (m_pSheet->m_bNewDevice) {
        const auto &hooks = m_pSheet->Hooks();
        // This runs while the sheet shows its first page, so the item exists before the user can
        // open another tab.
        m_pSheet->m_pDevice =
            MakeRef<CDeviceItem>(hooks.fnDefaultCommunity ? hooks.fnDefaultCommunity() : "");
    }
    CDeviceItem *device = m_pSheet->m_pDevice.Get();
    if (!device) {
        // Nothing to edit: the page stays empty and writes nothing.
        setEnabled(false);
        return;
    }
    m_pFastNetwork->setChecked(device->m_bFastNetwork != 0);
    m_pCommunity->setText(FromText(device->m_strCommunity));
    m_pHostName->setText(FromText(device->m_strHostName));
    m_pAddress->setText(FromText(device->m_strAddress));
    // A new device has no status yet, so its label stays empty. For others, STATUS_RED reads as
    // down and every other colour as up. Both texts go into one arg call, so a "%2" inside the
    // host name is not taken for a placeholder.
    if (!m_pSheet->m_bNewDevice) {
        const char *format = device->m_crStatus == STATUS_RED ? STATUS_DOWN_TEXT : STATUS_UP_TEXT;
        m_pStatus->setText(QString::fromLatin1(format).arg(
            FromText(device->m_strHostName),
            FromText(Platform::FormatTimeText(device->m_timeStatusSince))));
    }
    for (int type = 0; type < DEVICE_TYPE_COUNT; ++type)
        m_pType->addItem(QString::fromLatin1(DEVICE_TYPE_NAMES[static_cast<size_t>(type)]), type);
    // The type is looked up by item data, not by position; an unknown type gives -1, which leaves
    // the box without a selection.
    m_pType->setCurrentIndex(m_pType->findData(device->m_nType));
    const int condition = device->m_nNotifyCondition;
    if (QAbstractButton *radio = m_pCondition->button(condition))
        radio->setChecked(true);
    {
        // Shown as stored: only a box the user checks asks for the mail settings.
        const QSignalBlocker blocker(m_pMail);
        m_pMail->setChecked((device->m_nNotifyMethods & NOTIFY_MAIL) != 0);
    }
    m_pSound->setChecked((device->m_nNotifyMethods & NOTIFY_SPEECH) != 0);
    // The box is disabled but must still show the stored bit, because OnApply reads it back; left
    // unset, the bit would be lost on apply.
    m_pLog->setChecked((device->m_nNotifyMethods & NOTIFY_LOG) != 0);
    m_crLabel = m_pSheet->m_crLabel;
    ShowColour();

    // textEdited reports the user's typing and not setText. OnFill runs once per page, so none of
    // these connections is made twice.
    for (QLineEdit *edit : {m_pCommunity, m_pHostName, m_pAddress})
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
    for (QCheckBox *box : {m_pFastNetwork, m_pSound, m_pMail})
        connect(box, &QCheckBox::toggled, this, [this] { SetModified(); });
    connect(m_pType, &QComboBox::currentIndexChanged, this, [this] { SetModified(); });
    connect(m_pCondition, &QButtonGroup::idClicked, this, [this] { SetModified(); });
    // The name is what the user comes for; the address follows it with Tab.
    m_pHostName->setFocus();
    setTabOrder(m_pHostName, m_pAddress);
}

void CItemPropertyGeneral::ShowColour()
{
    QPixmap swatch(16, 16);
    swatch.fill(ColourFromRef(m_crLabel));
    m_pColorButton->setIcon(QIcon(swatch));
}

void CItemPropertyGeneral::ChooseColour()
{
    QColor chosen = ColourFromRef(m_crLabel);
    if (!m_pSheet->Hooks().Prompts().ChooseColour(this, QString(), chosen))
        return;
    m_crLabel = RefFromColour(chosen);
    ShowColour();
    SetModified();
}

bool CItemPropertyGeneral::OnApply()
{
    CDeviceItem *device = m_pSheet->m_pDevice.Get();
    if (!device)
        return true;
    // Checked before the first write, so a refusal leaves the device as it was.
    if (m_pHostName->text().isEmpty()) {
        m_pSheet->ShowMessage(QStringLiteral("Please enter host name"));
        return false;
    }
    // Both setters mark the address unresolved: the next poll resolves it again.
    device->SetHostName(ToText(m_pHostName->text()));
    device->SetAddress(ToText(m_pAddress->text()));
    device->m_dwAddress = DEVICE_ADDRESS_UNRESOLVED;
    // With no selection the index is -1, and type 0 is stored.
    device->m_nType = m_pType->currentIndex() >= 0 ? m_pType->currentData().toInt() : 0;
    device->m_bFastNetwork = m_pFastNetwork->isChecked() ? 1 : 0;
    device->m_strCommunity = ToText(m_pCommunity->text());
    // The mask is rebuilt from the three boxes. Adding works like OR here as long as each flag is
    // a different bit.
    device->m_nNotifyMethods = (m_pMail->isChecked() ? NOTIFY_MAIL : 0) +
                               (m_pSound->isChecked() ? NOTIFY_SPEECH : 0) +
                               (m_pLog->isChecked() ? NOTIFY_LOG : 0);
    // checkedId() is -1 when no radio button is checked; that is stored as 0, the id of Never.
    device->m_nNotifyCondition = m_pCondition->checkedId() >= 0 ? m_pCondition->checkedId() : 0;
    m_pSheet->m_crLabel = m_crLabel;
    return true;
}

int CItemPropertyGeneral::HelpTopic() const
{
    return DEVICE_SHEET_HELP_TOPIC;
}
