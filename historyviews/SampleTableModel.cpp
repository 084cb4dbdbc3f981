/*
 * Presents a series as a three-column table through a vector of sample indices, without copying
 * the samples. SetSeries fills the vector, SamplesAppended extends it, RemoveDeleted thins it and
 * Sort reorders it; the cell texts are fetched from the series when asked for. The series is held
 * by a bare pointer and not owned, so it has to stay alive until SetSeries is given another or
 * null. Whoever changes the series has to call the matching method for the rows to follow.
 */
#include "historyviews/SampleTableModel.h"

#include "history/GraphSeries.h"
#include "historyviews/HistoryListActions.h"

#include <algorithm>
#include <string_view>

namespace {

std::string CellText(const CGraphSeries &series, std::size_t i, int column)
{
    switch (column) {
    case CSampleTableModel::COLUMN_VALUE:
        return series.GetValueText(i);
    case CSampleTableModel::COLUMN_TIME:
        return series.GetTimeText(i);
    default:
        return series.GetRespondText(i);
    }
}

// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool LessNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = Lower(a[i]), y = Lower(b[i]);
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    // With an equal common part the shorter text comes first: "ab" before "ABC". Equal lengths
    // give false both ways, as a strict ordering needs.
    return a.size() < b.size();
}

} // namespace

CSampleTableModel::CSampleTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void CSampleTableModel::SetSeries(const CGraphSeries *series)
{
    beginResetModel();
    m_pSeries = series;
    m_order.clear();
    m_nSeen = 0;
    if (series) {
        m_order.reserve(series->Size());
        for (std::size_t i = 0; i < series->Size(); ++i)
            if (!series->IsDeleted(i))
                m_order.push_back(std::uint32_t(i));
        // Counts samples, not rows: with 10 samples of which 2 are deleted there are 8 rows, but
        // 10 are seen.
        m_nSeen = series->Size();
    }
    endResetModel();
}

void CSampleTableModel::SamplesAppended()
{
    // A series that has not grown since the last look adds nothing. An empty insert must be
    // avoided, as its last row would lie before its first.
    if (!m_pSeries || m_pSeries->Size() <= m_nSeen)
        return;
    const int first = int(m_order.size());
    // With 8 rows, 10 samples seen and 13 now in the series, the new rows are 8 to 10. The range
    // has to match the pushes below exactly. New rows go to the end even in a sorted table, until
    // Sort runs again.
    const int last = first + int(m_pSeries->Size() - m_nSeen) - 1;
    beginInsertRows(QModelIndex(), first, last);
    for (std::size_t i = m_nSeen; i < m_pSeries->Size(); ++i)
        m_order.push_back(std::uint32_t(i));
    m_nSeen = m_pSeries->Size();
    endInsertRows();
}

void CSampleTableModel::RemoveDeleted()
{
    if (!m_pSeries)
        return;
    // The removed rows may be scattered, so one reset replaces a remove notice for each run of
    // rows. The remaining rows keep their order, and m_nSeen stays because the series itself has
    // not shrunk.
    beginResetModel();
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(),
                                 [this](std::uint32_t i) { return m_pSeries->IsDeleted(i); }),
                  m_order.end());
    endResetModel();
}

void CSampleTableModel::Sort(int column, bool descending)
{
    if (!m_pSeries)
        return;
    emit layoutAboutToBeChanged();
    // The texts once per row, not once per comparison.
    const CGraphSeries &series = *m_pSeries;
    // Indexed by sample, not by row, so the keys stay matched while m_order is being rearranged.
    // Slots of samples without a row stay empty.
    std::vector<std::string> keys(series.Size());
    for (const std::uint32_t i : m_order)
        keys[i] = CellText(series, i, column);
    std::stable_sort(
        m_order.begin(), m_order.end(), [&keys, descending](std::uint32_t a, std::uint32_t b) {
            // Descending swaps the operands instead of negating the result; a negation would call
            // equal texts less than each other, which stable_sort does not allow.
            return descending ? LessNoCase(keys[b], keys[a]) : LessNoCase(keys[a], keys[b]);
        });
    emit layoutChanged();
}

QString CSampleTableModel::Text(int row, int column) const
{
    // Covers a missing series and a row outside the table, both of which give an empty text.
    if (!m_pSeries || row < 0 || row >= int(m_order.size()))
        return QString();
    return HistoryViews::FromBytes(CellText(*m_pSeries, m_order[std::size_t(row)], column));
}

QString CSampleTableModel::RowText(int row) const
{
    return Text(row, COLUMN_VALUE) + QLatin1Char('\t') + Text(row, COLUMN_TIME) +
           QLatin1Char('\t') + Text(row, COLUMN_RESPOND);
}

int CSampleTableModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent has to report none. columnCount follows the
    // same rule.
    return parent.isValid() ? 0 : int(m_order.size());
}

int CSampleTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CSampleTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    return Text(index.row(), index.column());
}

QVariant CSampleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header falls to the base class, which numbers the rows from 1.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case COLUMN_VALUE:
        return QStringLiteral("Value");
    case COLUMN_TIME:
        return QStringLiteral("Polling Time");
    case COLUMN_RESPOND:
        return QStringLiteral("Respond");
    default:
        return QVariant();
    }
}
