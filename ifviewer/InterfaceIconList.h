#pragma once

#include <QColor>
#include <QIcon>
#include <QListView>

class QAbstractListModel;

// What the icon list asks its owner for while it paints: it holds no data of its own.
class IInterfaceIconSource
{
public:
    virtual ~IInterfaceIconSource() = default;
    virtual int GetInterfaceCount() const = 0;
    virtual QString GetInterfaceLabel(int position) const = 0;
    // The interface type's picture and the status colour of the square beneath it.
    virtual QIcon GetInterfaceIcon(int position) const = 0;
    virtual QColor GetInterfaceColour(int position) const = 0;
};

// The panel of large icons, one per interface: a 32 by 32 square in the status colour, the
// type's picture on it and the description below; the label is underlined under the mouse.
// Lives on the user-interface thread.
class CInterfaceIconList : public QListView
{
    Q_OBJECT
public:
    static constexpr int ICON_SIZE = 32;

    CInterfaceIconList(IInterfaceIconSource *source, QWidget *parent);

    // The number of items changed (a load): the list asks for everything again.
    void SetItemCount();
    // One item's picture or colour changed.
    void UpdateItem(int position);
    // Where an item's 32 by 32 square is drawn, in viewport coordinates.
    QRect SquareRect(int position) const;

private:
    QAbstractListModel *m_pModel;
};
