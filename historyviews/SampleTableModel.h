#pragma once

#include <QAbstractTableModel>

#include <cstdint>
#include <vector>

class CGraphSeries;

// The sample table of the graph panel over the loaded arrays: a row is an index into the
// series, so a million samples cost four bytes each here and no widget at all. Sorting
// sorts the indices. User-interface thread.
class CSampleTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column : int { COLUMN_VALUE = 0, COLUMN_TIME = 1, COLUMN_RESPOND = 2, COLUMN_COUNT = 3 };

    explicit CSampleTableModel(QObject *parent = nullptr);

    // Shows every sample of the series that is not deleted, in load order; null shows none.
    void SetSeries(const CGraphSeries *series);
    // The series grew: its new samples become rows at the end.
    void SamplesAppended();
    // Drops the rows whose samples are marked deleted.
    void RemoveDeleted();
    // By the column's texts without regard to case; stable, so equal texts keep their order.
    void Sort(int column, bool descending);

    std::size_t GetSampleIndex(int row) const { return m_order[std::size_t(row)]; }
    const CGraphSeries *GetSeries() const { return m_pSeries; }
    // A row's three texts joined by a tab.
    QString RowText(int row) const;
    QString Text(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const CGraphSeries *m_pSeries = nullptr;
    std::vector<std::uint32_t> m_order;
    std::size_t m_nSeen = 0;
};
