/*
 * Turns the stored text rows of one history item into a compact series of samples and works out
 * its statistics and drawing range. AddRow reads the time through the time reader and passes the
 * row to the method for its kind of item, which appends a sample to the series; Finish then gives
 * the figures. A text is left out of the series where the number or time prints as it again, so
 * the checks made while reading and the printing code must agree. Rows have to come in query
 * order, because repeated hours, differences and service times all depend on the row before.
 */
#include "history/GraphSeries.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// "%.4f" without the locale.
std::string_view FixedText(double value, char (&buffer)[400])
{
    // The longest double takes 309 digits, a sign, the point and four decimals, so 400 characters
    // are enough. The view returned points into the caller's buffer.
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

double Bounded(double value)
{
    return std::clamp(value, -GRAPH_VALUE_LIMIT, GRAPH_VALUE_LIMIT);
}

} // namespace

void CGraphSeries::Append(std::int64_t time, double value, bool answered,
                          const std::string_view *valueText, const std::string_view *timeText)
{
    CGraphSample sample;
    sample.m_nTime = time;
    sample.m_dValue = value;
    sample.m_nFlags = answered ? FLAG_ANSWERED : 0;
    // Value and time text lie one after the other in the pool under a single offset; GetTimeText
    // finds the time by stepping over the value's length. A sample with neither text gets no entry
    // here.
    if (valueText || timeText) {
        CGraphTexts texts;
        texts.m_nOffset = m_pool.size();
        if (valueText) {
            // A value text is at most a few kilobytes (the column holds 1023 characters).
            const std::size_t n = std::min<std::size_t>(valueText->size(), 0xFFFF);
            m_pool.append(valueText->data(), n);
            texts.m_nValueLength = std::uint16_t(n);
            sample.m_nFlags |= FLAG_VALUE_TEXT;
        }
        if (timeText) {
            // A history time is 20 characters; a longer text is kept as far as a table
            // cell shows it.
            const std::size_t n = std::min<std::size_t>(timeText->size(), 0xFF);
            m_pool.append(timeText->data(), n);
            texts.m_nTimeLength = std::uint8_t(n);
            sample.m_nFlags |= FLAG_TIME_TEXT;
        }
        sample.m_nText = std::uint32_t(m_texts.size());
        m_texts.push_back(texts);
    }
    // Samples lie in chunks, so growing does not move the ones already stored. Clear keeps the
    // chunks, and a refilled series allocates only when it outgrows them.
    if ((m_nSize >> CHUNK_SHIFT) >= m_chunks.size())
        m_chunks.emplace_back(static_cast<CGraphSample *>(
            Platform::AllocateLarge(CHUNK_SIZE * sizeof(CGraphSample))));
    At(m_nSize) = sample;
    ++m_nSize;
}

// Both texts are kept, as the time 0 is only a filler and cannot print the row's own text;
// FLAG_NO_TIME marks it.
void CGraphSeries::AppendUntimed(double value, bool answered, std::string_view valueText,
                                 std::string_view timeText)
{
    Append(0, value, answered, &valueText, &timeText);
    At(m_nSize - 1).m_nFlags |= FLAG_NO_TIME;
}

std::int64_t CGraphSeries::GetUsualSpacing() const
{
    // The result is cached together with the size it was worked out for, so an appended sample
    // makes the next call count afresh.
    if (m_nUsualSpacing >= 0 && m_nSpacingSize == m_nSize)
        return m_nUsualSpacing;
    std::size_t timed = 0;
    for (std::size_t i = 0; i < m_nSize; ++i)
        if (HasTime(i) && !IsDeleted(i))
            ++timed;
    // Spacings spread evenly over the whole series, so a long pause anywhere cannot be
    // the usual spacing of a series that was mostly measured.
    const std::size_t step = std::max<std::size_t>(1, timed / GRAPH_SPACING_SAMPLES);
    std::vector<std::int64_t> spacings;
    spacings.reserve(std::min(timed, GRAPH_SPACING_SAMPLES + 1));
    bool havePrevious = false;
    std::int64_t previous = 0;
    std::size_t k = 0;
    for (std::size_t i = 0; i < m_nSize; ++i) {
        if (!HasTime(i) || IsDeleted(i))
            continue;
        const std::int64_t time = GetTime(i);
        // With step 3 every third spacing is taken, still between direct neighbours, since
        // previous moves on with each sample. A spacing that runs backwards is left out.
        if (havePrevious && k % step == 0 && time >= previous)
            spacings.push_back(time - previous);
        havePrevious = true;
        previous = time;
        ++k;
    }
    std::int64_t usual = 0;
    if (!spacings.empty()) {
        // The median ignores a few long pauses: for 60, 60, 60 and 3600 the element at index 2 is
        // 60, while the mean would be 945.
        auto middle = spacings.begin() + std::ptrdiff_t(spacings.size() / 2);
        std::nth_element(spacings.begin(), middle, spacings.end());
        usual = *middle;
    }
    m_nUsualSpacing = usual;
    m_nSpacingSize = m_nSize;
    return usual;
}

bool CGraphSeries::IsGap(std::int64_t previousTime, std::int64_t time) const
{
    // A usual spacing of 0, as with fewer than two timed samples, gives nothing to measure a pause
    // against, so no gap is reported.
    const std::int64_t usual = GetUsualSpacing();
    return usual > 0 && time - previousTime > GRAPH_GAP_FACTOR * usual;
}

std::string CGraphSeries::GetValueText(std::size_t i) const
{
    const CGraphSample &sample = At(i);
    if (sample.m_nFlags & FLAG_VALUE_TEXT) {
        const CGraphTexts &texts = m_texts[sample.m_nText];
        return m_pool.substr(texts.m_nOffset, texts.m_nValueLength);
    }
    if (m_nKind == SAMPLE_KIND_SERVICE)
        return sample.m_dValue != 0 ? "1" : "0";
    return FixedFourText(sample.m_dValue);
}

std::string CGraphSeries::GetTimeText(std::size_t i) const
{
    const CGraphSample &sample = At(i);
    if (sample.m_nFlags & FLAG_TIME_TEXT) {
        const CGraphTexts &texts = m_texts[sample.m_nText];
        return m_pool.substr(texts.m_nOffset + texts.m_nValueLength, texts.m_nTimeLength);
    }
    tm local{};
    const std::time_t time = std::time_t(sample.m_nTime);
    localtime_r(&time, &local);
    char text[32];
    // The format has to stay the one PrintsAs uses: a row's time text is dropped on the strength
    // of that check and printed again here.
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d, %H:%M:%S", &local);
    return std::string(text, n);
}

void CGraphSeries::Clear()
{
    m_nSize = 0;
    // A refilled series may reach the old size again, so the size alone would not show that the
    // cached spacing is stale.
    m_nUsualSpacing = -1;
    m_texts.clear();
    m_pool.clear();
}

std::string FixedFourText(double value)
{
    char buffer[400];
    return std::string(FixedText(value, buffer));
}

namespace {

// Local midnight of the day in text[0..9], or -1.
std::time_t Midnight(int year, int month, int day)
{
    // mktime puts overflowing fields right, so December 32 gives January 1, which Read uses to
    // find the next midnight. With tm_isdst at -1 the library decides whether summer time applies.
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;
    return mktime(&local);
}

// Tells a time that stands for its text from one mktime had to move: 2026-02-31 comes back as
// 2026-03-03.
bool PrintsAs(std::time_t time, const char *expected)
{
    tm local{};
    localtime_r(&time, &local);
    char printed[32];
    const std::size_t n = std::strftime(printed, sizeof printed, "%Y-%m-%d, %H:%M:%S", &local);
    return n == 20 && std::memcmp(printed, expected, 20) == 0;
}

} // namespace

// Checks the clock part of each text, but works out the date only when it differs from the day
// kept from an earlier call. On a plain day 13:10:25 is midnight plus 47425 seconds. *canonical
// says whether the time prints as the same text again. When 0 is returned, neither output has been
// written.
int CHistoryTimeReader::Read(std::string_view text, std::time_t *time, bool *canonical)
{
    // 2026-12-18, 13:10:25
    // 0123456789012345678901
    if (text.size() != 20 || text[10] != ',' || text[11] != ' ' || text[14] != ':' ||
        text[17] != ':')
        return 0;
    int hour, minute, second;
    // Second 60 is let in for a leap second. It lands on the start of the next minute, so it is
    // not canonical.
    if (!Digits(text, 12, 2, &hour) || !Digits(text, 15, 2, &minute) ||
        !Digits(text, 18, 2, &second) || hour > 23 || minute > 59 || second > 60)
        return 0;
    if (!m_bHaveDay || std::memcmp(text.data(), m_szDay, sizeof m_szDay) != 0) {
        if (text[4] != '-' || text[7] != '-')
            return 0;
        int year, month, day;
        if (!Digits(text, 0, 4, &year) || !Digits(text, 5, 2, &month) ||
            !Digits(text, 8, 2, &day) || month < 1 || month > 12 || day < 1 || day > 31)
            return 0;
        const std::time_t midnight = Midnight(year, month, day);
        const std::time_t next = Midnight(year, month, day + 1);
        char expected[21];
        std::memcpy(expected, text.data(), 10);
        std::memcpy(expected + 10, ", 00:00:00", 11);
        // Seconds may be counted up from midnight only if the day exists and has 86400 of them. A
        // day on which the clock goes back an hour has 90000, so it is read hour by hour.
        m_bDayPlain =
            midnight != std::time_t(-1) && next - midnight == 86400 && PrintsAs(midnight, expected);
        std::memcpy(m_szDay, text.data(), sizeof m_szDay);
        m_bHaveDay = true;
        m_timeDay = midnight;
    }
    if (m_bDayPlain) {
        *time = m_timeDay + hour * 3600 + minute * 60 + second;
        if (canonical)
            *canonical = second < 60;
    } else {
        // The day of a clock change, or one that is no day: each hour on its own.
        if (!ReadHour(text))
            return 0;
        *time = HourStart(minute, second) + minute * 60 + second;
        if (canonical)
            *canonical = m_bHourCanonical && second < 60;
    }
    // Set on plain days too, because HourStart compares the next text with the last time read,
    // whatever day that was.
    m_bHaveLast = true;
    m_timeLast = *time;
    return 1;
}

// Say the hour 02 starts at H and again at H + 3600. After 02:50 (H + 3000) the text 02:10 would
// be H + 600, which runs backwards, so it is taken as H + 4200. A following 02:20 is compared with
// that and stays in the second coming.
std::time_t CHistoryTimeReader::HourStart(int minute, int second) const
{
    if (!m_bHourTwice)
        return m_timeHour;
    // Read in the order they were written, the texts of the repeated hour run up to its end
    // and start again: a text earlier than the one before is of the second coming.
    const std::time_t first = m_timeHour + minute * 60 + second;
    return m_bHaveLast && first < m_timeLast && m_timeLast >= m_timeHour ? m_timeHourAgain
                                                                         : m_timeHour;
}

int CHistoryTimeReader::ReadHour(std::string_view text)
{
    if (m_bHaveHour && std::memcmp(text.data(), m_szHour, sizeof m_szHour) == 0)
        return 1;
    // The results of Digits need no check: Read has tested the same characters, in this call or
    // when it stored the day.
    int year = 0, month = 0, day = 0, hour = 0;
    Digits(text, 0, 4, &year);
    Digits(text, 5, 2, &month);
    Digits(text, 8, 2, &day);
    Digits(text, 12, 2, &hour);
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_isdst = -1;
    // mktime changes the struct it is given, so the fields as asked are copied first for the two
    // tries further down.
    tm asked = local;
    const std::time_t converted = mktime(&local);
    if (converted == std::time_t(-1))
        return 0;
    // An hour that a clock change skips prints otherwise.
    char expected[21];
    std::memcpy(expected, text.data(), 14);
    std::memcpy(expected + 14, ":00:00", 7);
    // Where the clock jumps from 02:00 to 03:00, the text 02:15 has no time of its own. The row
    // gets the time mktime makes of it, and its text is kept because this is false.
    m_bHourCanonical = PrintsAs(converted, expected);
    std::memcpy(m_szHour, text.data(), sizeof m_szHour);
    m_bHaveHour = true;
    m_timeHour = converted;
    // The hour the clock goes back over prints the same in summer and in winter time.
    m_bHourTwice = false;
    tm summer = asked, winter = asked;
    summer.tm_isdst = 1;
    winter.tm_isdst = 0;
    const std::time_t inSummer = mktime(&summer);
    const std::time_t inWinter = mktime(&winter);
    // Outside the repeated hour a flag that does not fit the date gives a time that prints as
    // another hour, or no second time at all. The earlier of two matching times is the first
    // coming.
    if (inSummer != std::time_t(-1) && inWinter != std::time_t(-1) && inSummer != inWinter &&
        PrintsAs(inSummer, expected) && PrintsAs(inWinter, expected)) {
        m_bHourTwice = true;
        m_timeHour = std::min(inSummer, inWinter);
        m_timeHourAgain = std::max(inSummer, inWinter);
    }
    return 1;
}

bool ParseFixedFour(std::string_view text, double *value)
{
    // [-]digits.dddd, no leading zero, at most 12 digits before the point: the number
    // prints as exactly this text again.
    const char *p = text.data();
    const char *end = p + text.size();
    // The sign is put on after the change to double, so -0.0000 keeps its minus; an integer has no
    // negative zero.
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char *first = p;
    std::int64_t mantissa = 0;
    while (p < end && *p >= '0' && *p <= '9')
        mantissa = mantissa * 10 + (*p++ - '0');
    const std::ptrdiff_t digits = p - first;
    // What is left must be the point and four decimals: 12.3456 gives the mantissa 123456, divided
    // by 10000. 007.0000 and 12.34 are turned down, as they would print otherwise, and *value is
    // then left unset.
    if (digits == 0 || digits > 12 || (*first == '0' && digits > 1) || end - p != 5 || *p != '.')
        return false;
    for (++p; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        mantissa = mantissa * 10 + (*p - '0');
    }
    *value = (negative ? -double(mantissa) : double(mantissa)) / 10000.0;
    return true;
}

// Reads the number at the start of the text and ignores what follows, so "42 ms" gives 42; a text
// without a number gives 0. from_chars accepts neither leading blanks nor a plus sign, so both are
// passed over first.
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
    m_series.SetKind(IsEchoTimeItem(item)         ? SAMPLE_KIND_ICMP
                     : item == GRAPH_ITEM_SERVICE ? SAMPLE_KIND_SERVICE
                                                  : SAMPLE_KIND_SNMP);
    // A service's states are drawn between fixed bounds, so the value bounds of the given range do
    // not apply.
    if (item == GRAPH_ITEM_SERVICE) {
        m_range.m_fMinimum = GRAPH_SERVICE_MINIMUM;
        m_range.m_fMaximum = GRAPH_SERVICE_MAXIMUM;
    }
}

// Takes over another series for the memory it has allocated. It has to be called before the first
// sample goes in, otherwise old is left alone. The kind is put back, since the moved series brings
// its own.
void CGraphSeriesBuilder::Recycle(CGraphSeries &&old)
{
    if (m_series.Size() > 0)
        return;
    const int kind = m_series.GetKind();
    m_series = std::move(old);
    m_series.Clear();
    m_series.SetKind(kind);
}

void CGraphSeriesBuilder::AddRow(std::string_view value, std::string_view timeText, int result)
{
    // Rows that get dropped further down count here too, because LoadNewer skips rows of the
    // query, not samples. After rows at 10:00, 10:05 and 10:05 the count at the last time is 2.
    ++m_nRowsRead;
    if (timeText.size() == m_nLastTimeLength &&
        std::memcmp(timeText.data(), m_szLastTime, timeText.size()) == 0) {
        ++m_nRowsAtLastTime;
    } else {
        m_nLastTimeLength = std::min(timeText.size(), sizeof m_szLastTime);
        std::memcpy(m_szLastTime, timeText.data(), m_nLastTimeLength);
        m_nRowsAtLastTime = 1;
    }
    std::time_t time = 0;
    // A row whose time is no time has no place on the time axis, but stays in the table.
    if (!m_timeReader.Read(timeText, &time, &m_bTimeCanonical)) {
        AddUntimed(value, timeText, result);
        return;
    }
    switch (m_nItem) {
    case GRAPH_ITEM_ICMP:
    case GRAPH_ITEM_ECHO_BAND:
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

void CGraphSeriesBuilder::AddUntimed(std::string_view value, std::string_view timeText, int result)
{
    // Shown as stored, and left out of the statistics, the ranges and the counting of
    // changes and rates: where it belongs in time is unknown.
    switch (m_nItem) {
    case GRAPH_ITEM_ICMP: {
        const bool down = value.find('-') != std::string_view::npos;
        m_series.AppendUntimed(down ? -1.0 : Bounded(NumberOfText(value)), !down, value, timeText);
        break;
    }
    case GRAPH_ITEM_SERVICE: {
        const int state = value.find("Down") != std::string_view::npos ? 0 : 1;
        m_series.AppendUntimed(state, state == 1, state ? "1" : "0", timeText);
        break;
    }
    default:
        m_series.AppendUntimed(Bounded(NumberOfText(value)), result != 0, value, timeText);
        break;
    }
}

// A fixed range includes both its ends. An automatic one starts at the first sample and grows with
// each call, so the callers ask only when they are about to append the row.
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
    // The poll cycle writes "%.4f": such a text is not kept, the value prints as it again.
    double value;
    bool canonical;
    // A minus sign anywhere in the text means no answer. Of these texts only -1.0000 prints again
    // from the value; another form, such as -1, is kept.
    if (rtt.find('-') != std::string_view::npos) {
        value = -1.0;
        canonical = rtt == "-1.0000";
    } else {
        canonical = ParseFixedFour(rtt, &value);
        if (!canonical)
            value = Bounded(NumberOfText(rtt));
    }
    ++m_nTaken;
    // Missed checks stay out of the minimum and the sum, which Finish divides by the answered
    // ones.
    if (value >= 0) {
        m_fMinimum = std::min(m_fMinimum, float(value));
        m_dSum += value;
    }
    m_fMaximum = std::max(m_fMaximum, float(value));
    if (value == -1.0)
        ++m_nMissed;
    m_series.Append(time, value, value != -1.0, canonical ? nullptr : &rtt,
                    m_bTimeCanonical ? nullptr : &timeText);
}

void CGraphSeriesBuilder::AddSnmp(std::string_view text, std::string_view timeText,
                                  std::time_t time, int result)
{
    const double number = Bounded(NumberOfText(text));
    double value = number;
    // An absolute value is shown as the agent sent it; differences as "%.4f".
    const std::string_view *valueText = &text;
    // Mode 1 gives the difference to the reading before, mode 2 the change per second: 100 and
    // then 400 a minute later give 300 or 5. The stored text no longer fits such a value, so it is
    // not passed on.
    if (m_nDataMode == 1 || m_nDataMode == 2) {
        // The first row only says where the counting starts.
        const bool first = !m_bHavePrevious;
        const double previous = m_dPrevious;
        const std::time_t previousTime = m_timePrevious;
        // Remembered before the range is looked at, so the first row inside a fixed range can be
        // compared with the one just before it.
        m_bHavePrevious = true;
        m_dPrevious = number;
        m_timePrevious = time;
        if (first)
            return;
        // No time between two readings (or the clock went back) gives no rate: the row
        // only starts the counting again, as the first one does.
        if (m_nDataMode == 2 && time <= previousTime)
            return;
        value = number - previous;
        if (m_nDataMode == 2)
            value /= double(time - previousTime);
        value = Bounded(value);
        valueText = nullptr;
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
    // The first sample sets the maximum outright, so a series of negative values gets its own.
    // Unanswered samples count as well; Finish falls back on this maximum when none was answered.
    m_fMaximum = m_nTaken == 1 ? float(value) : std::max(m_fMaximum, float(value));
    m_series.Append(time, value, answered, valueText, m_bTimeCanonical ? nullptr : &timeText);
}

void CGraphSeriesBuilder::AddService(std::string_view eventDes, std::string_view timeText,
                                     std::time_t time)
{
    const int state = eventDes.find("Down") != std::string_view::npos ? 0 : 1;
    const bool inRange =
        m_range.m_bAutomatic || (time >= m_range.m_timeStart && time <= m_range.m_timeEnd);
    // The time since the last event belongs to the state that event set: Down at 10:00 and Up at
    // 10:05 add 300 seconds to the down time.
    if (m_bHaveEvent && inRange) {
        const double seconds = double(time - m_timePreviousEvent);
        (m_nPreviousState == 0 ? m_dDownTime : m_dUpTime) += seconds;
    }
    // Kept for events outside the range too, so that the state holding when the range begins is
    // known.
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
    m_series.Append(time, state, state == 1, nullptr, m_bTimeCanonical ? nullptr : &timeText);
}

// Works on copies and leaves the builder as it is, so more rows can be added afterwards and the
// figures taken again. Either pointer may be null.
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
            if (IsEchoTimeItem(m_nItem)) {
                r.m_fMinimum = 0.0f;
                r.m_fMaximum = m_fMaximum;
            } else if (m_nTaken > 0) {
                // Without one answered sample there is no smallest value to start from.
                r.m_fMinimum = m_nTaken > m_nMissed ? m_fMinimum : m_fMaximum;
                r.m_fMaximum = m_fMaximum;
            }
        }
        // For 10, 20 and one missed sample the average is 30 / 2 = 15 and the missed share 1 / 3.
        // With nothing answered the three figures are set to zero.
        if (m_nTaken > m_nMissed) {
            stats.m_fAverage = float(m_dSum / double(m_nTaken - m_nMissed));
        } else {
            stats.m_fMinimum = stats.m_fMaximum = stats.m_fAverage = 0.0f;
        }
        stats.m_fMissed = m_nTaken > 0 ? float(double(m_nMissed) / n) : 0.0f;
    }

    const float widening = IsEchoTimeItem(m_nItem) ? GRAPH_ICMP_WIDENING : GRAPH_OTHER_WIDENING;
    // Equal bounds leave nothing to scale by: 5 to 5 becomes 5 to 5 + widening.
    if (!(r.m_fMinimum < r.m_fMaximum)) {
        r.m_fMaximum += widening;
        // A settings row upside down by more than that would still leave no range to draw.
        if (!(r.m_fMinimum < r.m_fMaximum))
            r.m_fMaximum = r.m_fMinimum + widening;
    }
    // A single sample at T has start and end at T and gets half a day on each side. The start is
    // set first, because both are worked out from the old end.
    if (r.m_timeStart >= r.m_timeEnd) {
        r.m_timeStart = r.m_timeEnd - GRAPH_HALF_DAY;
        r.m_timeEnd = r.m_timeEnd + GRAPH_HALF_DAY;
    }

    if (m_nItem == GRAPH_ITEM_SERVICE) {
        double down = m_dDownTime;
        double up = m_dUpTime;
        if (m_nTaken > 0) {
            // The last state goes on until now or the end of the range, whichever comes first. The
            // range therefore has to be settled before this step.
            if (m_timeLastTaken < r.m_timeEnd && m_timeLastTaken < now) {
                stats.m_nTail = std::min(now, r.m_timeEnd) - m_timeLastTaken;
                (m_nLastTakenState == 1 ? up : down) += double(stats.m_nTail);
            }
            // Three Up events and one Down give 0.75 here and 0.25 as the missed share.
            stats.m_fAverage = float(double(m_nStateSum) / n);
            stats.m_fMissed = float(double(m_nDownCount) / n);
        }
        // For a service these two fields carry the seconds down and up, not values of the curve.
        stats.m_fMinimum = float(down);
        stats.m_fMaximum = float(up);
    }
    if (statistics)
        *statistics = stats;
    if (range)
        *range = r;
}
