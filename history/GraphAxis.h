#pragma once

#include "history/GraphSeries.h"

#include <QLocale>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

// How a graph is laid out and what its labels say: the units and intervals of the time
// axis, the value labels, the statistics line, and the thinning of a long series to one
// column of points per pixel. Core only: the graph panel paints what these compute.

// The time axis of a span: unit name, seconds per unit, number of intervals (0: no labels).
struct CTimeAxis
{
    const char *m_pszUnit = "Second";
    std::int64_t m_nUnitSeconds = 1;
    int m_nIntervals = 0;
};

constexpr int TIME_AXIS_MAX_INTERVALS = 6;

CTimeAxis TimeAxisFor(std::int64_t spanSeconds);
// Label i of the axis: 0 is the unit name, 1 to n the time since the start in units.
QString TimeAxisLabel(const CTimeAxis &axis, std::int64_t spanSeconds, int i);
// Label i (0 to 4, bottom to top) of the value axis.
QString ValueAxisLabel(float minimum, float maximum, int i);

// The texts of the statistics line, left to right, numbers in the given (the user's) number
// format. unitSeconds divides a service's down and up time.
QStringList StatisticsTexts(int item, const CGraphStatistics &statistics, std::int64_t unitSeconds,
                            const QLocale &locale = QLocale());

// Where a sample lands: integer arithmetic across the time range, the value clipped to the
// value range.
struct CGraphMapping
{
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nWidth = 1;
    int m_nHeight = 1;
    std::int64_t m_timeStart = 0;
    std::int64_t m_timeEnd = 1;
    float m_fMinimum = 0.0f;
    float m_fMaximum = 1.0f;

    int X(std::int64_t time) const
    {
        const std::int64_t span = m_timeEnd - m_timeStart;
        return span > 0 ? int(m_nLeft + (time - m_timeStart) * m_nWidth / span) : m_nLeft;
    }
    int Y(double value) const
    {
        if (value < m_fMinimum)
            value = m_fMinimum;
        if (value > m_fMaximum)
            value = m_fMaximum;
        const double range = double(m_fMaximum) - double(m_fMinimum);
        return int(m_nTop + 5 + m_nHeight * ((double(m_fMaximum) - value) / range));
    }
};

// The dot drawn on a sample: an ellipse from x-1, y-1 to x+1, y+1.
constexpr int GRAPH_DOT_SIZE = 3;

// Thins a polyline whose points come in x order: the points that fall into one pixel column
// become that column's first, lowest, highest and last point, which covers exactly the
// pixels the whole run of segments would, so a million samples cost one short run per
// column. Dots are kept only for a point alone in its column with no other point nearer
// than a dot on either side, where they can be told apart.
class CPolylineDecimator
{
public:
    explicit CPolylineDecimator(bool dots = true);
    void Add(int x, int y);
    // Ends the present run: the next point starts a new one, not joined to this.
    void Break();
    // Ends the line; call before reading the points.
    void Finish();
    // Every run's points one after the other; GetRuns says where each run starts.
    const std::vector<QPoint> &GetPoints() const { return m_points; }
    const std::vector<std::size_t> &GetRuns() const { return m_runs; }
    const std::vector<QPoint> &GetDots() const { return m_dots; }

private:
    void Flush();

    bool m_bDots;
    bool m_bOpen = false;
    int m_nX = 0;
    int m_nFirst = 0, m_nLow = 0, m_nHigh = 0, m_nLast = 0;
    int m_nCount = 0;
    // The previous column, and its dot waiting for the next column to say whether it stays.
    bool m_bHavePrevious = false;
    int m_nPreviousX = 0;
    bool m_bPendingDot = false;
    QPoint m_ptPendingDot;
    std::vector<QPoint> m_points;
    std::vector<std::size_t> m_runs;
    bool m_bNewRun = true;
    std::vector<QPoint> m_dots;
};

// Whether sample i of xs (drawn samples' x in order) gets a dot by the rule above.
bool GraphSampleHasDot(const std::vector<int> &xs, std::size_t i);
