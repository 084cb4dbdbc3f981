#pragma once

#include "platform/BulkPool.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The recorded samples of one history item (the echo time, one service's state, one SNMP
// object) in plain arrays, and the rules that turn the database rows into samples,
// statistics and ranges. A year of monitoring is over a million samples, so nothing here
// costs more than a few bytes or an allocation per sample. Core only; user-interface thread.

// What an item shows.
constexpr int GRAPH_ITEM_ICMP = 0;
constexpr int GRAPH_ITEM_SERVICE = 1;
constexpr int GRAPH_ITEM_SNMP = 2;
// From the figures of checks of several echoes: the share lost in percent (drawn as an
// SNMP value), and the average time with the band from the fastest to the slowest echo.
constexpr int GRAPH_ITEM_ECHO_LOSS = 3;
constexpr int GRAPH_ITEM_ECHO_BAND = 4;

// Items whose samples are echo times: -1 is an unanswered check.
inline bool IsEchoTimeItem(int item)
{
    return item == GRAPH_ITEM_ICMP || item == GRAPH_ITEM_ECHO_BAND;
}

// Kinds of sample table rows.
constexpr int SAMPLE_KIND_SNMP = 1;
constexpr int SAMPLE_KIND_ICMP = 2;
constexpr int SAMPLE_KIND_SERVICE = 4;

// Where the smallest value starts: 10^12 as a 32-bit float.
constexpr float GRAPH_MINIMUM_START = 999999995904.0f;
// A range of no length is widened by this much on either side.
constexpr std::time_t GRAPH_HALF_DAY = 12 * 3600;
// How much an empty value range grows: the echo time in ms, everything else by one.
constexpr float GRAPH_ICMP_WIDENING = 1000.0f;
constexpr float GRAPH_OTHER_WIDENING = 1.0f;
// Values are kept within this, so the statistics (32-bit floats) and the axes stay finite
// whatever an agent sends.
constexpr double GRAPH_VALUE_LIMIT = 1e30;
// A service's state is drawn between these.
constexpr float GRAPH_SERVICE_MINIMUM = -1.0f;
constexpr float GRAPH_SERVICE_MAXIMUM = 2.0f;

// The time and value range of a graph, as the Graph Setting dialog and the persettings row
// hold them.
struct CGraphRange
{
    std::time_t m_timeStart = 0;
    std::time_t m_timeEnd = 0;
    float m_fMinimum = 0.0f;
    float m_fMaximum = 10.0f;
    int m_bAutomatic = 1;
};

// Echo and SNMP items: smallest and largest value, average of the answered ones, share of
// unanswered samples. Service items: down time and up time in seconds, share of "up"
// events, share of "down" events.
struct CGraphStatistics
{
    float m_fMinimum = 0.0f;
    float m_fMaximum = 0.0f;
    float m_fAverage = 0.0f;
    float m_fMissed = 0.0f;
    // Seconds from a service's last event to the end of the graph.
    std::int64_t m_nTail = 0;
};

// One sample: its time and value, and where its texts are when they are not the ones its
// time and value print as (most rows are written by the poll cycle in exactly that form,
// so most samples keep no text at all).
struct CGraphSample
{
    std::int64_t m_nTime = 0;
    double m_dValue = 0;
    std::uint32_t m_nText = 0; // index of its kept texts, when a flag says there are any
    std::uint8_t m_nFlags = 0;
};

// Chunks of samples are raw memory written sample by sample and freed without destructors.
static_assert(std::is_trivially_copyable_v<CGraphSample> &&
              std::is_trivially_destructible_v<CGraphSample>);

// Where a sample's kept texts are in the pool: the value text, then the time text.
struct CGraphTexts
{
    std::uint64_t m_nOffset = 0;
    std::uint16_t m_nValueLength = 0;
    std::uint8_t m_nTimeLength = 0;
};

class CGraphSeries
{
public:
    static constexpr std::uint8_t FLAG_ANSWERED = 1;   // Respond "Yes"
    static constexpr std::uint8_t FLAG_DELETED = 2;    // removed from the database
    static constexpr std::uint8_t FLAG_VALUE_TEXT = 4; // the value text is kept
    static constexpr std::uint8_t FLAG_TIME_TEXT = 8;  // the time text is kept
    static constexpr std::uint8_t FLAG_NO_TIME = 16;   // the time text reads as no time

    int GetKind() const { return m_nKind; }
    std::size_t Size() const { return m_nSize; }
    std::int64_t GetTime(std::size_t i) const { return At(i).m_nTime; }
    double GetValue(std::size_t i) const { return At(i).m_dValue; }
    bool IsAnswered(std::size_t i) const { return At(i).m_nFlags & FLAG_ANSWERED; }
    bool IsDeleted(std::size_t i) const { return At(i).m_nFlags & FLAG_DELETED; }
    // A row whose time cannot be read: a table row, but no point of the graph.
    bool HasTime(std::size_t i) const { return !(At(i).m_nFlags & FLAG_NO_TIME); }
    void MarkDeleted(std::size_t i) { At(i).m_nFlags |= FLAG_DELETED; }
    // The value as the table shows it, and the time text as stored.
    std::string GetValueText(std::size_t i) const;
    std::string GetTimeText(std::size_t i) const;
    const char *GetRespondText(std::size_t i) const { return IsAnswered(i) ? "Yes" : "No"; }

    void SetKind(int kind) { m_nKind = kind; }
    // valueText and timeText: null when the text is the one the value or time prints as.
    void Append(std::int64_t time, double value, bool answered, const std::string_view *valueText,
                const std::string_view *timeText);
    // A row kept for the table only: its texts as stored.
    void AppendUntimed(double value, bool answered, std::string_view valueText,
                       std::string_view timeText);
    void Clear();

    // The spacing of most consecutive timed samples (their median), 0 with fewer than two.
    std::int64_t GetUsualSpacing() const;
    // Whether the line from the timed sample at previousTime to the one at time crosses a
    // stretch that was never measured: monitoring paused there.
    bool IsGap(std::int64_t previousTime, std::int64_t time) const;

private:
    int m_nKind = SAMPLE_KIND_ICMP;
    // Fixed-size chunks: the series grows without moving what it holds, and keeps its
    // chunks when cleared.
    static constexpr std::size_t CHUNK_SHIFT = 16;
    static constexpr std::size_t CHUNK_SIZE = std::size_t(1) << CHUNK_SHIFT;
    const CGraphSample &At(std::size_t i) const
    {
        return m_chunks[i >> CHUNK_SHIFT][i & (CHUNK_SIZE - 1)];
    }
    CGraphSample &At(std::size_t i) { return m_chunks[i >> CHUNK_SHIFT][i & (CHUNK_SIZE - 1)]; }

    // A million samples are tens of megabytes taken into use at once: each chunk comes in
    // whole huge pages where the kernel has them.
    struct CChunkFree
    {
        void operator()(CGraphSample *chunk) const
        {
            Platform::FreeLarge(chunk, CHUNK_SIZE * sizeof(CGraphSample));
        }
    };
    std::vector<std::unique_ptr<CGraphSample[], CChunkFree>> m_chunks;
    std::size_t m_nSize = 0;
    std::vector<CGraphTexts> m_texts;
    std::string m_pool;
    // GetUsualSpacing's answer for the present size; -1 before it is asked.
    mutable std::int64_t m_nUsualSpacing = -1;
    mutable std::size_t m_nSpacingSize = 0;
};

// Two samples further apart than this many times the usual spacing have a gap between them.
constexpr std::int64_t GRAPH_GAP_FACTOR = 5;
// The usual spacing is the median of at most this many spacings spread over the series.
constexpr std::size_t GRAPH_SPACING_SAMPLES = 4096;

// Reads "%Y-%m-%d, %H:%M:%S" local time texts into seconds. Keeps the start of the last
// hour it converted, so a long series costs one calendar conversion per hour, not per row.
class CHistoryTimeReader
{
public:
    // 1 with *time set, 0 for a text that is not a history time. *canonical (when given)
    // tells whether the text is the one the time prints as again.
    int Read(std::string_view text, std::time_t *time, bool *canonical = nullptr);

private:
    int ReadHour(std::string_view text);
    // The hour's start: when the clock went back and the hour came twice, its second coming
    // once a time of the first one is read that is later than this hour's text at the first.
    std::time_t HourStart(int minute, int second) const;

    // A day without a clock change is 24 even hours from its midnight: one conversion a day.
    char m_szDay[10] = {}; // "2026-12-18"
    bool m_bHaveDay = false;
    bool m_bDayPlain = false;
    std::time_t m_timeDay = 0;
    char m_szHour[14] = {}; // "2026-12-18, 13"
    bool m_bHaveHour = false;
    bool m_bHourCanonical = false;
    std::time_t m_timeHour = 0;
    // The repeated hour of the autumn change: its start at the second coming.
    bool m_bHourTwice = false;
    std::time_t m_timeHourAgain = 0;
    // The last time read, to tell which coming of a repeated hour a text is.
    bool m_bHaveLast = false;
    std::time_t m_timeLast = 0;
};

// "%.4f" with a point whatever the locale: how values are written and shown.
std::string FixedFourText(double value);

// The number a value text starts with, as the C library's atof reads it but without the
// locale: "12.5000" is 12.5, "No Respond" is 0.
double NumberOfText(std::string_view text);
// The value of a "%.4f" text that prints as exactly that text again; false for any other.
bool ParseFixedFour(std::string_view text, double *value);

// Takes one item's rows in the order the database returns them, keeps the samples that fall
// into the range, and keeps the running statistics, so rows written later can be added.
class CGraphSeriesBuilder
{
public:
    // range: the settings row's range, or the graph's present one (automatic) to start from.
    // dataMode: the SNMP object's data mode (absolute, change, rate); ignored otherwise.
    CGraphSeriesBuilder(int item, int dataMode, const CGraphRange &range);

    // Takes over the storage of a series that is no longer shown, so loading the next item
    // reuses its memory instead of asking the system for a million samples' worth again.
    void Recycle(CGraphSeries &&old);

    // value: rtt, event_des or snmpvalue; result: the SNMP row's result (else ignored).
    void AddRow(std::string_view value, std::string_view time, int result = 1);

    // The statistics and the ranges after their corrections, with the tail up to now.
    void Finish(std::time_t now, CGraphStatistics *statistics, CGraphRange *range) const;

    int GetItem() const { return m_nItem; }
    const CGraphSeries &GetSeries() const { return m_series; }
    CGraphSeries &GetSeries() { return m_series; }
    // Rows read so far (taken or not), the last one's time text, and how many rows with
    // exactly that time were read: where reading the rows written since then starts.
    std::int64_t GetRowsRead() const { return m_nRowsRead; }
    std::string GetLastTimeText() const { return std::string(m_szLastTime, m_nLastTimeLength); }
    int GetRowsAtLastTime() const { return m_nRowsAtLastTime; }
    // SNMP rows are read in the order they were written: the last one's row id.
    std::int64_t GetLastRowId() const { return m_nLastRowId; }
    void SetLastRowId(std::int64_t rowId) { m_nLastRowId = rowId; }

private:
    bool Take(std::time_t time);
    void AddUntimed(std::string_view value, std::string_view timeText, int result);
    void AddIcmp(std::string_view rtt, std::string_view timeText, std::time_t time);
    void AddService(std::string_view eventDes, std::string_view timeText, std::time_t time);
    void AddSnmp(std::string_view value, std::string_view timeText, std::time_t time, int result);

    int m_nItem;
    int m_nDataMode;
    CGraphRange m_range;
    CGraphSeries m_series;
    CHistoryTimeReader m_timeReader;
    bool m_bTimeCanonical = false;
    std::int64_t m_nRowsRead = 0;
    // Room for any text that reads as a time (20 characters); longer ones are not compared.
    char m_szLastTime[32] = {};
    std::size_t m_nLastTimeLength = 0;
    int m_nRowsAtLastTime = 0;
    std::int64_t m_nLastRowId = 0;
    bool m_bHaveSample = false;

    // Echo and SNMP.
    float m_fMinimum = GRAPH_MINIMUM_START;
    float m_fMaximum = -1.0f;
    double m_dSum = 0;
    std::int64_t m_nTaken = 0;
    std::int64_t m_nMissed = 0;
    bool m_bHavePrevious = false;
    double m_dPrevious = 0;
    std::time_t m_timePrevious = 0;

    // Service.
    double m_dDownTime = 0;
    double m_dUpTime = 0;
    std::int64_t m_nStateSum = 0;
    std::int64_t m_nDownCount = 0;
    bool m_bHaveEvent = false;
    int m_nPreviousState = 0;
    std::time_t m_timePreviousEvent = 0;
    int m_nLastTakenState = 0;
    std::time_t m_timeLastTaken = 0;
};
