/*
 * Computes axis units and labels, the statistics texts, and a polyline thinned to at most four
 * points per pixel column. TimeAxisFor picks the unit and interval count that TimeAxisLabel then
 * needs together with the same span. The decimator gathers one column at a time: Add flushes it
 * when x changes, Break ends a run, and Finish must come before the results are read.
 */
#include "history/GraphAxis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr std::int64_t MINUTE = 60;
constexpr std::int64_t HOUR = 3600;
constexpr std::int64_t DAY = 86400;

// A label number: whole numbers without a point, others with up to places decimals, always
// with '.' (the axes are not the statistics line).
QString AxisNumber(double value, int places)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    const double scale = std::pow(10.0, places);
    // Rounding comes first and the general format then drops trailing zeros, so 2.50 shows as 2.5.
    // With two places -0.001 rounds to "-0", which is turned into "0" below.
    const double rounded = std::round(value * scale) / scale;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::general, 10);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace

// Takes the largest unit that fits at least twice: 90000 s is one whole day but 25 hours, so the
// unit is Hour and the 25 intervals are capped at 6. A zero span gives no intervals.
CTimeAxis TimeAxisFor(std::int64_t span)
{
    CTimeAxis axis;
    auto pick = [&axis](const char *unit, std::int64_t seconds, std::int64_t count) {
        axis.m_pszUnit = unit;
        axis.m_nUnitSeconds = seconds;
        axis.m_nIntervals = int(std::min<std::int64_t>(count, TIME_AXIS_MAX_INTERVALS));
    };
    if (span < 0)
        span = 0;
    if (span / DAY >= 2)
        pick("Day", DAY, span / DAY);
    else if (span / HOUR >= 2)
        pick("Hour", HOUR, span / HOUR);
    else if (span / MINUTE >= 2)
        pick("Minute", MINUTE, span / MINUTE);
    else
        pick("Second", 1, span);
    return axis;
}

QString TimeAxisLabel(const CTimeAxis &axis, std::int64_t span, int i)
{
    if (i == 0)
        return QString::fromLatin1(axis.m_pszUnit);
    if (axis.m_nIntervals <= 0 || axis.m_nUnitSeconds <= 0)
        return QString();
    // The span is divided evenly, so labels need not be whole units: 90000 s in 6 hour intervals
    // gives 4.17 for label 1 and 25 for label 6.
    return AxisNumber(
        double(i) * double(span) / (double(axis.m_nUnitSeconds) * double(axis.m_nIntervals)), 2);
}

QString ValueAxisLabel(float minimum, float maximum, int i)
{
    return AxisNumber(double(minimum) + (double(maximum) - double(minimum)) * i / 4.0, 4);
}

QStringList StatisticsTexts(int item, const CGraphStatistics &statistics, std::int64_t unitSeconds,
                            const QLocale &locale)
{
    auto number = [&locale](double value) { return locale.toString(value, 'f', 6); };
    QStringList texts;
    if (item == GRAPH_ITEM_SERVICE) {
        // A unit below 1 is raised to 1 to avoid dividing by zero.
        const double unit = double(std::max<std::int64_t>(unitSeconds, 1));
        texts << QStringLiteral("Down time: ") + number(statistics.m_fMinimum / unit)
              << QStringLiteral("Up time: ") + number(statistics.m_fMaximum / unit);
    } else {
        texts << QStringLiteral("Minimun") + QStringLiteral(": ") + number(statistics.m_fMinimum)
              << QStringLiteral("Maximun") + QStringLiteral(": ") + number(statistics.m_fMaximum)
              << QStringLiteral("Average") + QStringLiteral(": ") + number(statistics.m_fAverage);
    }
    // The missed share is a fraction, so 0.125 is shown as 12.50%, in the locale's format.
    texts << QStringLiteral("Missed") + QStringLiteral(": ") +
                 locale.toString(double(statistics.m_fMissed) * 100.0, 'f', 2) +
                 QStringLiteral("%");
    return texts;
}

CPolylineDecimator::CPolylineDecimator(bool dots)
    : m_bDots(dots)
{}

void CPolylineDecimator::Add(int x, int y)
{
    // Merging compares only with the open column, so points must arrive in x order.
    if (m_bOpen && x == m_nX) {
        m_nLow = std::min(m_nLow, y);
        m_nHigh = std::max(m_nHigh, y);
        m_nLast = y;
        ++m_nCount;
        return;
    }
    if (m_bOpen)
        Flush();
    m_bOpen = true;
    m_nX = x;
    m_nFirst = m_nLow = m_nHigh = m_nLast = y;
    m_nCount = 1;
}

void CPolylineDecimator::Flush()
{
    // A run's start is recorded with its first column, so repeated breaks leave no empty runs.
    if (m_bNewRun) {
        m_runs.push_back(m_points.size());
        m_bNewRun = false;
    }
    auto push = [this](int y) {
        const QPoint point(m_nX, y);
        // Repeated points are dropped only within a run; the first test keeps a run's first point
        // even when it equals the previous run's last.
        if (m_points.size() == m_runs.back() || m_points.back() != point)
            m_points.push_back(point);
    };
    // Values 5, 9, 2, 6 in one column give 5, 2, 9, 6.
    push(m_nFirst);
    // Low then high: the run turns at most twice, and covers every pixel between them.
    if (m_nLast >= m_nFirst) {
        push(m_nLow);
        push(m_nHigh);
    } else {
        push(m_nHigh);
        push(m_nLow);
    }
    push(m_nLast);

    if (m_bDots) {
        const bool farFromPrevious = !m_bHavePrevious || m_nX - m_nPreviousX >= GRAPH_DOT_SIZE;
        // The previous column's dot is settled before this column's replaces it. For single points
        // at x 10, 12 and 20, 12 cancels the dot at 10 and gets none itself, while 20 stays
        // pending until the run ends.
        if (m_bPendingDot && m_nX - m_nPreviousX >= GRAPH_DOT_SIZE)
            m_dots.push_back(m_ptPendingDot);
        m_bPendingDot = m_nCount == 1 && farFromPrevious;
        m_ptPendingDot = QPoint(m_nX, m_nFirst);
    }
    m_bHavePrevious = true;
    m_nPreviousX = m_nX;
    m_bOpen = false;
}

void CPolylineDecimator::Break()
{
    if (m_bOpen)
        Flush();
    // A run's last and next run's first point are no neighbours: each keeps its dot.
    if (m_bPendingDot)
        m_dots.push_back(m_ptPendingDot);
    m_bPendingDot = false;
    m_bHavePrevious = false;
    m_bNewRun = true;
}

void CPolylineDecimator::Finish()
{
    // A second call adds nothing, as no column or dot is left waiting.
    Break();
}

// Looks only at direct neighbours, which suffices because xs is in order: for 10, 12, 20 only the
// last gets a dot.
bool GraphSampleHasDot(const std::vector<int> &xs, std::size_t i)
{
    if (i > 0 && std::abs(xs[i] - xs[i - 1]) < GRAPH_DOT_SIZE)
        return false;
    if (i + 1 < xs.size() && std::abs(xs[i + 1] - xs[i]) < GRAPH_DOT_SIZE)
        return false;
    return true;
}
