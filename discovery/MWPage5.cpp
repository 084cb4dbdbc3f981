/*
 * Shows the method bits of the sheet's m_dwMethods as check boxes. Toggle writes a box's bit as it
 * changes, and initializePage sets the boxes from the mask. Whether Next is enabled and which page
 * follows are read from the mask, not from the boxes.
 */
#include "discovery/MWPage5.h"

#include "discovery/MapWizardSheet.h"

#include <QCheckBox>
#include <QVBoxLayout>

CMWPage5::CMWPage5(QWidget *parent)
    : CMWPage(QStringLiteral("Please select methods to scan your network"), parent)
{
    AddBox("Discover devices with &ICMP", "icmp", MW_METHOD_RANGE);
    AddBox("Import devices from &registry", "registry", MW_METHOD_REGISTRY);
    AddBox("Import devices from '&hosts' file ", "hostsFile", MW_METHOD_HOSTS);
    AddBox("Select devices from '&Network Neighborhood'", "neighborhood", MW_METHOD_NEIGHBORHOOD);
    Content()->addStretch(1);
}

QCheckBox *CMWPage5::AddBox(const char *text, const char *name, uint32_t method)
{
    auto *box = new QCheckBox(QString::fromLatin1(text), this);
    box->setObjectName(QString::fromLatin1(name));
    Content()->addWidget(box);
    m_boxes.emplace_back(box, method);
    connect(box, &QCheckBox::toggled, this, [this, method](bool on) { Toggle(method, on); });
    return box;
}

void CMWPage5::initializePage()
{
    const uint32_t methods = Sheet()->m_dwMethods;
    for (auto &[box, method] : m_boxes) {
        // Without the blocker each box that changes would run Toggle, writing the mask and
        // emitting completeChanged while the boxes are still being set; one signal after the loop
        // is enough.
        const QSignalBlocker blocker(box);
        box->setChecked(methods & method);
    }
    emit completeChanged();
}

void CMWPage5::Toggle(uint32_t method, bool on)
{
    if (on)
        Sheet()->m_dwMethods |= method;
    else
        Sheet()->m_dwMethods &= ~method;
    emit completeChanged();
}

bool CMWPage5::isComplete() const
{
    return Sheet() && (Sheet()->m_dwMethods & (MW_METHOD_RANGE | MW_METHOD_REGISTRY |
                                               MW_METHOD_NEIGHBORHOOD | MW_METHOD_HOSTS)) != 0;
}

int CMWPage5::nextId() const
{
    // The range page comes first and leads on to the hosts page itself when both are chosen. The
    // registry and the neighbourhood have no page of their own.
    const uint32_t methods = Sheet() ? Sheet()->m_dwMethods : 0;
    if (methods & MW_METHOD_RANGE)
        return CMapWizardSheet::PAGE_RANGE;
    if (methods & MW_METHOD_HOSTS)
        return CMapWizardSheet::PAGE_HOSTS;
    return CMapWizardSheet::PAGE_SERVICES;
}
