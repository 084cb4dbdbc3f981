#include "discovery/MWPage3.h"

#include "discovery/MapWizardSheet.h"
#include "platform/Settings.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using Platform::CSettings;

namespace {

constexpr qint64 OCTET_MAX = 255;
constexpr qint64 TIMEOUT_MAX = 2147483647;

// The validator limits the number of digits, not the value: three digits still allow 999, and an
// empty field is allowed too. ReadField does the range check.
QLineEdit *NumberField(QWidget *parent, const char *name, int digits)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), field));
    field->setMaximumWidth(digits > 3 ? 120 : 48);
    return field;
}

int Setting(int index)
{
    int found = 0;
    const uint32_t value = CSettings::GetSetting(index, &found);
    // A setting that is not there reads as 0, so its two fields show 0.
    return found ? static_cast<int>(value) : 0;
}

} // namespace

CMWPage3::CMWPage3(QWidget *parent)
    : CMWPage(QStringLiteral("Please enter the IP address range for ICMP scan"), parent)
{
    const char *startNames[4] = {"start1017", "start1016", "start1015", "start1013"};
    auto *grid = new QGridLayout;
    auto *startLabel = new QLabel(QStringLiteral("&Start Address:"), this);
    grid->addWidget(startLabel, 0, 0);
    for (int i = 0; i < 4; ++i) {
        m_pStart[i] = NumberField(this, startNames[i], 3);
        grid->addWidget(m_pStart[i], 0, 1 + i);
    }
    startLabel->setBuddy(m_pStart[0]);
    auto *endLabel = new QLabel(QStringLiteral("&End Address:"), this);
    grid->addWidget(endLabel, 1, 0);
    m_pEnd3 = NumberField(this, "end1035", 3);
    m_pEnd4 = NumberField(this, "end1012", 3);
    // Columns 3 and 4 put the end fields right under the third and fourth start octets.
    grid->addWidget(m_pEnd3, 1, 3);
    grid->addWidget(m_pEnd4, 1, 4);
    endLabel->setBuddy(m_pEnd3);
    auto *timeLabel = new QLabel(QStringLiteral("&Timeout (ms):"), this);
    m_pTimeOut = NumberField(this, "timeout1010", 10);
    timeLabel->setBuddy(m_pTimeOut);
    grid->addWidget(timeLabel, 2, 0);
    grid->addWidget(m_pTimeOut, 2, 1, 1, 2);
    grid->setColumnStretch(5, 1);
    Content()->addLayout(grid);
    Content()->addStretch(1);
}

CMWPage3::~CMWPage3()
{
    // A page that was never shown has empty fields, and storing those would overwrite the
    // remembered range with zeros.
    if (m_bCreated)
        StoreSettings();
}

QLineEdit *CMWPage3::Field(int id) const
{
    switch (id) {
    case 1017:
        return m_pStart[0];
    case 1016:
        return m_pStart[1];
    case 1015:
        return m_pStart[2];
    case 1013:
        return m_pStart[3];
    case 1035:
        return m_pEnd3;
    case 1012:
        return m_pEnd4;
    case 1010:
        return m_pTimeOut;
    default:
        return nullptr;
    }
}

void CMWPage3::initializePage()
{
    // Entering the page again keeps what the user typed.
    if (m_bCreated)
        return;
    m_bCreated = true;
    const int s1 = Setting(CSettings::SCANS1);
    const int s2 = Setting(CSettings::SCANS2);
    const int e2 = Setting(CSettings::SCANE2);
    // For example 65546 is 1 << 16 | 10: the first field shows 10 and the second 1.
    m_pStart[0]->setText(QString::number(s1 & 0xFFFF));
    m_pStart[1]->setText(QString::number((s1 >> 16) & 0xFFFF));
    m_pStart[2]->setText(QString::number(s2 & 0xFFFF));
    m_pStart[3]->setText(QString::number((s2 >> 16) & 0xFFFF));
    m_pEnd3->setText(QString::number(e2 & 0xFFFF));
    m_pEnd4->setText(QString::number((e2 >> 16) & 0xFFFF));
    // The time-out is not kept in the settings; a new page starts from this default.
    m_pTimeOut->setText(QString::number(RANGE_PAGE_TIMEOUT));
}

bool CMWPage3::ReadField(QLineEdit *field, qint64 max, qint64 &value)
{
    bool ok = false;
    value = field->text().toLongLong(&ok);
    if (ok && value >= 0 && value <= max)
        return true;
    Sheet()->Prompts().ShowMessage(
        this, QStringLiteral("Veltrax"),
        QStringLiteral("Please enter an integer between 0 and %1.").arg(max), MessageKind::Warning);
    field->setFocus();
    field->selectAll();
    return false;
}

bool CMWPage3::validatePage()
{
    qint64 start[4], end3, end4, timeout;
    for (int i = 0; i < 4; ++i) {
        if (!ReadField(m_pStart[i], OCTET_MAX, start[i]))
            return false;
    }
    if (!ReadField(m_pEnd3, OCTET_MAX, end3) || !ReadField(m_pEnd4, OCTET_MAX, end4) ||
        !ReadField(m_pTimeOut, TIMEOUT_MAX, timeout))
        return false;
    // Each octet by itself: the range is a rectangle, not a span of addresses.
    if (end3 < start[2] || end4 < start[3]) {
        Sheet()->Prompts().ShowMessage(this, QString::fromLatin1(RANGE_ORDER_ERROR_TITLE),
                                       QString::fromLatin1(RANGE_ORDER_ERROR),
                                       MessageKind::Warning);
        return false;
    }
    CMapWizardSheet *sheet = Sheet();
    sheet->m_nOctet1 = int(start[0]);
    sheet->m_nOctet2 = int(start[1]);
    sheet->m_nStartOctet3 = int(start[2]);
    sheet->m_nStartOctet4 = int(start[3]);
    sheet->m_nEndOctet3 = int(end3);
    sheet->m_nEndOctet4 = int(end4);
    sheet->m_nTimeOut = int(timeout);
    return true;
}

bool CMWPage3::OnWizardBack()
{
    return validatePage();
}

void CMWPage3::StoreSettings()
{
    // A field that does not hold an octet keeps the half it was read from, so a value the
    // checks never passed cannot reach the next range.
    const auto half = [](QLineEdit *field, uint32_t stored) {
        bool ok = false;
        const uint32_t value = field->text().toUInt(&ok);
        return ok && value <= OCTET_MAX ? value : stored & 0xFFFF;
    };
    const auto pair = [&](int index, QLineEdit *low, QLineEdit *high) {
        const uint32_t stored = static_cast<uint32_t>(Setting(index));
        CSettings::SetSetting(index, half(high, stored >> 16) << 16 | half(low, stored));
    };
    pair(CSettings::SCANS1, m_pStart[0], m_pStart[1]);
    pair(CSettings::SCANS2, m_pStart[2], m_pStart[3]);
    pair(CSettings::SCANE2, m_pEnd3, m_pEnd4);
}

int CMWPage3::nextId() const
{
    // Sheet() is null while the page belongs to no wizard.
    if (Sheet() && (Sheet()->m_dwMethods & MW_METHOD_HOSTS))
        return CMapWizardSheet::PAGE_HOSTS;
    return CMapWizardSheet::PAGE_SERVICES;
}
