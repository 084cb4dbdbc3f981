/*
 * Presents a MIB tree to Qt views without copying it: an index carries its node's handle as
 * internal id, and ItemOf and IndexOf translate between the two. The invalid index and the root
 * handle stand for each other, so the root itself is not shown and its children are the top-level
 * rows. Handles belong to the tree as it was read, so a rebuild must be followed by Reset.
 */
#include "snmp/MibTreeModel.h"

#include "snmp/MibTree.h"

CMibTreeModel::CMibTreeModel(const CMibTree *tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_pTree(tree)
{
    // A closed folder, and an open one for the selected node.
    m_folderIcon.addFile(QStringLiteral(":/varnoth/folder-closed.svg"), QSize(16, 16),
                         QIcon::Normal);
    m_folderIcon.addFile(QStringLiteral(":/varnoth/folder-open.svg"), QSize(16, 16),
                         QIcon::Selected);
}

void CMibTreeModel::Reset()
{
    // Nothing is changed between the two calls; they make attached views drop their indexes and
    // ask the tree again.
    beginResetModel();
    endResetModel();
}

QModelIndex CMibTreeModel::IndexOf(unsigned long item) const
{
    if (item == MIB_TREE_ROOT || !m_pTree->IsValidItem(item))
        return QModelIndex();
    return createIndex(m_pTree->GetChildIndex(item), 0, quintptr(item));
}

unsigned long CMibTreeModel::ItemOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<unsigned long>(index.internalId()) : MIB_TREE_ROOT;
}

QModelIndex CMibTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const auto &children = m_pTree->GetChildItems(ItemOf(parent));
    if (column != 0 || row < 0 || row >= int(children.size()))
        return QModelIndex();
    return createIndex(row, 0, quintptr(children[size_t(row)]));
}

QModelIndex CMibTreeModel::parent(const QModelIndex &child) const
{
    // A top-level node's parent is the root, for which IndexOf returns the invalid index Qt
    // expects.
    return IndexOf(m_pTree->GetParentItem(ItemOf(child)));
}

int CMibTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(m_pTree->GetChildItems(ItemOf(parent)).size());
}

int CMibTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant CMibTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromStdString(m_pTree->GetItemText(ItemOf(index)));
    if (role == Qt::DecorationRole)
        return m_folderIcon;
    return QVariant();
}
