#include "devicesettings/ItemPropertySheet.h"

#include "devicesettings/ItemPropertyAlerts.h"
#include "devicesettings/ItemPropertyGeneral.h"
#include "devicesettings/ItemPropertyService.h"
#include "devicesettings/SnmpPropertyPage.h"
#include "monitor/DeviceItem.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

CItemPropertySheet::CItemPropertySheet(const QString &caption, QWidget *parent,
                                       CDeviceSheetHooks hooks)
    : QDialog(parent)
    , m_hooks(std::move(hooks))
{
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    m_pTabs = new QTabWidget(this);
    m_pGeneral = new CItemPropertyGeneral(this);
    m_pService = new CItemPropertyService(this);
    m_pSnmp = new CSNMPPropertyPage(this);
    m_pTabs->addTab(m_pGeneral, QStringLiteral("Device"));
    m_pTabs->addTab(m_pService, QStringLiteral("Service"));
    m_pTabs->addTab(m_pSnmp, QStringLiteral("SNMP"));
    m_pAlerts = new CItemPropertyAlerts(this);
    m_pTabs->addTab(m_pAlerts, QStringLiteral("Alerts"));
    layout->addWidget(m_pTabs);

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_pApply = buttons->button(QDialogButtonBox::Apply);
    m_pApply->setEnabled(false);
    QPushButton *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    help->setEnabled(m_hooks.Prompts().HasHelp());
    connect(help, &QPushButton::clicked, this, [this] {
        m_hooks.Prompts().ShowHelp(m_pTabs->currentWidget() == m_pSnmp ? SNMP_SETTINGS_HELP_TOPIC
                                                                       : DEVICE_SHEET_HELP_TOPIC);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &CItemPropertySheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CItemPropertySheet::reject);
    connect(m_pApply, &QPushButton::clicked, this, [this] {
        if (ApplyPages())
            m_pApply->setEnabled(false);
    });
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CItemPropertySheet::ShowPage);
    // The page keys of every tabbed dialog, also while a field or a list has the focus (a
    // list takes Ctrl+PageDown for itself otherwise).
    const auto turn = [this](int step) {
        const int count = m_pTabs->count();
        m_pTabs->setCurrentIndex((m_pTabs->currentIndex() + step + count) % count);
    };
    for (const auto &[keys, step] :
         {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
          std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
          std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
          std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
        auto *shortcut = new QShortcut(keys, this);
        const int by = step;
        connect(shortcut, &QShortcut::activated, this, [turn, by] { turn(by); });
    }
    layout->addWidget(buttons);
    resize(520, 460);
}

CItemPropertySheet::~CItemPropertySheet() = default;

void CItemPropertySheet::ShowPage(int index)
{
    if (auto *page = qobject_cast<CItemPropertyPage *>(m_pTabs->widget(index)))
        page->EnsureFilled();
}

int CItemPropertySheet::DoModal()
{
    m_pTabs->setCurrentIndex(0);
    // Called by hand because setCurrentIndex sends no signal when tab 0 is already current;
    // EnsureFilled ignores a second call.
    ShowPage(0);
    // 1 stands for OK, 2 for any other way of closing.
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CItemPropertySheet::SetModified()
{
    m_pApply->setEnabled(true);
}

bool CItemPropertySheet::ApplyPages()
{
    // The General page goes first: it may refuse, and then nothing is written.
    if (m_pGeneral->IsFilled() && !m_pGeneral->OnApply()) {
        m_pTabs->setCurrentWidget(m_pGeneral);
        return false;
    }
    if (m_pService->IsFilled())
        m_pService->OnApply();
    // The SNMP page refuses version 3 settings that cannot be used (no user, a short pass
    // phrase), before anything of it is written.
    if (m_pSnmp->IsFilled() && !m_pSnmp->OnApply()) {
        m_pTabs->setCurrentWidget(m_pSnmp);
        return false;
    }
    if (m_pAlerts->IsFilled())
        m_pAlerts->OnApply();
    return true;
}

void CItemPropertySheet::accept()
{
    // After a refusal the dialog stays open on the General page.
    if (ApplyPages())
        QDialog::accept();
}

void CItemPropertySheet::ShowMessage(const QString &text)
{
    m_hooks.Prompts().ShowMessage(this, QString(), text, MessageKind::Information);
}

CRefPtr<CDeviceItem> RunAddDeviceSheet(QWidget *parent, uint32_t &labelColour,
                                       const CDeviceSheetHooks &hooks)
{
    CItemPropertySheet sheet(QStringLiteral("Properties"), parent, hooks);
    // No device is set here; the General page creates it when DoModal fills that page.
    sheet.m_bNewDevice = 1;
    sheet.m_crLabel = labelColour;
    if (sheet.DoModal() != 1)
        return nullptr;
    labelColour = sheet.m_crLabel;
    // Moved explicitly, because a member of a local object would otherwise be copied on return.
    return std::move(sheet.m_pDevice);
}

int RunDeviceSheet(QWidget *parent, const QString &caption, CDeviceItem *device,
                   uint32_t &labelColour, const CDeviceSheetHooks &hooks)
{
    if (!device)
        return 2;
    CItemPropertySheet sheet(caption, parent, hooks);
    // The pages edit the caller's device itself, so values written with Apply stay even when the
    // sheet is then cancelled and 2 is returned.
    sheet.m_pDevice = CRefPtr<CDeviceItem>::Share(device);
    sheet.m_crLabel = labelColour;
    if (sheet.DoModal() != 1)
        return 2;
    labelColour = sheet.m_crLabel;
    return 1;
}
