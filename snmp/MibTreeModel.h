#pragma once

#include <QAbstractItemModel>
#include <QIcon>

class CMibTree;

// Shows a CMibTree in a tree view: one column, the node names, the folder pictures. The tree
// must not change while the model shows it; the browser resets the model after reading.
class CMibTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    CMibTreeModel(const CMibTree *tree, QObject *parent);

    void Reset();
    QModelIndex IndexOf(unsigned long item) const;
    unsigned long ItemOf(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent) const override;
    int columnCount(const QModelIndex &parent) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    const CMibTree *m_pTree;
    QIcon m_folderIcon;
};
