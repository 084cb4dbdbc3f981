#include "discovery/MapWizardSheet.h"

#include "discovery/MWPage1.h"
#include "discovery/MWPage3.h"
#include "discovery/MWPage5.h"
#include "discovery/MWPage6.h"
#include "discovery/MWPage7.h"
#include "discovery/MWPage8.h"
#include "monitor/DeviceItem.h"
#include "monitor/ServiceEntry.h"
#include "platform/Settings.h"

#include <QAbstractButton>
#include <QShortcut>

using Platform::CSettings;

CMapWizardSheet::CMapWizardSheet(QWidget *parent)
    : QWizard(parent)
{
    setWindowTitle(QString::fromLatin1(MAP_WIZARD_CAPTION));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::HaveHelpButton, true);
    // No mnemonic: Alt+H belongs to the hosts-file check box.
    setButtonText(QWizard::HelpButton, QStringLiteral("Help"));
    setOption(QWizard::NoBackButtonOnStartPage, false);
    // The last page (and Blank Map) shows Finish alone.
    setOption(QWizard::HaveNextButtonOnLastPage, false);
    int found = 0;
    const uint32_t timeout = CSettings::GetSetting(CSettings::TimeOut, &found);
    m_nTimeOut = found ? static_cast<int>(timeout) : 0;

    setPage(PAGE_START, new CMWPage1);
    setPage(PAGE_METHODS, new CMWPage5);
    setPage(PAGE_RANGE, new CMWPage3);
    setPage(PAGE_HOSTS, new CMWPage6);
    setPage(PAGE_SERVICES, new CMWPage7);
    m_pDevicePage = new CMWPage8;
    setPage(PAGE_DEVICES, m_pDevicePage);
    setStartId(PAGE_START);

    const auto help = [this] { Prompts().ShowHelp(MAP_WIZARD_HELP_TOPIC); };
    connect(this, &QWizard::helpRequested, this, help);
    auto *f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, help);

    // Back leaves a page the way Next does: the page may take its fields first, or refuse.
    QAbstractButton *backButton = button(QWizard::BackButton);
    QObject::disconnect(backButton, nullptr, this, nullptr);
    connect(backButton, &QAbstractButton::clicked, this, &CMapWizardSheet::OnBack);
    // The wizard makes Finish the default on every page change; the device page decides.
    connect(this, &QWizard::currentIdChanged, this, [this](int id) {
        if (id == PAGE_DEVICES)
            m_pDevicePage->UpdateDefaultButton();
    });
    resize(560, 400);
}

CMapWizardSheet::~CMapWizardSheet()
{
    // Covers a sheet destroyed without done(). This body runs before QWizard deletes its child
    // pages, so the device page and m_result both still exist here.
    if (m_pDevicePage)
        m_pDevicePage->HandOver();
}

void CMapWizardSheet::OnBack()
{
    if (auto *page = qobject_cast<CMWPage *>(currentPage()); page && !page->OnWizardBack())
        return;
    back();
}

void CMapWizardSheet::done(int result)
{
    // Closing by any button ends the scan and hands over the ticked rows.
    if (!m_bDone) {
        // Set before the hand-over, so a repeated done() goes straight to the base class.
        m_bDone = true;
        if (m_pDevicePage)
            m_pDevicePage->HandOver();
    }
    QWizard::done(result);
}

std::vector<CRefPtr<CDeviceItem>> CMapWizardSheet::TakeResult()
{
    std::vector<CRefPtr<CDeviceItem>> result;
    // The swap empties m_result, so a second call returns an empty list.
    result.swap(m_result);
    return result;
}
