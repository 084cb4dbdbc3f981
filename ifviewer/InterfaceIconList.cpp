/*
 * Draws the panel of interface icons by asking the IInterfaceIconSource afresh for counts, labels,
 * pictures and colours, so there is no copy to fall out of date. The model hands row counts and
 * labels to the view, and the delegate paints a cell from the same source. The owner changes its
 * data first and then calls SetItemCount or UpdateItem, which become model signals that make the
 * view ask again. The source is not owned here and has to outlive the painting.
 */
#include "InterfaceIconList.h"

#include <QAbstractListModel>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

constexpr int GRID_WIDTH = 96;
constexpr int GRID_HEIGHT = 72;
constexpr int ICON_TOP = 4;

class CInterfaceListModel : public QAbstractListModel
{
public:
    CInterfaceListModel(IInterfaceIconSource *source, QObject *parent)
        : QAbstractListModel(parent)
        , m_pSource(source)
    {}

    // The list is flat, so a valid parent, meaning an item, has no children; the invalid root
    // index gives the source's count.
    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : m_pSource->GetInterfaceCount();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_pSource->GetInterfaceCount())
            return {};
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return m_pSource->GetInterfaceLabel(index.row());
        return {};
    }

    // No rows are stored here, so the empty pair is enough: its signals make the view drop its
    // selection and read the count again.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void Changed(int row) { emit dataChanged(index(row), index(row)); }

private:
    IInterfaceIconSource *m_pSource;
};

// Centres the square across the cell: in a 96 wide cell at x 0 it starts at (96 - 32) / 2 = 32.
// Both paint and SquareRect use it, so the reported place matches the drawn one.
QRect SquareIn(const QRect &cell)
{
    return QRect(cell.x() + (cell.width() - CInterfaceIconList::ICON_SIZE) / 2, cell.y() + ICON_TOP,
                 CInterfaceIconList::ICON_SIZE, CInterfaceIconList::ICON_SIZE);
}

class CInterfaceDelegate : public QStyledItemDelegate
{
public:
    CInterfaceDelegate(IInterfaceIconSource *source, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_pSource(source)
    {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(GRID_WIDTH, GRID_HEIGHT);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const int row = index.row();
        const QRect cell = option.rect;
        painter->save();
        painter->fillRect(cell, option.palette.base());
        const QRect square = SquareIn(cell);
        painter->fillRect(square, m_pSource->GetInterfaceColour(row));
        m_pSource->GetInterfaceIcon(row).paint(painter, square);

        QFont font = option.font;
        font.setUnderline(option.state & QStyle::State_MouseOver);
        painter->setFont(font);
        const bool selected = option.state & QStyle::State_Selected;
        // QRect::bottom() is the last row inside, not one past it. For a cell at 0,0 the square
        // ends at row 35, so the label starts at 38 and is 71 - 35 - 3 = 33 high.
        const QRect label(cell.x() + 2, square.bottom() + 3, cell.width() - 4,
                          cell.bottom() - square.bottom() - 3);
        if (selected)
            painter->fillRect(label, option.palette.highlight());
        painter->setPen(selected ? option.palette.highlightedText().color()
                                 : option.palette.text().color());
        // Twice the width leaves room for about two wrapped lines, 184 pixels for a 92 wide label,
        // before the dots appear.
        const QString text = painter->fontMetrics().elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, label.width() * 2);
        painter->drawText(label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, text);
        painter->restore();
    }

private:
    IInterfaceIconSource *m_pSource;
};

} // namespace

CInterfaceIconList::CInterfaceIconList(IInterfaceIconSource *source, QWidget *parent)
    : QListView(parent)
{
    auto *model = new CInterfaceListModel(source, this);
    m_pModel = model;
    setModel(model);
    setItemDelegate(new CInterfaceDelegate(source, this));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setGridSize(QSize(GRID_WIDTH, GRID_HEIGHT));
    setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Tracking and hover let the view follow the mouse with no button pressed, which the
    // delegate's underline depends on.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // The panel has the colour of the dialog's buttons, as its text background.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    setPalette(colours);
}

void CInterfaceIconList::SetItemCount()
{
    static_cast<CInterfaceListModel *>(m_pModel)->Reset();
}

void CInterfaceIconList::UpdateItem(int position)
{
    static_cast<CInterfaceListModel *>(m_pModel)->Changed(position);
}

QRect CInterfaceIconList::SquareRect(int position) const
{
    return SquareIn(visualRect(m_pModel->index(position, 0)));
}
