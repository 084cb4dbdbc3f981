/*
 * Turns the top-level rows of a tree widget into tab-separated text for the clipboard, a file or
 * the printer, and keeps a sort choice that outlives reloads. A subclass builds its rows through
 * NewRow, adds them and then calls ApplySort, which repeats the last header click. Mouse and
 * keyboard both end in ShowContextMenu, whose menu calls back into the list. A colour picked there
 * is only signalled; the list changes its look when SetBackColor or SetTextColor is called.
 */
#include "historyviews/HistoryList.h"

#include "historyviews/HistoryListActions.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

using namespace HistoryViews;

namespace {

// Rows compare by the sort column's text without regard to case.
class CHistoryListItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Called by the widget's sort. Values compare as text, so "10" comes before "9". An item
    // outside a tree has no sort column and compares by column 0.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

CHistoryList::CHistoryList(const QStringList &headers, QWidget *parent)
    : QTreeWidget(parent)
{
    // The rows are flat, so no space is kept for expand arrows. Uniform heights let the view
    // measure one row instead of each of them.
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHeaderLabels(headers);
    setColumnWidth(0, 130);
    setColumnWidth(1, 100);
    setColumnWidth(2, 130);
    headerItem()->setTextAlignment(0, Qt::AlignCenter);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CHistoryList::OnHeaderClicked);
}

// Rows have to come from here to sort without regard to case, since a plain QTreeWidgetItem
// compares differently. The new item belongs to no tree until the caller adds it.
QTreeWidgetItem *CHistoryList::NewRow(const QStringList &texts)
{
    return new CHistoryListItem(texts);
}

QString CHistoryList::RowText(const QTreeWidgetItem *item) const
{
    QStringList texts;
    for (int i = 0; i < columnCount(); ++i)
        texts << item->text(i);
    return texts.join(QLatin1Char('\t'));
}

// Rows come in their present order on screen, so saved and printed text follows the user's sort.
QStringList CHistoryList::AllRowTexts() const
{
    QStringList rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        rows << RowText(topLevelItem(i));
    return rows;
}

// Walks the rows from top to bottom instead of using selectedItems, so the copied text keeps the
// displayed order.
QStringList CHistoryList::SelectedRowTexts() const
{
    QStringList rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            rows << RowText(topLevelItem(i));
    return rows;
}

int CHistoryList::HasSelectedRows() const
{
    return selectedItems().isEmpty() ? 0 : 1;
}

void CHistoryList::SelectAllRows()
{
    selectAll();
}

void CHistoryList::CopyRows() const
{
    // The qualification is needed: inside the class the plain name finds the member, which takes
    // no text. PrintRows below does the same.
    HistoryViews::CopyRows(RowsText(SelectedRowTexts()));
}

void CHistoryList::SaveRows()
{
    SaveRowsAs(this, RowsText(AllRowTexts()));
}

void CHistoryList::PrintRows() const
{
    HistoryViews::PrintRows(RowsText(AllRowTexts()));
}

void CHistoryList::OnHeaderClicked(int column)
{
    // The direction turns over on each click, also when the column changes. The flag starts at 1,
    // so the first click sorts ascending; a click on another column then sorts that one
    // descending.
    m_nSortColumn = column;
    m_bSortDescending = !m_bSortDescending;
    ApplySort();
}

void CHistoryList::ApplySort()
{
    // Minus one means no header was clicked yet; the rows then stay in the order they were added.
    if (m_nSortColumn < 0)
        return;
    const Qt::SortOrder order = m_bSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortItems(m_nSortColumn, order);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(m_nSortColumn, order);
}

void CHistoryList::SetBackColor(uint32_t crColor)
{
    // The value is kept beside the palette because the colour dialog is preset from it. No signal
    // is emitted here, so a slot of BackColorChosen may call this without a loop.
    m_crBackColor = crColor;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, ColorFromRef(crColor));
    setPalette(palette);
}

void CHistoryList::SetTextColor(uint32_t crColor)
{
    m_crTextColor = crColor;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, ColorFromRef(crColor));
    setPalette(palette);
}

QMenu *CHistoryList::CreateContextMenu(QWidget *parent)
{
    CHistoryMenu entries;
    // The enabled states are taken once, at creation, so a menu has to be built anew for each
    // opening.
    entries.bSave = entries.bPrint = HasRows();
    entries.bCopy = HasSelectedRows();
    entries.bClear = CanClear();
    // The handlers hold a bare pointer to this list, so the menu must not be used after the list
    // is gone. ClearRows is virtual and reaches the subclass.
    entries.onSave = [this] { SaveRows(); };
    entries.onPrint = [this] { PrintRows(); };
    entries.onCopy = [this] { CopyRows(); };
    entries.onSelectAll = [this] { SelectAllRows(); };
    entries.onClear = [this] { ClearRows(); };
    // A cancelled dialog emits nothing, and the uninitialised colour is then not read.
    entries.onBackColor = [this] {
        uint32_t color;
        if (PickColor(this, m_crBackColor, &color))
            emit BackColorChosen(color);
    };
    entries.onTextColor = [this] {
        uint32_t color;
        if (PickColor(this, m_crTextColor, &color))
            emit TextColorChosen(color);
    };
    return CreateHistoryMenu(parent, entries);
}

void CHistoryList::ShowContextMenu(const QPoint &globalPos)
{
    QMenu *menu = CreateContextMenu(this);
    // popup returns at once while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QPoint CHistoryList::KeyboardMenuPosition() const
{
    const QList<QTreeWidgetItem *> selected = selectedItems();
    QTreeWidgetItem *first = nullptr;
    for (int i = 0; i < topLevelItemCount() && !first; ++i)
        if (topLevelItem(i)->isSelected())
            first = topLevelItem(i);
    // visualItemRect is in viewport coordinates, which start below the header, so the viewport
    // does the mapping. Without a selection the menu opens at the list's own top left corner.
    if (first)
        return viewport()->mapToGlobal(visualItemRect(first).topLeft());
    return mapToGlobal(QPoint(0, 0));
}

void CHistoryList::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu asked for by key has no useful mouse position, so it is placed by the selection.
    ShowContextMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                : KeyboardMenuPosition());
}

void CHistoryList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        ShowContextMenu(KeyboardMenuPosition());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CHistoryList::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so that its background does not cover the line drawn below.
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(4, 4, -4, -4), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromLatin1(EMPTY_PANE_TEXT));
}
