#include "discovery/MWPage7.h"

#include "discovery/MapWizardSheet.h"
#include "monitor/ServiceCatalog.h"
#include "monitor/ServiceCheck.h"
#include "monitor/ServiceEntry.h"
#include "tools/NewServiceDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The port is kept as a number on the first column, so that no code has to parse the text of the
// second.
constexpr int PORT_ROLE = Qt::UserRole;

CServiceCatalog Catalog(const CMapWizardSheet *sheet)
{
    // Made anew for each use from the sheet's path, so the sheet must exist: the rows are filled
    // in initializePage, not in the constructor.
    return CServiceCatalog(sheet->m_strCatalogPath);
}

} // namespace

CMWPage7::CMWPage7(QWidget *parent)
    : CMWPage(QStringLiteral("Select services which you want to monitor"), parent)
{
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName("list1078");
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setHeaderLabels({QStringLiteral("Sevice"), QStringLiteral("Port")});
    m_pList->header()->resizeSection(0, 100);
    m_pList->header()->resizeSection(1, 80);
    auto *add = new QPushButton(QStringLiteral("Add Service"), this);
    add->setObjectName("add1080");
    auto *all = new QPushButton(QStringLiteral("Select All"), this);
    all->setObjectName("all1081");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(all);
    buttons->addStretch(1);
    Content()->addWidget(m_pList, 1);
    Content()->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &CMWPage7::AddService);
    connect(all, &QPushButton::clicked, this, &CMWPage7::SelectAll);
}

void CMWPage7::AppendRow(int port, const QString &name)
{
    // Passing the list as parent appends the row at its end and gives the list ownership.
    auto *item = new QTreeWidgetItem(m_pList, {name, QString::number(port)});
    item->setData(0, PORT_ROLE, port);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
}

void CMWPage7::FillFromCatalog()
{
    for (const CServiceCatalogEntry &entry : Catalog(Sheet()).ReadAll())
        AppendRow(entry.m_nPort, QString::fromStdString(entry.m_strName));
}

void CMWPage7::initializePage()
{
    if (!m_bCreated) {
        m_bCreated = true;
        FillFromCatalog();
    }
    CMapWizardSheet *sheet = Sheet();
    for (const CRefPtr<CServiceEntry> &service : sheet->m_services) {
        for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
            QTreeWidgetItem *item = m_pList->topLevelItem(row);
            if (item->data(0, PORT_ROLE).toInt() != service->m_nPort)
                continue;
            item->setCheckState(0, Qt::Checked);
            if (service->m_nPort == SNMP_PORT && sheet->m_strCommunity.empty()) {
                QString answer = QString::fromStdString(sheet->m_strDefaultCommunity);
                if (!sheet->Prompts().AskText(this, QString::fromLatin1(COMMUNITY_PROMPT), answer))
                    return;
                sheet->m_strCommunity = answer.toStdString();
            }
        }
    }
}

bool CMWPage7::TakeTickedRows()
{
    CMapWizardSheet *sheet = Sheet();
    sheet->m_services.clear();
    bool snmp = false;
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_pList->topLevelItem(row);
        if (item->checkState(0) != Qt::Checked)
            continue;
        CRefPtr<CServiceEntry> service = MakeRef<CServiceEntry>();
        service->m_strName = item->text(0).toStdString();
        service->m_nPort = item->data(0, PORT_ROLE).toInt();
        service->m_bWasUp = 0;
        snmp = snmp || service->m_nPort == SNMP_PORT;
        sheet->m_services.push_back(std::move(service));
    }
    if (snmp && sheet->m_strCommunity.empty()) {
        // The default community is the answer most users give; they confirm or change it.
        QString answer = QString::fromStdString(sheet->m_strDefaultCommunity);
        if (!sheet->Prompts().AskText(this, QString::fromLatin1(COMMUNITY_PROMPT), answer))
            return false;
        sheet->m_strCommunity = answer.toStdString();
    }
    return true;
}

bool CMWPage7::validatePage()
{
    return TakeTickedRows();
}

bool CMWPage7::OnWizardBack()
{
    return TakeTickedRows();
}

void CMWPage7::AddService()
{
    CMapWizardSheet *sheet = Sheet();
    std::string name;
    int port = 0;
    if (sheet->fnNewService) {
        if (!sheet->fnNewService(this, name, port))
            return;
    } else {
        CNewServiceDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        name = dialog.GetName();
        port = dialog.GetPort();
    }
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        if (m_pList->topLevelItem(row)->data(0, PORT_ROLE).toInt() == port) {
            sheet->Prompts().ShowMessage(this, QStringLiteral("Veltrax"),
                                         QString::fromLatin1(SERVICE_EXISTS_TEXT),
                                         MessageKind::Warning);
            return;
        }
    }
    AppendRow(port, QString::fromStdString(name));
    Catalog(sheet).Append(port, name);
}

void CMWPage7::SelectAll()
{
    // Changes the ticks alone; the sheet's services follow when the page is left.
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row)
        m_pList->topLevelItem(row)->setCheckState(0, Qt::Checked);
}

int CMWPage7::nextId() const
{
    return CMapWizardSheet::PAGE_DEVICES;
}
