#include "snmp/MibViewer.h"

#include "snmp/MibTreeModel.h"
#include "snmp/MibWalker.h"
#include "snmp/SetValueDialog.h"

#include <algorithm>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString ToQString(const std::string &text)
{
    // The length is passed along, so the conversion does not depend on a terminator.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string FromQString(const QString &text)
{
    return text.toUtf8().toStdString();
}

// Neither pane can be dragged closer than this to the window's edge.
constexpr int MIB_MIN_PANE = 41;
constexpr int MIB_OBJECT_COLUMN_WIDTH = 100;

} // namespace

CMibViewer::CMibViewer()
    : QDialog(nullptr)
{
    // Closing deletes the window, so a modeless one has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
}

// m_bModal set here later decides how OK, the close box and Escape end the window.
CMibViewer::CMibViewer(QWidget *parent)
    : QDialog(parent)
    , m_bModal(1)
{}

CMibViewer::~CMibViewer()
{
    // Covers a window destroyed without having been closed, for instance along with its owner. The
    // worker's callbacks capture this, so it is stopped before the members go.
    OnDestroy();
}

int CMibViewer::Create(QWidget *owner)
{
    m_pOwner = owner;
    if (owner) {
        // Owned, not contained: a window of its own that goes with its owner.
        setParent(owner, Qt::Dialog);
    }
    setModal(false);
    OnInitDialog();
    return 1;
}

int CMibViewer::DoModal()
{
    OnInitDialog();
    return exec();
}

void CMibViewer::OnInitDialog()
{
    if (m_bInitialized)
        return;
    m_bInitialized = 1;
    setWindowTitle(QStringLiteral("MIB Viewer - ") + ToQString(m_strTitle));
    BuildControls();

    // The session is set up on the worker: finding the host may mean a name lookup.
    m_strCommunity = m_pszCommunity ? m_pszCommunity : "";
    m_pszCommunity = m_strCommunity.c_str();
    CMibWalkCallbacks callbacks;
    callbacks.fnInitialized = [this](int bInitialized) { OnWalkInitialized(bInitialized); };
    callbacks.fnRow = [this](int nWalk, const CMibWalkRow &row) { OnWalkRow(nWalk, row); };
    callbacks.fnWalkEnded = [this](int nWalk) { OnWalkEnded(nWalk); };
    callbacks.fnSetEnded = [this](int nSet, int bSuccess, const std::string &objId,
                                  const std::string &value) {
        OnSetEnded(nSet, bSuccess, objId, value);
    };
    m_pWalker = CMibWalker::Start(this, std::move(callbacks), m_strHost, m_strCommunity,
                                  m_dwTimeout, m_security);
    InitialTree();
}

void CMibViewer::BuildControls()
{
    m_images[MIB_IMAGE_FOLDER] = QIcon(QStringLiteral(":/varnoth/folder-closed.svg"));
    m_images[MIB_IMAGE_FOLDER_OPEN] = QIcon(QStringLiteral(":/varnoth/folder-open.svg"));
    m_images[MIB_IMAGE_READ_ONLY] = QIcon(QStringLiteral(":/varnoth/object-read.svg"));
    m_images[MIB_IMAGE_WRITABLE] = QIcon(QStringLiteral(":/varnoth/object-write.svg"));

    QWidget *left = BuildTreePane();
    QWidget *right = BuildListPane();

    m_pHorizontal = new QSplitter(Qt::Horizontal, this);
    m_pHorizontal->setObjectName(QStringLiteral("paneSplitter"));
    m_pHorizontal->setChildrenCollapsible(false);
    m_pHorizontal->setHandleWidth(3);
    m_pHorizontal->addWidget(left);
    m_pHorizontal->addWidget(right);

    auto *help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName(QStringLiteral("help"));
    help->setAutoDefault(false);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setAutoDefault(false);
    help->setFixedSize(70, 25);
    ok->setFixedSize(70, 25);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(help);
    buttons->addSpacing(12);
    buttons->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 2);
    layout->setSpacing(5);
    layout->addWidget(m_pHorizontal, 1);
    layout->addLayout(buttons);

    constexpr int width = 780;
    constexpr int height = 540;
    resize(width, height);
    // The left pane takes a third of the width, the list four fifths of the height.
    m_pHorizontal->setSizes({width / 3, width - width / 3});
    m_pVertical->setSizes({4 * (height - 60) / 5, (height - 60) / 5});

    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { OnSelchangedTree1(); });
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { OnDblclkList2(item); });
    connect(ok, &QPushButton::clicked, this, [this] { OnButtonOk(); });
    connect(help, &QPushButton::clicked, this, [this] { OnBtnHelp(); });
}

QWidget *CMibViewer::BuildTreePane()
{
    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(2, 2, 0, 0);
    leftLayout->setSpacing(2);
    auto *folders = new QLabel(QStringLiteral("All Folders"), left);
    folders->setObjectName(QStringLiteral("allFolders"));
    m_pTree = new QTreeView(left);
    m_pTree->setObjectName(QStringLiteral("tree"));
    m_pTree->setHeaderHidden(true);
    m_pTree->setUniformRowHeights(true);
    m_pTree->setIconSize(QSize(16, 16));
    // MIB trees run deep: a narrow step keeps the names of table columns in sight.
    m_pTree->setIndentation(12);
    // Deep names scroll sideways instead of being cut.
    m_pTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_pTree->header()->setStretchLastSection(false);
    m_pTreeModel = new CMibTreeModel(this, this);
    m_pTree->setModel(m_pTreeModel);
    leftLayout->addWidget(folders);
    leftLayout->addWidget(m_pTree);
    left->setMinimumWidth(MIB_MIN_PANE);
    return left;
}

QWidget *CMibViewer::BuildListPane()
{
    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 2, 2, 0);
    rightLayout->setSpacing(2);
    m_pCaption = new QLabel(right);
    m_pCaption->setObjectName(QStringLiteral("caption"));
    m_pList = new QTreeWidget(right);
    m_pList->setObjectName(QStringLiteral("list"));
    m_pList->setColumnCount(3);
    m_pList->setHeaderLabels(
        {QStringLiteral("Object"), QStringLiteral("Object ID"), QStringLiteral("Value")});
    m_pList->setColumnWidth(MIB_LIST_OBJECT, MIB_OBJECT_COLUMN_WIDTH);
    m_pList->setColumnWidth(MIB_LIST_OBJECT_ID, 150);
    m_pList->setColumnWidth(MIB_LIST_VALUE, 100);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setUniformRowHeights(true);
    m_pList->setMinimumHeight(MIB_MIN_PANE);
    m_pDescription = new QPlainTextEdit(right);
    m_pDescription->setObjectName(QStringLiteral("description"));
    m_pDescription->setReadOnly(true);
    m_pDescription->setMinimumHeight(MIB_MIN_PANE);
    QPalette palette = m_pDescription->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    m_pDescription->setPalette(palette);
    m_pVertical = new QSplitter(Qt::Vertical, right);
    m_pVertical->setObjectName(QStringLiteral("listSplitter"));
    m_pVertical->setChildrenCollapsible(false);
    m_pVertical->setHandleWidth(3);
    m_pVertical->addWidget(m_pList);
    m_pVertical->addWidget(m_pDescription);
    rightLayout->addWidget(m_pCaption);
    rightLayout->addWidget(m_pVertical);
    right->setMinimumWidth(MIB_MIN_PANE);
    return right;
}

void CMibViewer::InitialTree()
{
    // The old tree's records go: nothing may still point into them.
    if (m_pWalker)
        m_pWalker->CancelWalk();
    // Rows of the cancelled walk that still arrive no longer match. The type pointer leads into a
    // record of the old tree, so it is cleared before BuildTree replaces the records.
    m_nWalk = 0;
    m_pWalkType = nullptr;
    if (m_pList)
        m_pList->clear();
    if (m_pTreeModel)
        m_pTreeModel->Reset();
    m_pCurrentData = nullptr;
    m_hCurrentItem = MIB_TREE_ROOT;
    const int bLoaded = BuildTree(m_strMibFile.c_str());
    // The second reset makes the view read the new nodes; the first only made it let go of the old
    // ones.
    if (m_pTreeModel)
        m_pTreeModel->Reset();
    // A file that cannot be opened still leaves the built-in nodes, so the selection below goes
    // ahead either way.
    if (!bLoaded)
        ShowMessage(QStringLiteral("\"Load Mib failed\""));
    if (m_hStartNode != MIB_TREE_ROOT)
        SelectItem(m_hStartNode);
}

MIBITEM CMibViewer::GetSelectedItem() const
{
    return m_pTree ? m_pTreeModel->ItemOf(m_pTree->currentIndex()) : MIB_TREE_ROOT;
}

// Making the node current raises currentChanged, which leads to OnSelchangedTree1 and refills the
// list. Selecting the node that is already current changes nothing and starts no new walk.
void CMibViewer::SelectItem(MIBITEM item)
{
    if (!m_pTree)
        return;
    const QModelIndex index = m_pTreeModel->IndexOf(item);
    m_pTree->scrollTo(index);
    m_pTree->setCurrentIndex(index);
}

void CMibViewer::OnSelchangedTree1()
{
    // Handle and record are stored as a pair, since InitList and the double click use both. The
    // record belongs to the tree and is null for the root.
    m_hCurrentItem = GetSelectedItem();
    m_pCurrentData = GetItemData(m_hCurrentItem);
    InitList();
}

void CMibViewer::InitList()
{
    m_pList->clear();
    if (m_pWalker)
        m_pWalker->CancelWalk();
    m_nWalk = 0;
    m_pWalkType = nullptr;
    ShowBusy();
    m_pCaption->setText(QStringLiteral("Contents of ") + ToQString(GetItemText(m_hCurrentItem)));
    m_pDescription->setPlainText(m_pCurrentData ? ToQString(m_pCurrentData->m_strDescription)
                                                : QString());
    if (!m_pCurrentData)
        return;
    const auto &children = GetChildItems(m_hCurrentItem);
    if (!children.empty()) {
        for (MIBITEM child : children) {
            const _TAGTreeData *childData = GetItemData(child);
            AddDataToList(GetItemText(child).c_str(),
                          childData ? childData->m_strObjID.c_str() : "", "", MIB_IMAGE_FOLDER);
        }
        FitObjectColumn();
        return;
    }
    GetAllDataOfObj(m_pCurrentData, GetItemText(m_hCurrentItem), m_pCurrentData->m_strObjID.c_str(),
                    &m_pCurrentData->m_nValueType);
}

void CMibViewer::AddDataToList(const char *name, const char *objId, const char *value, int image)
{
    auto *item = new QTreeWidgetItem(
        {QString::fromUtf8(name), QString::fromUtf8(objId), QString::fromUtf8(value)});
    // The bound is the size of m_images; a number outside it gives a row without a picture.
    if (image >= 0 && image < 4)
        item->setIcon(MIB_LIST_OBJECT, m_images[image]);
    m_pList->addTopLevelItem(item);
}

void CMibViewer::GetAllDataOfObj(_TAGTreeData *treeData, std::string name, const char *objId,
                                 int *type)
{
    if (!m_pWalker || !treeData)
        return;
    m_pWalkType = type;
    m_bFirstWalkRow = 1;
    m_nWalk = m_pWalker->Walk(name, objId ? objId : "");
    ShowBusy();
}

void CMibViewer::OnWalkInitialized(int bInitialized)
{
    // Only failure is reported; after success the rows simply start to arrive.
    if (!bInitialized)
        ShowMessage(QStringLiteral("Community or Address is not right"));
}

void CMibViewer::OnWalkRow(int nWalk, const CMibWalkRow &row)
{
    // A row of a walk that was replaced or cancelled would otherwise land in another node's list.
    if (nWalk != m_nWalk)
        return;
    // Only the first row's tag is kept. It goes into the node's record, from where a later set
    // takes the type of the value it sends.
    if (m_bFirstWalkRow && m_pWalkType) {
        *m_pWalkType = row.m_nType;
        m_bFirstWalkRow = 0;
    }
    const int image =
        m_pCurrentData && !m_pCurrentData->m_bReadOnly ? MIB_IMAGE_WRITABLE : MIB_IMAGE_READ_ONLY;
    AddDataToList(row.m_strName.c_str(), row.m_strObjID.c_str(), row.m_strValue.c_str(), image);
}

void CMibViewer::OnWalkEnded(int nWalk)
{
    if (nWalk != m_nWalk)
        return;
    m_nWalk = 0;
    m_pWalkType = nullptr;
    FitObjectColumn();
    ShowBusy();
}

void CMibViewer::FitObjectColumn()
{
    // Instance names ("ifPhysAddress.12") outgrow the first width; never narrower than it.
    m_pList->resizeColumnToContents(MIB_LIST_OBJECT);
    if (m_pList->columnWidth(MIB_LIST_OBJECT) < MIB_OBJECT_COLUMN_WIDTH)
        m_pList->setColumnWidth(MIB_LIST_OBJECT, MIB_OBJECT_COLUMN_WIDTH);
}

void CMibViewer::OnSetEnded(int, int bSuccess, const std::string &objId, const std::string &value)
{
    // Counted down on failure too, or the busy cursor would stay. Several sets may be under way,
    // so a count is kept instead of their numbers.
    if (m_nPendingSets > 0)
        --m_nPendingSets;
    ShowBusy();
    if (!bSuccess)
        return;
    const QString id = ToQString(objId);
    // The row is looked up by identifier because the list may have been refilled since the
    // request. If the user has moved to another node and no row matches, nothing is changed.
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_pList->topLevelItem(i);
        if (item->text(MIB_LIST_OBJECT_ID) == id)
            item->setText(MIB_LIST_VALUE, ToQString(value));
    }
}

void CMibViewer::ShowBusy()
{
    if (!m_pList)
        return;
    // Walks and sets share one cursor, so it is restored only when neither is outstanding.
    if (m_nWalk != 0 || m_nPendingSets > 0)
        m_pList->setCursor(Qt::BusyCursor);
    else
        m_pList->unsetCursor();
}

// In a folder's list the row names a child and the double click opens that node; in the list of a
// walked object it opens the set-value dialog.
void CMibViewer::OnDblclkList2(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const std::string name = FromQString(item->text(MIB_LIST_OBJECT));
    for (MIBITEM child : GetChildItems(m_hCurrentItem)) {
        if (GetItemText(child) == name) {
            // Selecting the child clears the list and deletes the clicked row, so item must not be
            // used afterwards.
            SelectItem(child);
            return;
        }
    }
    if (!m_pCurrentData)
        return;
    const int bReadOnly = m_pCurrentData->m_bReadOnly;
    // Copied before the dialog runs, because a refill of the list meanwhile deletes the row. The
    // read-only flag and the value type are copied for the same reason: the current record may be
    // another one by then.
    const QString objId = item->text(MIB_LIST_OBJECT_ID);
    CSetValueDialog dialog(this, item->text(MIB_LIST_OBJECT), objId, item->text(MIB_LIST_VALUE),
                           bReadOnly, [this] { StartHelp(MIB_HELP_TOPIC); });
    // The walk may end, or the user pick another node, while the dialog is open.
    const int nValueType = m_pCurrentData->m_nValueType;
    // Nothing is sent for an unchanged value or a read-only object. The worker is tested after the
    // dialog, since it may have been stopped while the dialog was open.
    if (dialog.exec() != QDialog::Accepted || !dialog.IsChanged() || bReadOnly || !m_pWalker)
        return;
    m_pWalker->Set(FromQString(objId), FromQString(dialog.GetValue()), nValueType);
    ++m_nPendingSets;
    ShowBusy();
}

QTreeWidgetItem *CMibViewer::ChosenRow() const
{
    // Qt keeps the current row apart from the selection, so a current row counts only while it is
    // selected too.
    if (QTreeWidgetItem *item = m_pList->currentItem(); item && item->isSelected())
        return item;
    const auto selected = m_pList->selectedItems();
    if (!selected.isEmpty())
        return selected.first();
    return nullptr;
}

void CMibViewer::OnButtonOk()
{
    QTreeWidgetItem *row = ChosenRow();
    // With no row chosen, OK hands over the first one. An empty list, such as that of a walk
    // without answers, sends neither signal.
    if (!row)
        row = m_pList->topLevelItem(0);
    if (row) {
        const QString name = row->text(MIB_LIST_OBJECT);
        emit MibObject(name, row->text(MIB_LIST_OBJECT_ID));
        emit MibDescription(name, m_pDescription->toPlainText());
    }
    OnDestroy();
    // A modal window ends its exec loop with a result. A modeless one is hidden and deleted
    // without close, so the owner gets no MibClosed after a pick.
    if (m_bModal) {
        accept();
    } else {
        hide();
        deleteLater();
    }
}

void CMibViewer::closeEvent(QCloseEvent *event)
{
    // Unlike OK, closing does not fall back on the first row. The list is null if the window was
    // never initialised.
    QTreeWidgetItem *row = m_pList ? ChosenRow() : nullptr;
    emit MibClosed(row ? row->text(MIB_LIST_OBJECT_ID) : QString());
    OnDestroy();
    if (m_bModal) {
        QDialog::closeEvent(event);
        return;
    }
    // The dialog's own handling would reject, which comes back here.
    event->accept();
}

void CMibViewer::reject()
{
    // Escape closes the window as its close box does, so the owner hears of it.
    if (m_bModal)
        QDialog::reject();
    else
        close();
}

void CMibViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1) {
        OnBtnHelp();
        return;
    }
    // QDialog turns Escape into a call of reject, so that key must still reach it.
    QDialog::keyPressEvent(event);
}

void CMibViewer::OnBtnHelp()
{
    StartHelp(MIB_HELP_TOPIC);
}

void CMibViewer::StartHelp(int topic)
{
    if (m_strProgramDir.empty())
        return;
    // Started detached, so the help program outlives the browser. The directory and the name are
    // joined as they are, and topic 2 becomes the argument "-2".
    QProcess::startDetached(ToQString(m_strProgramDir) + QStringLiteral("MorvellHelp"),
                            {QStringLiteral("-%1").arg(topic)});
}

void CMibViewer::ShowMessage(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once instead of waiting for the answer, so InitialTree can go on to select the
    // start node while the box is showing. The box deletes itself when closed.
    box->open();
}

// May run more than once, for example on OK and again in the destructor; the reset pointer makes
// later calls skip the worker. The other methods test that pointer before they send a request.
void CMibViewer::OnDestroy()
{
    if (m_pWalker) {
        m_pWalker->Stop();
        m_pWalker.reset();
    }
    m_nWalk = 0;
}
