#include "history/GraphSeries.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// "%.4f" without the locale.
std::string_view FixedText(double value, char (&buffer)[400])
{
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (result.ec != std::errc())
        return "0.0000";
    return std::string_view(buffer, result.ptr - buffer);
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int *value)
{
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    *value = n;
    return true;
}

} // namespace

void CGraphSeries::Append(std::int64_t time, double value, bool answered,
                          std::string_view valueText, std::string_view timeText)
{
    m_times.push_back(time);
    m_values.push_back(value);
    m_flags.push_back(answered ? FLAG_ANSWERED : 0);
    m_valueTexts.push_back(Store(valueText));
    m_timeTexts.push_back(Store(timeText));
}

CTextRef CGraphSeries::Store(std::string_view text)
{
    // A value text is at most a few kilobytes (the column holds 1023 characters).
    const std::size_t length = std::min<std::size_t>(text.size(), 0xFFFFFFFFu);
    CTextRef ref{m_pool.size(), std::uint32_t(length)};
    m_pool.append(text.data(), length);
    return ref;
}

void CGraphSeries::Reserve(std::size_t n)
{
    m_times.reserve(n);
    m_values.reserve(n);
    m_flags.reserve(n);
    m_valueTexts.reserve(n);
    m_timeTexts.reserve(n);
    m_pool.reserve(n * 28);
}

void CGraphSeries::Clear()
{
    m_times.clear();
    m_values.clear();
    m_flags.clear();
    m_valueTexts.clear();
    m_timeTexts.clear();
    m_pool.clear();
}

int CHistoryTimeReader::Read(std::string_view text, std::time_t *time)
{
    // 2026-12-18, 13:10:25
    // 0123456789012345678901
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != ',' ||
        text[11] != ' ' || text[14] != ':' || text[17] != ':')
        return 0;
    int year, month, day, hour, minute, second;
    if (!Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) || !Digits(text, 8, 2, &day) ||
        !Digits(text, 12, 2, &hour) || !Digits(text, 15, 2, &minute) ||
        !Digits(text, 18, 2, &second))
        return 0;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return 0;
    // Clock changes fall on whole hours, so one conversion serves a whole hour of rows.
    const std::int64_t key = ((std::int64_t(year) * 100 + month) * 100 + day) * 100 + hour;
    if (key != m_nHourKey) {
        tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_isdst = -1;
        const std::time_t converted = mktime(&local);
        if (converted == std::time_t(-1))
            return 0;
        m_nHourKey = key;
        m_timeHour = converted;
    }
    *time = m_timeHour + minute * 60 + second;
    return 1;
}

double NumberOfText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    double value = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        return 0;
    // "inf" and "nan" are words an agent may send, not numbers to draw.
    return result.ec == std::errc() && std::isfinite(value) ? value : 0;
}

CGraphSeriesBuilder::CGraphSeriesBuilder(int item, int dataMode, const CGraphRange &range)
    : m_nItem(item)
    , m_nDataMode(dataMode)
    , m_range(range)
{
    m_series.SetKind(item == GRAPH_ITEM_ICMP      ? SAMPLE_KIND_ICMP
                     : item == GRAPH_ITEM_SERVICE ? SAMPLE_KIND_SERVICE
                                                  : SAMPLE_KIND_SNMP);
    if (item == GRAPH_ITEM_SERVICE) {
        m_range.m_fMinimum = GRAPH_SERVICE_MINIMUM;
        m_range.m_fMaximum = GRAPH_SERVICE_MAXIMUM;
    }
}

void CGraphSeriesBuilder::AddRow(std::string_view value, std::string_view timeText, int result)
{
    ++m_nRowsRead;
    if (timeText == m_strLastTime) {
        ++m_nRowsAtLastTime;
    } else {
        m_strLastTime.assign(timeText);
        m_nRowsAtLastTime = 1;
    }
    std::time_t time = 0;
    // A row whose time is no time has no place on the time axis.
    if (!m_timeReader.Read(timeText, &time))
        return;
    switch (m_nItem) {
    case GRAPH_ITEM_ICMP:
        AddIcmp(value, timeText, time);
        break;
    case GRAPH_ITEM_SERVICE:
        AddService(value, timeText, time);
        break;
    default:
        AddSnmp(value, timeText, time, result);
        break;
    }
}

bool CGraphSeriesBuilder::Take(std::time_t time)
{
    if (!m_range.m_bAutomatic)
        return time >= m_range.m_timeStart && time <= m_range.m_timeEnd;
    if (!m_bHaveSample) {
        m_range.m_timeStart = m_range.m_timeEnd = time;
        m_bHaveSample = true;
    } else {
        m_range.m_timeStart = std::min(m_range.m_timeStart, time);
        m_range.m_timeEnd = std::max(m_range.m_timeEnd, time);
    }
    return true;
}

void CGraphSeriesBuilder::AddIcmp(std::string_view rtt, std::string_view timeText, std::time_t time)
{
    if (!Take(time))
        return;
    const double value = rtt.find('-') != std::string_view::npos ? -1.0 : NumberOfText(rtt);
    ++m_nTaken;
    if (value >= 0) {
        m_fMinimum = std::min(m_fMinimum, float(value));
        m_dSum += value;
    }
    m_fMaximum = std::max(m_fMaximum, float(value));
    if (value == -1.0)
        ++m_nMissed;
    m_series.Append(time, value, value != -1.0, rtt, timeText);
}

void CGraphSeriesBuilder::AddSnmp(std::string_view text, std::string_view timeText,
                                  std::time_t time, int result)
{
    const double number = NumberOfText(text);
    double value = number;
    char buffer[400];
    std::string_view valueText = text;
    if (m_nDataMode == 1 || m_nDataMode == 2) {
        // The first row only says where the counting starts.
        const bool first = !m_bHavePrevious;
        const double previous = m_dPrevious;
        const std::time_t previousTime = m_timePrevious;
        m_bHavePrevious = true;
        m_dPrevious = number;
        m_timePrevious = time;
        if (first)
            return;
        value = number - previous;
        if (m_nDataMode == 2 && time != previousTime)
            value /= double(time - previousTime);
        valueText = FixedText(value, buffer);
    }
    if (!Take(time))
        return;
    const bool answered = result != 0;
    ++m_nTaken;
    if (answered) {
        m_fMinimum = std::min(m_fMinimum, float(value));
        m_dSum += value;
    } else {
        ++m_nMissed;
    }
    m_fMaximum = m_nTaken == 1 ? float(value) : std::max(m_fMaximum, float(value));
    m_series.Append(time, value, answered, valueText, timeText);
}

void CGraphSeriesBuilder::AddService(std::string_view eventDes, std::string_view timeText,
                                     std::time_t time)
{
    const int state = eventDes.find("Down") != std::string_view::npos ? 0 : 1;
    const bool inRange =
        m_range.m_bAutomatic || (time >= m_range.m_timeStart && time <= m_range.m_timeEnd);
    if (m_bHaveEvent && inRange) {
        const double seconds = double(time - m_timePreviousEvent);
        (m_nPreviousState == 0 ? m_dDownTime : m_dUpTime) += seconds;
    }
    m_bHaveEvent = true;
    m_nPreviousState = state;
    m_timePreviousEvent = time;
    if (!Take(time))
        return;
    ++m_nTaken;
    m_nStateSum += state;
    if (state == 0)
        ++m_nDownCount;
    m_nLastTakenState = state;
    m_timeLastTaken = time;
    m_series.Append(time, state, state == 1, state ? "1" : "0", timeText);
}

void CGraphSeriesBuilder::Finish(std::time_t now, CGraphStatistics *statistics,
                                 CGraphRange *range) const
{
    CGraphStatistics stats;
    CGraphRange r = m_range;
    const double n = double(m_nTaken);
    if (m_nItem == GRAPH_ITEM_SERVICE) {
        r.m_fMinimum = GRAPH_SERVICE_MINIMUM;
        r.m_fMaximum = GRAPH_SERVICE_MAXIMUM;
    } else {
        stats.m_fMinimum = m_fMinimum;
        stats.m_fMaximum = m_fMaximum;
        if (r.m_bAutomatic) {
            if (m_nItem == GRAPH_ITEM_ICMP) {
                r.m_fMinimum = 0.0f;
                r.m_fMaximum = m_fMaximum;
            } else if (m_nTaken > 0) {
                // Without one answered sample there is no smallest value to start from.
                r.m_fMinimum = m_nTaken > m_nMissed ? m_fMinimum : m_fMaximum;
                r.m_fMaximum = m_fMaximum;
            }
        }
        if (m_nTaken > m_nMissed) {
            stats.m_fAverage = float(m_dSum / double(m_nTaken - m_nMissed));
        } else {
            stats.m_fMinimum = stats.m_fMaximum = stats.m_fAverage = 0.0f;
        }
        stats.m_fMissed = m_nTaken > 0 ? float(double(m_nMissed) / n) : 0.0f;
    }

    const float widening = m_nItem == GRAPH_ITEM_ICMP ? GRAPH_ICMP_WIDENING : GRAPH_OTHER_WIDENING;
    if (!(r.m_fMinimum < r.m_fMaximum)) {
        r.m_fMaximum += widening;
        // A settings row upside down by more than that would still leave no range to draw.
        if (!(r.m_fMinimum < r.m_fMaximum))
            r.m_fMaximum = r.m_fMinimum + widening;
    }
    if (r.m_timeStart >= r.m_timeEnd) {
        r.m_timeStart = r.m_timeEnd - GRAPH_HALF_DAY;
        r.m_timeEnd = r.m_timeEnd + GRAPH_HALF_DAY;
    }

    if (m_nItem == GRAPH_ITEM_SERVICE) {
        double down = m_dDownTime;
        double up = m_dUpTime;
        if (m_nTaken > 0) {
            if (m_timeLastTaken < r.m_timeEnd && m_timeLastTaken < now) {
                stats.m_nTail = std::min(now, r.m_timeEnd) - m_timeLastTaken;
                (m_nLastTakenState == 1 ? up : down) += double(stats.m_nTail);
            }
            stats.m_fAverage = float(double(m_nStateSum) / n);
            stats.m_fMissed = float(double(m_nDownCount) / n);
        }
        stats.m_fMinimum = float(down);
        stats.m_fMaximum = float(up);
    }
    if (statistics)
        *statistics = stats;
    if (range)
        *range = r;
}
