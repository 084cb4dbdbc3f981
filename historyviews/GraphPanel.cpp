/*
 * Draws one graph item of a device from its stored samples, or lists them in a table, beside a
 * list of the items to choose from. SetDevice fills the item list, LoadItem reads the chosen item
 * into a builder, and FinishLoad has the builder work out statistics and range before a repaint.
 * Refresh adds newer samples to the same builder unless the items themselves changed. The table
 * model points into the builder's series, so it is detached before a builder is replaced or
 * dropped. m_nLoadedItem indexes m_items and is -1 while nothing is loaded.
 */
#include "historyviews/GraphPanel.h"

#include "history/GraphAxis.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryStatements.h"
#include "historyviews/GraphSettingDlg.h"
#include "historyviews/HistoryListActions.h"
#include "historyviews/SampleTableModel.h"
#include "monitor/DeviceItem.h"
#include "monitor/GraphItems.h"
#include "platform/Clock.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <QTreeWidget>

#include <algorithm>

using namespace HistoryViews;

namespace {

constexpr int ITEM_NAME_WIDTH = 100;
constexpr int ITEM_RANGE_WIDTH = 220;

QString RangeText(std::time_t start, std::time_t end)
{
    auto format = [](std::time_t t) {
        tm local{};
        localtime_r(&t, &local);
        // A local time with a four-digit year takes 19 characters, so 32 bytes hold it; strftime
        // returns the length without the closing zero.
        char text[32];
        const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return QString::fromLatin1(text, int(n));
    };
    return format(start) + QStringLiteral(" - ") + format(end);
}

bool SameItems(const std::vector<CGraphItem> &a, const std::vector<CGraphItem> &b)
{
    // With both end iterators given, std::equal also returns false for lists of different length.
    // Order counts: the same items in another order are a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const CGraphItem &x, const CGraphItem &y) {
                          return x.m_nItem == y.m_nItem && x.m_strName == y.m_strName &&
                                 x.m_strSubject == y.m_strSubject && x.m_nDataMode == y.m_nDataMode;
                      });
}

} // namespace

CGraphPanel::CGraphPanel(QWidget *parent, const Platform::IClock *clock)
    : QWidget(parent)
    , m_clock(Platform::ClockOrSystem(clock))
{
    setObjectName(QStringLiteral("GraphPanel"));
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // over the splitter.
    setMouseTracking(true);
    // Tells Qt not to erase the background first; paintEvent must therefore fill the whole widget
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const std::time_t now = m_clock.Now();
    m_range.m_timeStart = now - DEFAULT_SPAN;
    m_range.m_timeEnd = now;
    m_range.m_fMinimum = 0.0f;
    m_range.m_fMaximum = 10.0f;
    m_range.m_bAutomatic = 1;

    m_pModel = new CSampleTableModel(this);
    m_pSampleTable = new QTableView(this);
    m_pSampleTable->setObjectName(QStringLiteral("SampleTable"));
    m_pSampleTable->setModel(m_pModel);
    m_pSampleTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pSampleTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pSampleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pSampleTable->setWordWrap(false);
    m_pSampleTable->setShowGrid(false);
    // Every row is one line high: the view never measures a million rows.
    m_pSampleTable->verticalHeader()->hide();
    m_pSampleTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_pSampleTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_pSampleTable->horizontalHeader()->setSectionsClickable(true);
    m_pSampleTable->horizontalHeader()->setHighlightSections(false);
    m_pSampleTable->setColumnWidth(CSampleTableModel::COLUMN_VALUE, 170);
    m_pSampleTable->setColumnWidth(CSampleTableModel::COLUMN_TIME, 200);
    m_pSampleTable->setColumnWidth(CSampleTableModel::COLUMN_RESPOND, 200);
    m_pSampleTable->hide();
    connect(m_pSampleTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &CGraphPanel::OnSampleHeaderClicked);

    m_pItemList = new QTreeWidget(this);
    m_pItemList->setObjectName(QStringLiteral("ItemList"));
    m_pItemList->setRootIsDecorated(false);
    m_pItemList->setUniformRowHeights(true);
    m_pItemList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pItemList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pItemList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Time Range")});
    m_pItemList->headerItem()->setTextAlignment(0, Qt::AlignCenter);
    m_pItemList->setColumnWidth(0, ITEM_NAME_WIDTH);
    m_pItemList->setColumnWidth(1, ITEM_RANGE_WIDTH);
    // Fires for the user's choice of an item. Code that changes the current item itself blocks
    // this signal and calls LoadItem directly, so that the samples are read once.
    connect(m_pItemList, &QTreeWidget::currentItemChanged, this, [this] { LoadItem(); });
    connect(m_pItemList, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSettings(); });

    ApplyColors();
    // LayOut does nothing until this is set, because a resize event must not reach child widgets
    // that do not exist yet.
    m_bLaidOut = 1;
    LayOut();
}

CGraphPanel::~CGraphPanel()
{
    // The model must not outlive the arrays it points into.
    m_pModel->SetSeries(nullptr);
}

std::vector<CGraphItem> CGraphPanel::ItemsOf(const CDeviceItem *device)
{
    return GraphItemsOf(device);
}

// A null database or device leaves the pointer or id from the earlier call in place. Without any
// database the call ends before the item list is touched.
void CGraphPanel::SetDevice(CHistoryDatabase *database, const CDeviceItem *device)
{
    if (database)
        m_pDatabase = database;
    if (device)
        m_nDeviceId = device->m_nDeviceId;
    if (!m_pDatabase)
        return;
    FillItemList(device);
    if (m_pItemList->topLevelItemCount() > 0) {
        // Unblocked, selecting the first row would load it through the signal, and the call below
        // would load it a second time.
        const QSignalBlocker blocker(m_pItemList);
        m_pItemList->setCurrentItem(m_pItemList->topLevelItem(0));
    }
    LoadItem();
}

void CGraphPanel::FillItemList(const CDeviceItem *device)
{
    // Clearing the list changes its current item. LoadItem must not run then, as m_items still
    // holds the former items and no longer matches the rows.
    const QSignalBlocker blocker(m_pItemList);
    m_pItemList->clear();
    m_items = ItemsOf(device);
    for (const CGraphItem &item : m_items)
        m_pItemList->addTopLevelItem(new QTreeWidgetItem({FromBytes(item.m_strName), QString()}));
    FitItemColumns();
}

// Brings the shown item up to date by reading newer samples only. A device other than the shown
// one is ignored, so the caller may pass one without checking.
void CGraphPanel::Refresh(const CDeviceItem *device)
{
    if (!m_pDatabase || !device || device->m_nDeviceId != m_nDeviceId)
        return;
    const std::vector<CGraphItem> items = ItemsOf(device);
    if (!SameItems(items, m_items)) {
        // The user changed the device's services or objects: keep the item if it is still
        // there, else start over at the echo time.
        const int current = m_pItemList->indexOfTopLevelItem(m_pItemList->currentItem());
        // A copy, because FillItemList replaces the vector the name lives in. It stays empty when
        // no row is current.
        const std::string name =
            current >= 0 && current < int(m_items.size()) ? m_items[current].m_strName : "";
        FillItemList(device);
        int select = 0;
        // The position may have moved, so the item is found by name; of several equal names the
        // last one wins.
        for (int i = 0; i < int(m_items.size()); ++i)
            if (m_items[i].m_strName == name)
                select = i;
        {
            const QSignalBlocker blocker(m_pItemList);
            // With no items left, topLevelItem gives null and no row becomes current; LoadItem
            // then finds no index and leaves the graph empty.
            m_pItemList->setCurrentItem(m_pItemList->topLevelItem(select));
        }
        LoadItem();
        return;
    }
    if (!m_pBuilder || m_nLoadedItem < 0 || m_nLoadedItem >= int(m_items.size()))
        return;
    int added = 0;
    CGraphLoader::LoadNewer(m_pDatabase, m_nDeviceId, m_items[m_nLoadedItem], m_pBuilder.get(),
                            &added);
    // The builder is still the same object, so the model keeps its series pointer and need only
    // learn that the series grew.
    if (added > 0)
        m_pModel->SamplesAppended();
    if (added > 0 && m_items[m_nLoadedItem].m_nItem == GRAPH_ITEM_ECHO_BAND)
        CGraphLoader::LoadEchoBand(m_pDatabase, m_nDeviceId, &m_band);
    // Also without new rows: a service's last state lasts until now.
    FinishLoad();
}

void CGraphPanel::Clear()
{
    // The model lets go of the series first, since the next line destroys the builder that owns
    // it.
    m_pModel->SetSeries(nullptr);
    m_pBuilder.reset();
    m_nLoadedItem = -1;
    m_items.clear();
    {
        // m_pDatabase is still set here, so an unblocked change of the current item would get past
        // the first test in LoadItem.
        const QSignalBlocker blocker(m_pItemList);
        m_pItemList->clear();
    }
    m_pDatabase = nullptr;
    m_statistics = CGraphStatistics();
    update();
}

// The pointer holds until the next LoadItem or Clear, which replace or drop the builder. Null when
// nothing is loaded.
const CGraphSeries *CGraphPanel::GetSeries() const
{
    return m_pBuilder ? &m_pBuilder->GetSeries() : nullptr;
}

// Goes by the loaded item, not the highlighted row. The pointer leads into m_items and ends with
// the next FillItemList or Clear.
const CGraphItem *CGraphPanel::GetCurrentItem() const
{
    return m_nLoadedItem >= 0 && m_nLoadedItem < int(m_items.size()) ? &m_items[m_nLoadedItem]
                                                                     : nullptr;
}

// Replaces the builder by one for the current row of the item list. Without a usable row the old
// samples are dropped all the same, leaving an empty graph.
void CGraphPanel::LoadItem()
{
    if (!m_pDatabase)
        return;
    m_pModel->SetSeries(nullptr);
    // The old builder lives on in this local until its series has been handed to the new one. The
    // model was detached above, so nothing still reads that series.
    std::unique_ptr<CGraphSeriesBuilder> previous = std::move(m_pBuilder);
    // Set before the early return below, so that GetCurrentItem gives null when no row can be
    // loaded.
    m_nLoadedItem = -1;
    const int index = m_pItemList->indexOfTopLevelItem(m_pItemList->currentItem());
    if (index < 0 || index >= int(m_items.size())) {
        update();
        return;
    }
    const CGraphItem &item = m_items[index];
    // Without a settings row the ranges follow the data, starting from the present ones.
    CGraphRange range = m_range;
    // ReadSettings works on a local copy; m_range keeps the former values until FinishLoad passes
    // it to the builder.
    if (!CGraphLoader::ReadSettings(m_pDatabase, m_nDeviceId, item.m_strName, &range))
        range.m_bAutomatic = 1;
    m_pBuilder = std::make_unique<CGraphSeriesBuilder>(item.m_nItem, item.m_nDataMode, range);
    if (previous)
        m_pBuilder->Recycle(std::move(previous->GetSeries()));
    previous.reset();
    CGraphLoader::Load(m_pDatabase, m_nDeviceId, item, m_pBuilder.get());
    m_band.clear();
    if (item.m_nItem == GRAPH_ITEM_ECHO_BAND)
        CGraphLoader::LoadEchoBand(m_pDatabase, m_nDeviceId, &m_band);
    // Must precede FinishLoad, which writes the time range into the row with this index.
    m_nLoadedItem = index;
    m_pModel->SetSeries(&m_pBuilder->GetSeries());
    FinishLoad();
}

void CGraphPanel::FinishLoad()
{
    if (!m_pBuilder)
        return;
    // The present time is passed in because a service's last state is drawn up to now; a later
    // call can thus change the result without any new sample.
    m_pBuilder->Finish(m_clock.Now(), &m_statistics, &m_range);
    UpdateRangeText();
    update();
}

void CGraphPanel::UpdateRangeText()
{
    // For index -1 topLevelItem returns null, and no row is written.
    if (QTreeWidgetItem *row = m_pItemList->topLevelItem(m_nLoadedItem))
        row->setText(1, RangeText(m_range.m_timeStart, m_range.m_timeEnd));
    FitItemColumns();
}

void CGraphPanel::FitItemColumns()
{
    // Long item names and the two time texts of a range fit; never narrower than at first.
    const int widths[] = {ITEM_NAME_WIDTH, ITEM_RANGE_WIDTH};
    for (int column = 0; column < 2; ++column) {
        // Fitting to the contents can also shrink a column, so the first width is put back as a
        // minimum: a name column fitted to 60 pixels becomes 100, one fitted to 140 stays.
        m_pItemList->resizeColumnToContents(column);
        if (m_pItemList->columnWidth(column) < widths[column])
            m_pItemList->setColumnWidth(column, widths[column]);
    }
}

// Any value but zero turns the table on. In table mode paintEvent leaves out the graph, whose
// place the table takes.
void CGraphPanel::SetTableMode(int bTableMode)
{
    m_bTableMode = bTableMode ? 1 : 0;
    m_pSampleTable->setVisible(m_bTableMode);
    update();
}

void CGraphPanel::ApplyColors()
{
    const QColor back = ColorFromRef(m_crBackColor);
    const QColor text = ColorFromRef(m_crTextColor);
    for (QWidget *list :
         {static_cast<QWidget *>(m_pItemList), static_cast<QWidget *>(m_pSampleTable)}) {
        // Changing a copy of the present palette keeps its other colours, such as that of the
        // selection.
        QPalette palette = list->palette();
        palette.setColor(QPalette::Base, back);
        palette.setColor(QPalette::Text, text);
        list->setPalette(palette);
    }
    update();
}

void CGraphPanel::SetBackColor(uint32_t crColor)
{
    m_crBackColor = crColor;
    ApplyColors();
}

void CGraphPanel::SetTextColor(uint32_t crColor)
{
    m_crTextColor = crColor;
    ApplyColors();
}

void CGraphPanel::SetSplitterPosition(int x)
{
    // Only the left limit is applied here. For a splitter beyond the right edge LayOut gives the
    // table a width of zero.
    m_nSplitter = std::max(x, int(SPLITTER_LIMIT));
    LayOut();
}

// Places the item list left and the table right of the splitter, with a margin around each. With a
// margin of 4, the splitter at 200 and a panel of 800 by 400, the list starts at 4 and is 192
// wide, the table starts at 204 and is 592 wide, and both are 392 high.
void CGraphPanel::LayOut()
{
    if (!m_bLaidOut)
        return;
    const int m = m_nMargin;
    const int h = std::max(0, height() - 2 * m);
    m_pItemList->setGeometry(m, m, std::max(0, m_nSplitter - 2 * m), h);
    m_pSampleTable->setGeometry(m_nSplitter + m, m, std::max(0, width() - m_nSplitter - 2 * m), h);
    update();
}

void CGraphPanel::resizeEvent(QResizeEvent *)
{
    LayOut();
}

int CGraphPanel::HasRows() const
{
    // LoadItem feeds the model in both modes, so this also tells whether the graph has samples.
    return m_pModel->rowCount() > 0 ? 1 : 0;
}

int CGraphPanel::CanDelete() const
{
    if (!m_bTableMode || !m_pSampleTable->selectionModel())
        return 0;
    const QModelIndexList rows = m_pSampleTable->selectionModel()->selectedRows();
    if (rows.isEmpty() || !m_pModel->GetSeries())
        return 0;
    // Services are refused here because DeleteSamples treats every kind other than ICMP as an SNMP
    // sample.
    return m_pModel->GetSeries()->GetKind() != SAMPLE_KIND_SERVICE ? 1 : 0;
}

void CGraphPanel::PrintTable() const
{
    // Takes all rows of the model, not the selection, and so works while the graph is shown.
    QStringList rows;
    for (int i = 0; i < m_pModel->rowCount(); ++i)
        rows << m_pModel->RowText(i);
    PrintRows(RowsText(rows));
}

void CGraphPanel::SaveTable()
{
    QStringList rows;
    for (int i = 0; i < m_pModel->rowCount(); ++i)
        rows << m_pModel->RowText(i);
    SaveRowsAs(this, RowsText(rows));
}

void CGraphPanel::CopyTable() const
{
    QModelIndexList selected = m_pSampleTable->selectionModel()->selectedRows();
    // selectedRows promises no order; sorting by row number makes the copied text follow the table
    // from top to bottom.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList rows;
    for (const QModelIndex &index : selected)
        rows << m_pModel->RowText(index.row());
    CopyRows(RowsText(rows));
}

void CGraphPanel::SelectAllSamples()
{
    m_pSampleTable->selectAll();
}

// Deletes the selected samples from the database and then from the series. A sample whose
// statement fails stays in both, and the loop goes on with the next.
void CGraphPanel::DeleteSamples()
{
    if (!CanDelete() || !m_pDatabase || !m_pBuilder || !GetCurrentItem())
        return;
    CGraphSeries &series = m_pBuilder->GetSeries();
    const CGraphItem item = *GetCurrentItem();
    const QModelIndexList selected = m_pSampleTable->selectionModel()->selectedRows();
    bool removed = false;
    // Samples are only marked inside the loop. Taking them out at once would shift the rows behind
    // them, and the remaining indexes in the selection would name other samples.
    for (const QModelIndex &index : selected) {
        const std::size_t sample = m_pModel->GetSampleIndex(index.row());
        const std::string time = series.GetTimeText(sample);
        const int deleted =
            series.GetKind() == SAMPLE_KIND_ICMP
                ? DeletePerformanceSample(*m_pDatabase, m_nDeviceId, time)
                : DeleteSnmpSample(*m_pDatabase, m_nDeviceId, item.m_strSubject, time);
        if (!deleted)
            continue;
        series.MarkDeleted(sample);
        removed = true;
    }
    if (removed)
        m_pModel->RemoveDeleted();
    update();
}

void CGraphPanel::OpenSettings()
{
    if (!m_pDatabase || !GetCurrentItem())
        return;
    CGraphSettingDlg dialog(this);
    dialog.SetValues(m_range.m_timeStart, m_range.m_timeEnd, m_range.m_fMinimum, m_range.m_fMaximum,
                     m_range.m_bAutomatic);
    dialog.SetPrompts(m_pPrompts);
    // A function set in m_fnRunSettings runs in place of the modal dialog and must return
    // QDialog::Accepted for the values to be taken.
    const int result = m_fnRunSettings ? m_fnRunSettings(dialog) : dialog.exec();
    if (result != QDialog::Accepted)
        return;
    m_range.m_timeStart = dialog.m_timeStart;
    m_range.m_timeEnd = dialog.m_timeEnd;
    m_range.m_fMinimum = dialog.m_fMinimum;
    m_range.m_fMaximum = dialog.m_fMaximum;
    m_range.m_bAutomatic = dialog.m_bAutomatic;
    const std::string name = GetCurrentItem()->m_strName;
    // Saved before LoadItem, which reads the settings back under the item's name. If they cannot
    // be read there, it starts from the values just put in m_range, with the automatic range on.
    CGraphLoader::SaveSettings(m_pDatabase, m_nDeviceId, name, m_range);
    LoadItem();
}

void CGraphPanel::OnSampleHeaderClicked(int column)
{
    m_nSortColumn = column;
    // Each click turns the direction, also when it falls on another column.
    m_bSortDescending = !m_bSortDescending;
    m_pModel->Sort(column, m_bSortDescending);
    // The model sorts by itself and the view's own sorting is not switched on, so the arrow in the
    // header has to be set by hand.
    m_pSampleTable->horizontalHeader()->setSortIndicatorShown(true);
    m_pSampleTable->horizontalHeader()->setSortIndicator(
        column, m_bSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

QRect CGraphPanel::GraphArea() const
{
    // The same rectangle LayOut gives the table, so graph and table take each other's place
    // exactly.
    const int m = m_nMargin;
    return QRect(m_nSplitter + m, m, std::max(0, width() - m_nSplitter - 2 * m),
                 std::max(0, height() - 2 * m));
}

// Relies on m_nPlotLeft, m_nPlotTop and m_nLabelHeight, which PaintGraph measures; between paints
// the result is that of the last one. In a small panel the width or height can come out negative.
QRect CGraphPanel::GetPlotRect() const
{
    const QRect area = GraphArea();
    // Leaves room for the time labels, which start 2 pixels below the plot. With a font 16 high at
    // least 19 pixels are kept, and the labels need 18.
    const int bottomSpace = std::max(m_nBottomMargin, fontMetrics().height() + 3);
    return QRect(QPoint(m_nPlotLeft, m_nPlotTop),
                 QPoint(area.right() - 10, area.bottom() - m_nLabelHeight - bottomSpace));
}

// Measures the texts first, derives the plot rectangle from them, then draws axes, title, samples
// and statistics in that order. The measurements go into members, as GetPlotRect reads them.
void CGraphPanel::PaintGraph(QPainter &painter) const
{
    const QRect area = GraphArea();
    if (area.width() < 40 || area.height() < 40)
        return;
    const QColor text = ColorFromRef(m_crTextColor);
    painter.setPen(QPen(text, 1));
    painter.setBrush(Qt::NoBrush);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int rows = HasRows();
    const int item = GetCurrentItem() ? GetCurrentItem()->m_nItem : GRAPH_ITEM_ICMP;

    float minimum = m_range.m_fMinimum;
    float maximum = m_range.m_fMaximum;
    // A range without height would make the value scale divide by zero. Bounds of 5 and 5 are
    // drawn as 5 to 6, while m_range itself stays as it is.
    if (maximum == minimum)
        maximum += 1.0f;
    QString valueLabels[5];
    int labelWidth = 0;
    // All five labels are made before anything is drawn, because the widest one decides where the
    // plot begins.
    for (int i = 0; i < 5; ++i) {
        valueLabels[i] = ValueAxisLabel(minimum, maximum, i);
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(valueLabels[i]));
    }
    m_nAxisWidth = labelWidth + 10;
    // The statistics line is drawn only when there are rows; without them the plot gets its space.
    m_nLabelHeight = rows ? metrics.height() + 15 : 0;

    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPixelSize(TITLE_FONT_PIXELS);
    titleFont.setWeight(QFont::Normal);
    // The title is turned by 90 degrees, so the height of its font is the width it takes up.
    const int titleWidth = QFontMetrics(titleFont).height() + 2;

    // With the area starting at 204, a title 18 wide and a widest label of 30, the axis takes 40
    // and the plot starts at 262. Both members must be set before GetPlotRect is called.
    m_nPlotLeft = area.left() + titleWidth + m_nAxisWidth;
    m_nPlotTop = area.top() + metrics.height() / 2 + 2;
    const QRect plot = GetPlotRect();
    if (plot.width() < 10 || plot.height() < 10)
        return;

    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so it is made
    // smaller by one to stay inside the area.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());

    // Value axis: the minimum at the bottom, the maximum 5 pixels below the top.
    const int valueHeight = plot.height() - 5;
    for (int i = 0; i < 5; ++i) {
        // Labels go up in quarters of the height: for a plot top of 10 and a height of 205, label
        // 0 lies at 215, label 2 at 115 and label 4 at 15.
        const int y = plot.top() + 5 + valueHeight * (4 - i) / 4;
        const QRect box(area.left() + titleWidth, y - metrics.height() / 2, m_nAxisWidth - 4,
                        metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, valueLabels[i]);
        // The two outer values lie at the ends of the axis and get no tick mark.
        if (i > 0 && i < 4)
            painter.drawLine(plot.left() - 3, y, plot.left() + 3, y);
    }

    // Time axis.
    const std::int64_t span = std::int64_t(m_range.m_timeEnd - m_range.m_timeStart);
    const CTimeAxis axis = TimeAxisFor(span);
    if (axis.m_nIntervals > 0) {
        // One label more than there are intervals, as both ends have one.
        for (int i = 0; i <= axis.m_nIntervals; ++i) {
            const int x = plot.left() + plot.width() * i / axis.m_nIntervals;
            const QString label = TimeAxisLabel(axis, span, i);
            const int w = metrics.horizontalAdvance(label);
            // The first label starts at the axis; the others are centred on their tick but pushed
            // left to stay inside the area. A label 60 wide at x 500 would start at 470, yet with
            // the area ending at 510 it starts at 449.
            const int left = i == 0 ? x : std::min(x - w / 2, area.right() - w - 1);
            painter.drawText(QRect(left, plot.bottom() + 2, w + 1, metrics.height()),
                             Qt::AlignLeft | Qt::AlignTop, label);
            if (i > 0 && i < axis.m_nIntervals)
                painter.drawLine(x, plot.bottom() - 3, x, plot.bottom() + 3);
        }
    }

    // The item's name along the value axis, reading upwards.
    if (const CGraphItem *shown = GetCurrentItem()) {
        QString title = FromBytes(shown->m_strName);
        if (IsEchoTimeItem(shown->m_nItem))
            title += QStringLiteral(" (ms)");
        else if (shown->m_nItem == GRAPH_ITEM_ECHO_LOSS)
            title += QStringLiteral(" (%)");
        painter.save();
        painter.setFont(titleFont);
        // After moving the origin to the middle of the plot's height and turning it, x runs
        // upwards. A box from minus half the height, as long as the plot is high, therefore
        // centres the title on the axis.
        painter.translate(area.left() + 1, plot.center().y());
        painter.rotate(-90);
        painter.drawText(QRect(-plot.height() / 2, 0, plot.height(), titleWidth),
                         Qt::AlignHCenter | Qt::AlignTop, title);
        painter.restore();
    }

    // Samples.
    const CGraphSeries *series = GetSeries();
    if (series && series->Size() > 0) {
        CGraphMapping mapping;
        mapping.m_nLeft = plot.left();
        mapping.m_nTop = plot.top();
        mapping.m_nWidth = plot.width();
        mapping.m_nHeight = valueHeight;
        mapping.m_timeStart = m_range.m_timeStart;
        mapping.m_timeEnd = m_range.m_timeEnd;
        // The widened bounds from above, not those in m_range, so that the samples fit the labels
        // and the range is never empty.
        mapping.m_fMinimum = minimum;
        mapping.m_fMaximum = maximum;
        painter.save();
        // With a fixed range, samples can lie outside it; clipping keeps them off the labels and
        // the item list.
        painter.setClipRect(plot.adjusted(0, 0, 1, 1));
        // The band from each check's fastest to its slowest echo, under the average.
        if (item == GRAPH_ITEM_ECHO_BAND && m_band.size() > 1) {
            // The outline runs along the maxima from left to right and back along the minima, so
            // it does not cross itself: for three checks max 1, 2, 3, then min 3, 2, 1. A single
            // check would enclose no area.
            QPolygon band;
            for (const auto &point : m_band)
                band << QPoint(mapping.X(point.time), mapping.Y(point.dMax));
            for (auto it = m_band.rbegin(); it != m_band.rend(); ++it)
                band << QPoint(mapping.X(it->time), mapping.Y(it->dMin));
            QColor fill = painter.pen().color();
            fill.setAlpha(60);
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawPolygon(band);
            painter.restore();
        }
        const bool steps = series->GetKind() == SAMPLE_KIND_SERVICE;
        CPolylineDecimator decimator(!steps);
        std::vector<QPoint> whole;
        // The index in whole at which each run starts. With starts 0 and 5 and nine points, the
        // first run is 0 to 4 and the second 5 to 8.
        std::vector<std::size_t> wholeRuns{0};
        std::vector<int> xs;
        auto add = [&](int x, int y) {
            if (m_bDecimate)
                decimator.Add(x, y);
            else
                whole.emplace_back(x, y);
        };
        // Breaks that follow each other without a point between them start only one run, so no run
        // but the last can be empty.
        auto breakLine = [&] {
            if (m_bDecimate)
                decimator.Break();
            else if (wholeRuns.back() != whole.size())
                wholeRuns.push_back(whole.size());
        };
        bool first = true;
        int previousY = 0;
        std::int64_t lastTime = 0;
        bool haveTimed = false;
        std::int64_t previousTimed = 0;
        for (std::size_t i = 0; i < series->Size(); ++i) {
            if (series->IsDeleted(i) || !series->HasTime(i))
                continue;
            // Where monitoring paused there is nothing to join: the line stops and starts
            // again. A service's state holds between its events, however far apart.
            const std::int64_t time = series->GetTime(i);
            if (!steps && haveTimed && series->IsGap(previousTimed, time))
                breakLine();
            // Noted before the test for an answer: gaps are measured from the last sample with a
            // time, answered or not. A row of unanswered echoes is thus no pause in monitoring.
            haveTimed = true;
            previousTimed = time;
            // An unanswered echo or reading has no value to draw; a service event always does.
            if (!steps && !series->IsAnswered(i))
                continue;
            const int x = mapping.X(series->GetTime(i));
            const int y = mapping.Y(series->GetValue(i));
            // A service's line goes level to the new event's x and then straight up or down. A
            // change at x 50 after one at x 10 gives the points (10, old), (50, old) and (50,
            // new).
            if (steps && !first)
                add(x, previousY);
            add(x, y);
            // One entry for each point in whole, so the same index serves both when dots are
            // chosen below. Service lines get no dots there and need none.
            if (!m_bDecimate && !steps)
                xs.push_back(x);
            first = false;
            previousY = y;
            lastTime = series->GetTime(i);
        }
        // Extends the last state level to the right by m_nTail, counted from the last drawn event.
        if (steps && !first && m_statistics.m_nTail > 0)
            add(mapping.X(lastTime + m_statistics.m_nTail), previousY);
        decimator.Finish();
        const std::vector<QPoint> &points = m_bDecimate ? decimator.GetPoints() : whole;
        const std::vector<std::size_t> &runs = m_bDecimate ? decimator.GetRuns() : wholeRuns;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const std::size_t begin = runs[r];
            const std::size_t end = r + 1 < runs.size() ? runs[r + 1] : points.size();
            // A run of one point has no line; only a dot can show it.
            if (end > begin + 1)
                painter.drawPolyline(points.data() + begin, int(end - begin));
        }
        if (m_bDecimate) {
            for (const QPoint &dot : decimator.GetDots())
                painter.drawEllipse(dot, 1, 1);
        } else if (!steps) {
            // Neighbours only within a run, as the thinned line counts them.
            for (std::size_t r = 0; r < wholeRuns.size(); ++r) {
                const std::size_t begin = wholeRuns[r];
                const std::size_t end = r + 1 < wholeRuns.size() ? wholeRuns[r + 1] : whole.size();
                const std::vector<int> runXs(xs.begin() + std::ptrdiff_t(begin),
                                             xs.begin() + std::ptrdiff_t(end));
                for (std::size_t i = begin; i < end; ++i)
                    if (GraphSampleHasDot(runXs, i - begin))
                        painter.drawEllipse(whole[i], 1, 1);
            }
        }
        // Also ends the clipping, without which the statistics below the plot would not appear.
        painter.restore();
    }

    // Statistics line.
    if (rows) {
        const QStringList texts = StatisticsTexts(item, m_statistics, axis.m_nUnitSeconds);
        int x = plot.left();
        // The strip is the font height plus 15, which leaves 8 pixels above the text and 7 below
        // it.
        const int y = area.bottom() - m_nLabelHeight + 8;
        for (const QString &part : texts) {
            const int w = metrics.horizontalAdvance(part);
            painter.drawText(QRect(x, y, w + 1, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                             part);
            x += w + 5;
        }
    }
}

void CGraphPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Covers the whole widget on every paint, which also wipes the splitter line drawn at an
    // earlier mouse position.
    painter.fillRect(rect(), ColorFromRef(m_crBackColor));
    if (!m_pDatabase) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromLatin1(EMPTY_PANE_TEXT));
    } else if (!m_bTableMode) {
        PaintGraph(painter);
    }
    if (m_bDragging && m_nDragLineX >= 0) {
        // Exclusive-or with white inverts the colours beneath, so the line stands out on dark
        // backgrounds as well as on light ones.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(QRect(m_nDragLineX - 2, 0, 4, height()), Qt::white);
    }
}

bool CGraphPanel::NearSplitter(int x) const
{
    // This is the strip LayOut leaves free between the item list and the table, where the mouse
    // reaches the panel itself: 196 to 204 for a splitter at 200 and a margin of 4.
    return x >= m_nSplitter - m_nMargin && x <= m_nSplitter + m_nMargin;
}

void CGraphPanel::mousePressEvent(QMouseEvent *event)
{
    const int x = event->position().toPoint().x();
    if (event->button() == Qt::LeftButton && NearSplitter(x)) {
        // During the drag only a line follows the mouse; the splitter keeps its place until the
        // release.
        m_bDragging = 1;
        // The press already makes the panel receive every move until the release.
        m_nDragLineX = -1;
        return;
    }
    QWidget::mousePressEvent(event);
}

void CGraphPanel::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_bDragging) {
        // The line is drawn only where the splitter may end up.
        const bool inside = pos.x() >= SPLITTER_LIMIT + 1 && width() - pos.x() >= SPLITTER_LIMIT;
        // With a limit of 100 and a panel 800 wide the line shows for x from 101 to 700. Elsewhere
        // -1 hides it, though the drag goes on.
        m_nDragLineX = inside ? pos.x() : -1;
        m_nDragLineY = pos.y();
        update();
        return;
    }
    if (NearSplitter(pos.x()))
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

void CGraphPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button does not end the drag.
    if (!m_bDragging || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_bDragging = 0;
    m_nDragLineX = m_nDragLineY = -1;
    int x = event->position().toPoint().x();
    // The right limit comes first so that the left one wins in a narrow panel: with a limit of
    // 100, a width of 150 and a release at 120, x becomes 50 and then 100.
    x = std::min(x, width() - int(SPLITTER_LIMIT));
    x = std::max(x, int(SPLITTER_LIMIT));
    m_nSplitter = x;
    LayOut();
}

// Which entries are enabled is settled when the menu is made. The callbacks hold this panel and
// act on its state when chosen.
QMenu *CGraphPanel::CreateContextMenu(QWidget *parent)
{
    CHistoryMenu entries;
    entries.bSave = entries.bPrint = HasRows();
    entries.bCopy = m_bTableMode && m_pSampleTable->selectionModel() &&
                    m_pSampleTable->selectionModel()->hasSelection();
    entries.bClear = CanDelete();
    entries.onSave = [this] { SaveTable(); };
    entries.onPrint = [this] { PrintTable(); };
    entries.onCopy = [this] { CopyTable(); };
    entries.onClear = [this] { DeleteSamples(); };
    entries.onSelectAll = [this] { SelectAllSamples(); };
    // The signal is sent only for a colour picked from this menu; SetBackColor by itself sends
    // none. The variable is read only after PickColor has returned true.
    entries.onBackColor = [this] {
        uint32_t color;
        if (PickColor(m_pPrompts, this, m_crBackColor, &color)) {
            SetBackColor(color);
            emit BackColorChosen(color);
        }
    };
    entries.onTextColor = [this] {
        uint32_t color;
        if (PickColor(m_pPrompts, this, m_crTextColor, &color)) {
            SetTextColor(color);
            emit TextColorChosen(color);
        }
    };
    return CreateHistoryMenu(parent, entries);
}

void CGraphPanel::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = CreateContextMenu(this);
    // popup returns at once while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A request from the keyboard has no mouse position to go by, so the menu then opens at the
    // panel's top left corner.
    menu->popup(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                            : mapToGlobal(QPoint(0, 0)));
}
