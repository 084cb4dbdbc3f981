/*
 * Shows one CSnmpSecurity as a group of form fields and reads the fields back into a new one. The
 * row numbers of the combo boxes are the link between both directions: they index the tables below
 * or are cast to the level enum, so rows, tables and enum must keep the same order. A user's
 * change of a combo box first updates which fields are enabled and then emits Changed(); filling
 * the fields from code emits nothing. Problem() judges the same value that Security() returns, so
 * both follow the same rules about which fields count.
 */
#include "snmp/SnmpSecurityBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>

#include <algorithm>
#include <iterator>

namespace {

// Rows of the combo boxes, in the order of their values.
const int kVersions[] = {0, 1, 3};
// The constructor fills the authentication box from this table, and SetSecurity() and Security()
// translate through it, so a protocol added here appears in all three.
const SnmpAuthProtocol kAuths[] = {SnmpAuthProtocol::Sha1, SnmpAuthProtocol::Sha224,
                                   SnmpAuthProtocol::Sha256, SnmpAuthProtocol::Sha384,
                                   SnmpAuthProtocol::Sha512};

QString FromText(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string ToText(const QString &text)
{
    return text.toUtf8().toStdString();
}

} // namespace

CSnmpSecurityBox::CSnmpSecurityBox(QWidget *parent)
    : QGroupBox(QStringLiteral("SNMP Version"), parent)
{
    setObjectName(QStringLiteral("snmpSecurity"));
    auto *form = new QFormLayout(this);
    m_pVersion = new QComboBox(this);
    m_pVersion->addItems({QStringLiteral("1"), QStringLiteral("2c"), QStringLiteral("3")});
    m_pUser = new QLineEdit(this);
    m_pUser->setMaxLength(32);
    m_pLevel = new QComboBox(this);
    // These rows must follow the enumerators of SnmpSecurityLevel, because the row number is cast
    // to the enum and back: row 2 is AuthPriv.
    m_pLevel->addItems(
        {QStringLiteral("noAuthNoPriv"), QStringLiteral("authNoPriv"), QStringLiteral("authPriv")});
    m_pAuth = new QComboBox(this);
    for (SnmpAuthProtocol protocol : kAuths)
        m_pAuth->addItem(QString::fromLatin1(SnmpSecurityText::AuthName(protocol)));
    m_pAuthPass = new QLineEdit(this);
    m_pAuthPass->setEchoMode(QLineEdit::Password);
    m_pPriv = new QComboBox(this);
    m_pPriv->addItem(QStringLiteral("AES"));
    m_pPrivPass = new QLineEdit(this);
    m_pPrivPass->setEchoMode(QLineEdit::Password);

    auto *first = new QHBoxLayout;
    first->addWidget(m_pVersion);
    first->addStretch(1);
    form->addRow(QStringLiteral("Version:"), first);
    form->addRow(QStringLiteral("User:"), m_pUser);
    form->addRow(QStringLiteral("Security level:"), m_pLevel);
    auto *auth = new QHBoxLayout;
    auth->addWidget(m_pAuth);
    auth->addWidget(m_pAuthPass, 1);
    form->addRow(QStringLiteral("Authentication:"), auth);
    auto *priv = new QHBoxLayout;
    priv->addWidget(m_pPriv);
    priv->addWidget(m_pPrivPass, 1);
    form->addRow(QStringLiteral("Privacy:"), priv);

    // Connected only after the boxes are filled: adding the first item moves the current index
    // from -1 to 0, which would run UpdateEnabled() while later field pointers are still null.
    for (QComboBox *box : {m_pVersion, m_pLevel, m_pAuth, m_pPriv})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            UpdateEnabled();
            emit Changed();
        });
    // textEdited comes from the user's typing only, so setText() in SetSecurity() does not emit
    // Changed().
    for (QLineEdit *edit : {m_pUser, m_pAuthPass, m_pPrivPass})
        connect(edit, &QLineEdit::textEdited, this, &CSnmpSecurityBox::Changed);
    UpdateEnabled();
}

void CSnmpSecurityBox::UpdateEnabled()
{
    // Row 2 is version 3, as in kVersions. The level's row matters only then, so a level left at
    // authPriv enables nothing under version 1 or 2c.
    const bool v3 = m_pVersion->currentIndex() == 2;
    const bool auth = v3 && m_pLevel->currentIndex() >= 1;
    const bool priv = v3 && m_pLevel->currentIndex() == 2;
    m_pUser->setEnabled(v3);
    m_pLevel->setEnabled(v3);
    m_pAuth->setEnabled(auth);
    m_pAuthPass->setEnabled(auth);
    m_pPriv->setEnabled(priv);
    m_pPrivPass->setEnabled(priv);
}

void CSnmpSecurityBox::SetSecurity(const CSnmpSecurity &security)
{
    // The combo boxes report changes made by code too, so they are blocked until the function
    // returns; otherwise Changed() would go out with the fields half filled. The line edits need
    // no blocker.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_pVersion), QSignalBlocker(m_pLevel),
                                       QSignalBlocker(m_pAuth), QSignalBlocker(m_pPriv)};
    // A version number that is not in the table shows as row 0, version 1.
    int version = 0;
    for (int i = 0; i < 3; ++i)
        if (kVersions[i] == security.m_nVersion)
            version = i;
    m_pVersion->setCurrentIndex(version);
    m_pUser->setText(FromText(security.m_strUser));
    m_pLevel->setCurrentIndex(int(security.m_level));
    // A protocol without a row, such as None, leaves the box at the row it had.
    for (int i = 0; i < int(std::size(kAuths)); ++i)
        if (kAuths[i] == security.m_auth)
            m_pAuth->setCurrentIndex(i);
    m_pPriv->setCurrentIndex(0);
    m_pAuthPass->setText(FromText(security.m_strAuthPass));
    m_pPrivPass->setText(FromText(security.m_strPrivPass));
    // The blocked signals did not run this, so the enabled state is brought up to date by hand.
    UpdateEnabled();
}

CSnmpSecurity CSnmpSecurityBox::Security() const
{
    CSnmpSecurity security;
    // A combo box without a selection reports -1; the clamp turns that into row 0 instead of an
    // index outside the table.
    security.m_nVersion = kVersions[std::clamp(m_pVersion->currentIndex(), 0, 2)];
    // For versions 1 and 2c the v3 fields keep their defaults, even if text still stands in the
    // disabled fields.
    if (security.m_nVersion != 3)
        return security;
    security.m_strUser = ToText(m_pUser->text().trimmed());
    security.m_level = SnmpSecurityLevel(std::clamp(m_pLevel->currentIndex(), 0, 2));
    security.m_auth = kAuths[std::clamp(m_pAuth->currentIndex(), 0, int(std::size(kAuths)) - 1)];
    security.m_priv = SnmpPrivProtocol::Aes128;
    // A pass phrase is handed on only if the level uses it: at authNoPriv a text left in the
    // privacy field stays behind.
    if (security.UsesAuth())
        security.m_strAuthPass = ToText(m_pAuthPass->text());
    if (security.UsesPriv())
        security.m_strPrivPass = ToText(m_pPrivPass->text());
    return security;
}

// Reports the first problem in the order of the fields; later ones show up once it is solved.
QString CSnmpSecurityBox::Problem() const
{
    const CSnmpSecurity security = Security();
    if (security.m_nVersion != 3)
        return {};
    // Security() trims the name, so a user of blanks alone counts as missing.
    if (security.m_strUser.empty())
        return QStringLiteral("Please enter the SNMP user");
    if (security.UsesAuth() && security.m_strAuthPass.size() < UsmCrypto::MIN_PASS_PHRASE)
        return QStringLiteral("The authentication pass phrase needs at least 8 characters");
    if (security.UsesPriv() && security.m_strPrivPass.size() < UsmCrypto::MIN_PASS_PHRASE)
        return QStringLiteral("The privacy pass phrase needs at least 8 characters");
    return {};
}
