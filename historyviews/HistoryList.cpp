#include "historyviews/HistoryList.h"

#include "historyviews/HistoryListActions.h"
#include "tools/ListText.h"
#include "tools/ResultListMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

using namespace HistoryViews;

// The result lists' menu as the history lists have it: "&Clear" only where the list allows
// it, the entries grouped by separators, and "Background Color" and "Text Color" after them.
class CHistoryListMenu : public CResultListMenu
{
public:
    explicit CHistoryListMenu(CHistoryList *list)
        : CResultListMenu(list, std::string(CListText::PING_SEPARATOR), CListText::PING_PRINT_FILE)
        , m_pHistoryList(list)
    {}

    // Without a selected row the menu opens at the list's own corner, above its headers.
    QPoint KeyboardPosition() const override
    {
        if (m_pHistoryList->HasSelectedRows())
            return CResultListMenu::KeyboardPosition();
        return m_pHistoryList->mapToGlobal(QPoint(0, 0));
    }

    void Clear() override { m_pHistoryList->ClearRows(); }

protected:
    bool CanClear() const override { return m_pHistoryList->CanClear(); }

    void AddEntries(QMenu *menu) override
    {
        for (QAction *action : menu->actions()) {
            if (action->data().toInt() == ID_PRINT)
                menu->insertSeparator(action);
        }
        menu->addSeparator();
        AddColorEntry(menu, "Background Color", ID_BACK_COLOR, &CHistoryList::m_crBackColor,
                      &CHistoryList::BackColorChosen);
        AddColorEntry(menu, "Text Color", ID_TEXT_COLOR, &CHistoryList::m_crTextColor,
                      &CHistoryList::TextColorChosen);
    }

private:
    void AddColorEntry(QMenu *menu, const char *text, int id, uint32_t CHistoryList::*current,
                       void (CHistoryList::*chosen)(uint32_t))
    {
        QAction *action = menu->addAction(QString::fromLatin1(text));
        action->setData(id);
        CHistoryList *list = m_pHistoryList;
        QObject::connect(action, &QAction::triggered, menu, [list, current, chosen] {
            uint32_t color;
            if (PickColor(list->m_pPrompts, list, list->*current, &color))
                emit(list->*chosen)(color);
        });
    }

    CHistoryList *m_pHistoryList;
};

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
    , m_pMenu(new CHistoryListMenu(this))
{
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

int CHistoryList::HasSelectedRows() const
{
    return selectedItems().isEmpty() ? 0 : 1;
}

void CHistoryList::SelectAllRows()
{
    m_pMenu->SelectAll();
}

void CHistoryList::CopyRows() const
{
    // Called directly, an empty selection empties the clipboard.
    QApplication::clipboard()->setText(QString::fromStdString(m_pMenu->ListText(true)));
}

void CHistoryList::SaveRows()
{
    m_pMenu->SaveAs();
}

void CHistoryList::PrintRows() const
{
    m_pMenu->Print();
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
    return m_pMenu->CreateMenu(parent);
}

void CHistoryList::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        m_pMenu->OpenAt(m_pMenu->KeyboardPosition());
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
