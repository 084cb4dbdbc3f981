/*
 * Feeds small hand-made histories to the graph code and compares the outcome with figures worked
 * out by hand. Rows reach a CGraphSeriesBuilder directly through AddRow, or from a scratch
 * database through CGraphLoader; Finish then turns the series into statistics and a final range.
 * Most tests are pairs, in which a function ending in _data fills the table that its namesake
 * fetches row by row. The time zone is shared by the whole process: it is set to UTC first, and
 * tests that need a clock change switch it and set it back at their end.
 */
#include "history/DeviceAlerts.h"
#include "history/GraphAxis.h"
#include "history/GraphLoader.h"
#include "history/GraphSeries.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryStatements.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <ctime>

// What the graphs compute from history rows, without a display: samples, statistics,
// ranges, the time axis, the statistics line and the thinning of long series.

namespace {

// Local time 2026-12-18 00:00:00 (the tests run in UTC).
constexpr std::time_t DAY0 = 1797552000;

// Prints in the time zone in force at the call, so the same t gives other text in the clock change
// tests.
std::string At(std::time_t t)
{
    return FormatHistoryTime(t);
}

// One history row as the builder takes it. A negative time stands for a text that cannot be read
// as a time, and result 0 marks an unanswered reading.
struct Row
{
    std::string value;
    std::time_t time;
    int result;
};
using Rows = QList<Row>;

// A range chosen by hand: samples outside start and end are skipped, and the value limits are kept
// unless they have no height.
CGraphRange Fixed(std::time_t start, std::time_t end, float minimum = 0, float maximum = 10)
{
    CGraphRange range;
    range.m_timeStart = start;
    range.m_timeEnd = end;
    range.m_fMinimum = minimum;
    range.m_fMaximum = maximum;
    range.m_bAutomatic = 0;
    return range;
}

// The times set here end at DAY0, before the rows the tests add. Those rows must still be taken,
// and the final range must come from them and not from these times.
CGraphRange Automatic()
{
    CGraphRange range;
    range.m_timeStart = DAY0 - 30 * 86400;
    range.m_timeEnd = DAY0;
    return range;
}

QStringList ValueTexts(const CGraphSeries &series)
{
    QStringList texts;
    for (std::size_t i = 0; i < series.Size(); ++i)
        texts << QString::fromStdString(series.GetValueText(i));
    return texts;
}

// A history database of its own in dir, copied from the template.
void OpenFreshDatabase(const QTemporaryDir &dir, CHistoryDatabase &database)
{
    // dir must outlive the database, whose file lies in it. A failed QVERIFY returns from this
    // helper alone, which is why callers ask currentTestFailed before they go on.
    const std::string path = dir.filePath("h.mdb").toStdString();
    std::string error;
    QVERIFY2(CopyFileExclusive(HISTORY_TEMPLATE_PATH, path, &error), error.c_str());
    QVERIFY(database.Open(path));
}

} // namespace

// Makes the type usable as a column of test data. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(CGraphRange)

class tst_GraphCore : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the other tests. The C library takes over a changed TZ at tzset.
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void statistics_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("dataMode");
        QTest::addColumn<CGraphRange>("range");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QStringList>("values");
        // For a service the four mean something else: seconds down, seconds up, the mean of the
        // events as 0 and 1, and the share of Down events.
        QTest::addColumn<QList<double>>("stats"); // minimum, maximum, average, missed
        QTest::addColumn<QList<double>>("valueRange");
        QTest::addColumn<QList<qint64>>("timeRange"); // start, end (relative to DAY0)

        const std::time_t h = 3600;
        // The average leaves out the unanswered echo, (10 + 20) / 2 = 15, and missed is 1 of 3.
        // The value range of echoes starts at 0, not at the smallest time, and the unanswered row
        // still stretches the time range to 3 h.
        QTest::newRow("echo 10, 20 and one unanswered")
            << GRAPH_ITEM_ICMP << 0 << Automatic()
            << Rows{{"10.0000", DAY0 + h, 1},
                    {"20.0000", DAY0 + 2 * h, 1},
                    {"-1.0000", DAY0 + 3 * h, 1}}
            << QStringList{"10.0000", "20.0000", "-1.0000"} << QList<double>{10, 20, 15, 1 / 3.0}
            << QList<double>{0, 20} << QList<qint64>{h, 3 * h};
        // With no answered echo there is nothing to scale by: the statistics are 0 and the value
        // range falls back to 0 to 999.
        QTest::newRow("echo all unanswered")
            << GRAPH_ITEM_ICMP << 0 << Automatic()
            << Rows{{"-1.0000", DAY0 + h, 1}, {"-1.0000", DAY0 + 2 * h, 1}}
            << QStringList{"-1.0000", "-1.0000"} << QList<double>{0, 0, 0, 1}
            << QList<double>{0, 999} << QList<qint64>{h, 2 * h};
        // A single sample would give a range of no length, so 12 hours are added on both sides: 12
        // h becomes 0 to 24 h.
        QTest::newRow("single echo widened to a day")
            << GRAPH_ITEM_ICMP << 0 << Automatic() << Rows{{"5.0000", DAY0 + 12 * h, 1}}
            << QStringList{"5.0000"} << QList<double>{5, 5, 5, 0} << QList<double>{0, 5}
            << QList<qint64>{0, 24 * h};
        // Both ends belong to the range: the rows at 2 h and 3 h stay, those at 1 h and 4 h go.
        // The 100 therefore touches neither the maximum nor the table.
        QTest::newRow("fixed range skips samples outside it")
            << GRAPH_ITEM_ICMP << 0 << Fixed(DAY0 + 2 * h, DAY0 + 3 * h, 0, 50)
            << Rows{{"1.0000", DAY0 + h, 1},
                    {"7.0000", DAY0 + 2 * h, 1},
                    {"9.0000", DAY0 + 3 * h, 1},
                    {"100.0000", DAY0 + 4 * h, 1}}
            << QStringList{"7.0000", "9.0000"} << QList<double>{7, 9, 8, 0} << QList<double>{0, 50}
            << QList<qint64>{2 * h, 3 * h};
        // Equal limits would leave no height to draw in, so the upper one moves up by 1, from 5 to
        // 6.
        QTest::newRow("fixed value range of no height grows")
            << GRAPH_ITEM_SNMP << 0 << Fixed(DAY0, DAY0 + h, 5, 5) << Rows{{"6", DAY0 + 60, 1}}
            << QStringList{"6"} << QList<double>{6, 6, 6, 0} << QList<double>{5, 6}
            << QList<qint64>{0, h};
        // The first reading only gives the base to count from: 8 - 5 = 3 and 12 - 8 = 4. Each
        // difference carries the time of its later reading, so the range starts at 2 h.
        QTest::newRow("snmp change 5, 8, 12")
            << GRAPH_ITEM_SNMP << 1 << Automatic()
            << Rows{{"5", DAY0 + h, 1}, {"8", DAY0 + 2 * h, 1}, {"12", DAY0 + 3 * h, 1}}
            << QStringList{"3.0000", "4.0000"} << QList<double>{3, 4, 3.5, 0} << QList<double>{3, 4}
            << QList<qint64>{2 * h, 3 * h};
        // A reading in the same second as the one before gives no rate: it starts the
        // counting again.
        QTest::newRow("snmp rate per second, same second restarts")
            << GRAPH_ITEM_SNMP << 2 << Automatic()
            << Rows{{"100", DAY0 + 100, 1},
                    {"300", DAY0 + 200, 1},
                    {"306", DAY0 + 200, 1},
                    {"316", DAY0 + 205, 1}}
            << QStringList{"2.0000", "2.0000"} << QList<double>{2, 2, 2, 0} << QList<double>{2, 3}
            << QList<qint64>{200, 205};
        // From 200 s back to 100 s no rate is possible, so 300 becomes the new base and (500 -
        // 300) / 100 s = 2. That lone sample is widened by 12 hours each way, and its flat value
        // range by 1.
        QTest::newRow("snmp rate after the clock went back restarts")
            << GRAPH_ITEM_SNMP << 2 << Automatic()
            << Rows{{"100", DAY0 + 200, 1}, {"300", DAY0 + 100, 1}, {"500", DAY0 + 200, 1}}
            << QStringList{"2.0000"} << QList<double>{2, 2, 2, 0} << QList<double>{2, 3}
            << QList<qint64>{200 - 12 * h, 200 + 12 * h};
        // The unanswered text stays in the table but not in the average, (4 + 8) / 2 = 6. Unlike
        // echoes, SNMP values are scaled from their own minimum, here 4.
        QTest::newRow("snmp unanswered reading counts as missed")
            << GRAPH_ITEM_SNMP << 0 << Automatic()
            << Rows{{"4", DAY0 + h, 1}, {"No Respond", DAY0 + 2 * h, 0}, {"8", DAY0 + 3 * h, 1}}
            << QStringList{"4", "No Respond", "8"} << QList<double>{4, 8, 6, 1 / 3.0}
            << QList<double>{4, 8} << QList<qint64>{h, 3 * h};
        // Statistics and limits are floats, so values are held at 1e30 either way while the table
        // keeps the stored text. The average of the two is 0.
        QTest::newRow("snmp value beyond a float is kept within bounds")
            << GRAPH_ITEM_SNMP << 0 << Automatic()
            << Rows{{"1e300", DAY0 + h, 1}, {"-1e300", DAY0 + 2 * h, 1}}
            << QStringList{"1e300", "-1e300"} << QList<double>{-1e30, 1e30, 0, 0}
            << QList<double>{-1e30, 1e30} << QList<qint64>{h, 2 * h};
        // The fallback without an answered reading is 0 to 1 here, where echoes get 0 to 999.
        QTest::newRow("snmp nothing answered")
            << GRAPH_ITEM_SNMP << 0 << Automatic()
            << Rows{{"No Respond", DAY0 + h, 0}, {"No Respond", DAY0 + 2 * h, 0}}
            << QStringList{"No Respond", "No Respond"} << QList<double>{0, 0, 0, 1}
            << QList<double>{0, 1} << QList<qint64>{h, 2 * h};
        // Now is well after the range: the tail runs to the range's end.
        QTest::newRow("service down 30 min, up 30 min")
            << GRAPH_ITEM_SERVICE << 0 << Fixed(DAY0 + 9 * h, DAY0 + 11 * h)
            << Rows{{"Down", DAY0 + 10 * h, 1}, {"Up", DAY0 + 10 * h + 1800, 1}}
            << QStringList{"0", "1"} << QList<double>{1800, 1800, 0.5, 0.5} << QList<double>{-1, 2}
            << QList<qint64>{9 * h, 11 * h};
        // Up lasts from 1 h to 2 h and Down from 2 h to 5 h. The last Up gets no time, although
        // now is weeks later. The average is the mean of 1, 0 and 1, so it counts events and not
        // hours.
        QTest::newRow("service automatic ends at its last event")
            << GRAPH_ITEM_SERVICE << 0 << Automatic()
            << Rows{{"Up", DAY0 + h, 1}, {"Down", DAY0 + 2 * h, 1}, {"Up", DAY0 + 5 * h, 1}}
            << QStringList{"1", "0", "1"} << QList<double>{3 * h, h, 2 / 3.0, 1 / 3.0}
            << QList<double>{-1, 2} << QList<qint64>{h, 5 * h};
        // Such a row stays in the table, as stored, and out of the statistics and ranges.
        QTest::newRow("echo row whose time is no time is a table row only")
            << GRAPH_ITEM_ICMP << 0 << Automatic()
            << Rows{{"3.0000", DAY0 + h, 1}, {"40.0000", -1, 1}} << QStringList{"3.0000", "40.0000"}
            << QList<double>{3, 3, 3, 0} << QList<double>{0, 3}
            << QList<qint64>{h - 12 * h, h + 12 * h};
        // The 700 is shown as stored but is no base for the next difference: the 8 is still
        // counted from 5 and gives 3.
        QTest::newRow("snmp change row whose time is no time leaves the counting alone")
            << GRAPH_ITEM_SNMP << 1 << Fixed(DAY0, DAY0 + 4 * h, 0, 10)
            << Rows{{"5", DAY0 + h, 1},
                    {"700", -1, 1},
                    {"8", DAY0 + 2 * h, 1},
                    {"12", DAY0 + 3 * h, 1}}
            << QStringList{"700", "3.0000", "4.0000"} << QList<double>{3, 4, 3.5, 0}
            << QList<double>{0, 10} << QList<qint64>{0, 4 * h};
        // The unreadable Down neither ends the Up time nor counts as an event. Up runs from 1 h to
        // 2 h, and the shares come from the two readable events, one Up and one Down.
        QTest::newRow("service event whose time is no time counts no time")
            << GRAPH_ITEM_SERVICE << 0 << Automatic()
            << Rows{{"Up", DAY0 + h, 1}, {"Down", -1, 1}, {"Down", DAY0 + 2 * h, 1}}
            << QStringList{"1", "0", "0"} << QList<double>{0, h, 0.5, 0.5} << QList<double>{-1, 2}
            << QList<qint64>{h, 2 * h};
    }
    void statistics()
    {
        QFETCH(int, item);
        QFETCH(int, dataMode);
        QFETCH(CGraphRange, range);
        QFETCH(Rows, rows);
        QFETCH(QStringList, values);
        QFETCH(QList<double>, stats);
        QFETCH(QList<double>, valueRange);
        QFETCH(QList<qint64>, timeRange);

        CGraphSeriesBuilder builder(item, dataMode, range);
        // The replacement text has the shape of a history time but names an impossible date, so it
        // has to be refused for its numbers and not its form.
        for (const Row &row : rows)
            builder.AddRow(row.value, row.time < 0 ? "2026-13-45, 99:00:00" : At(row.time),
                           row.result);
        CGraphStatistics statistics;
        CGraphRange result;
        // Now lies after the rows and the range ends in the table, so it does not cut a service's
        // last state short; serviceTailStopsAtNow covers that case.
        builder.Finish(DAY0 + 30 * 86400, &statistics, &result);

        QCOMPARE(ValueTexts(builder.GetSeries()), values);
        // The expected figures are rounded to float first, because 1 / 3.0 as a double would
        // differ from the stored float.
        QCOMPARE(statistics.m_fMinimum, float(stats[0]));
        QCOMPARE(statistics.m_fMaximum, float(stats[1]));
        QCOMPARE(statistics.m_fAverage, float(stats[2]));
        QCOMPARE(statistics.m_fMissed, float(stats[3]));
        QCOMPARE(result.m_fMinimum, float(valueRange[0]));
        QCOMPARE(result.m_fMaximum, float(valueRange[1]));
        QCOMPARE(qint64(result.m_timeStart - DAY0), timeRange[0]);
        QCOMPARE(qint64(result.m_timeEnd - DAY0), timeRange[1]);
    }

    void serviceTailStopsAtNow()
    {
        // The range ends tomorrow; the last event's state lasts until now.
        CGraphSeriesBuilder builder(GRAPH_ITEM_SERVICE, 0, Fixed(DAY0, DAY0 + 2 * 86400));
        // Down lasts 7200 - 3600 = 3600 s, and Up lasts from 7200 to now at 10800, again 3600 s.
        // Counting to the end of the range would give 165600 s. Finish takes a null range when
        // just the statistics are wanted.
        builder.AddRow("Down", At(DAY0 + 3600));
        builder.AddRow("Up", At(DAY0 + 7200));
        CGraphStatistics statistics;
        builder.Finish(DAY0 + 10800, &statistics, nullptr);
        QCOMPARE(statistics.m_nTail, std::int64_t(3600));
        QCOMPARE(statistics.m_fMinimum, 3600.0f);
        QCOMPARE(statistics.m_fMaximum, 3600.0f);
    }

    // The rows pin down two choices. A unit is not used for less than two of it: 24 hours stay in
    // hours, 90 minutes in minutes and 119 seconds in seconds. The intervals number six at most.
    // The first label is the unit's name in place of a zero.
    void timeAxis_data()
    {
        QTest::addColumn<qint64>("span");
        QTest::addColumn<QStringList>("labels");
        const qint64 m = 60, h = 3600, d = 86400;
        QTest::newRow("3 days") << 3 * d << QStringList{"Day", "1", "2", "3"};
        QTest::newRow("30 days, six intervals")
            << 30 * d << QStringList{"Day", "5", "10", "15", "20", "25", "30"};
        // The intervals need not be whole units: 5.5 days in five parts give 1.1 days each.
        QTest::newRow("5.5 days, five intervals")
            << 5 * d + 12 * h << QStringList{"Day", "1.1", "2.2", "3.3", "4.4", "5.5"};
        QTest::newRow("24 hours") << 24 * h
                                  << QStringList{"Hour", "4", "8", "12", "16", "20", "24"};
        QTest::newRow("2 hours") << 2 * h << QStringList{"Hour", "1", "2"};
        QTest::newRow("90 minutes")
            << 90 * m << QStringList{"Minute", "15", "30", "45", "60", "75", "90"};
        QTest::newRow("3 minutes") << 3 * m << QStringList{"Minute", "1", "2", "3"};
        // 119 / 6 = 19.833, shown with at most two decimals and without trailing zeros, as in 59.5
        // and 119.
        QTest::newRow("119 seconds, at most six")
            << 119LL << QStringList{"Second", "19.83", "39.67", "59.5", "79.33", "99.17", "119"};
        QTest::newRow("4 seconds") << 4LL << QStringList{"Second", "1", "2", "3", "4"};
        // A span of zero must not lead to a division: there are no intervals, just the unit's
        // name.
        QTest::newRow("no span, no intervals") << 0LL << QStringList{"Second"};
    }
    void timeAxis()
    {
        QFETCH(qint64, span);
        QFETCH(QStringList, labels);
        const CTimeAxis axis = TimeAxisFor(span);
        QStringList got;
        // There is one label more than there are intervals, hence the <=; with no intervals the
        // loop still runs once.
        for (int i = 0; i <= axis.m_nIntervals; ++i)
            got << TimeAxisLabel(axis, span, i);
        QCOMPARE(got, labels);
    }

    // Four equal steps from 0 to 999 are 249.75 each. The labels drop trailing zeros, so the third
    // reads 499.5.
    void valueLabels()
    {
        QStringList labels;
        for (int i = 0; i <= 4; ++i)
            labels << ValueAxisLabel(0, 999, i);
        QCOMPARE(labels, (QStringList{"0", "249.75", "499.5", "749.25", "999"}));
    }

    void statisticsLine_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("echo") << GRAPH_ITEM_ICMP << QLocale::c()
                              << QStringList{"Minimun: 10.000000", "Maximun: 20.000000",
                                             "Average: 15.000000", "Missed: 33.33%"};
        // The locale changes the decimal mark of the percentage as well as that of the plain
        // figures; the number of decimals stays the same.
        QTest::newRow("echo, decimal comma")
            << GRAPH_ITEM_ICMP << QLocale(QLocale::German, QLocale::Germany)
            << QStringList{"Minimun: 10,000000", "Maximun: 20,000000", "Average: 15,000000",
                           "Missed: 33,33%"};
        // A service has three texts and no average. Its minimum and maximum hold seconds down and
        // up, and 1800 s print here as half an hour.
        QTest::newRow("service in hours")
            << GRAPH_ITEM_SERVICE << QLocale::c()
            << QStringList{"Down time: 0.500000", "Up time: 0.500000", "Missed: 33.33%"};
    }
    void statisticsLine()
    {
        QFETCH(int, item);
        QFETCH(QLocale, locale);
        QFETCH(QStringList, texts);
        CGraphStatistics statistics;
        if (item == GRAPH_ITEM_SERVICE) {
            statistics.m_fMinimum = 1800;
            statistics.m_fMaximum = 1800;
        } else {
            statistics.m_fMinimum = 10;
            statistics.m_fMaximum = 20;
            statistics.m_fAverage = 15;
        }
        statistics.m_fMissed = 1 / 3.0f;
        QCOMPARE(StatisticsTexts(item, statistics, 3600, locale), texts);
    }

    void timeReaderAcrossClockChange()
    {
        // Taken by name, so this test needs the system's time zone data; the tests below spell
        // their rule out in TZ instead.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        CHistoryTimeReader reader;
        std::time_t before = 0, after = 0;
        // Summer time ends at 03:00 summer time on 2026-10-25, which is 01:00 UTC.
        QVERIFY(reader.Read("2026-10-25, 01:59:59", &before));
        QVERIFY(reader.Read("2026-10-25, 03:00:00", &after));
        // The clock face moves on by 1 hour and 1 second, but the hour from 02:00 to 03:00 is
        // passed twice, which makes it 2 hours and 1 second.
        QCOMPARE(after - before, std::time_t(2 * 3600 + 1));
        QCOMPARE(FormatHistoryTime(after), std::string("2026-10-25, 03:00:00"));
        // An hour the clock skips in spring is no time it prints as: its text is kept.
        bool canonical = true;
        std::time_t skipped = 0;
        // The read succeeds even for a skipped hour. The flag alone tells that printing the time
        // again would give a different text.
        QVERIFY(reader.Read("2026-03-29, 02:30:00", &skipped, &canonical));
        QVERIFY(!canonical);
        QVERIFY(reader.Read("2026-03-29, 03:30:00", &skipped, &canonical));
        QVERIFY(canonical);
        QVERIFY(reader.Read("2026-06-01, 12:00:00", &skipped, &canonical));
        QVERIFY(canonical);
        QCOMPARE(FormatHistoryTime(skipped), std::string("2026-06-01, 12:00:00"));
        // The form is strict: a missing comma or a letter among the digits makes Read return
        // false.
        QVERIFY(!reader.Read("2026-10-25 03:00:00", &after));
        QVERIFY(!reader.Read("2026-1x-25, 03:00:00", &after));
        qputenv("TZ", "UTC");
        tzset();
    }

    // Read in the order they were written, the texts of the hour the clock goes back over
    // are told apart: the first coming in summer time, the second in winter time.
    void timeReaderRepeatedHour()
    {
        // The rule is written out: one hour ahead of UTC in winter, summer time from the last
        // Sunday of March to the last Sunday of October, ending at 03:00.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        CHistoryTimeReader reader;
        const char *texts[] = {"2026-10-25, 01:59:00", "2026-10-25, 02:00:00",
                               "2026-10-25, 02:59:00", "2026-10-25, 02:00:00",
                               "2026-10-25, 02:30:00", "2026-10-25, 03:00:00"};
        // Seconds since the first text. The second 02:00 follows 02:59 by one minute, so it is
        // 3660 and not 60 again; 02:30 is then 5460, in winter time.
        const std::time_t expected[] = {0, 60, 3600, 3660, 5460, 7260};
        std::time_t first = 0;
        // One reader takes the texts in order, because a text such as 02:00 fits two times and
        // what was read before it decides. Both print as the same text, so the last check cannot
        // tell them apart; the one on the differences can.
        for (int i = 0; i < 6; ++i) {
            std::time_t time = 0;
            bool canonical = false;
            QVERIFY(reader.Read(texts[i], &time, &canonical));
            QVERIFY(canonical);
            if (i == 0)
                first = time;
            QCOMPARE(time - first, expected[i]);
            QCOMPARE(FormatHistoryTime(time), std::string(texts[i]));
        }
        qputenv("TZ", "UTC");
        tzset();
    }

    // A steady counter read each minute through the autumn clock change, its rows in a history
    // database with the graphs' index: the rate and the change stay steady, also for the rows
    // read as they come in.
    void snmpSeriesAcrossAutumnClockChange_data()
    {
        QTest::addColumn<int>("dataMode");
        QTest::addColumn<QString>("value");
        // The counter grows by 6000 in 60 s, which is 100 per second as a rate (mode 2) and 6000
        // per reading as a change (mode 1).
        QTest::newRow("rate") << 2 << "100.0000";
        QTest::newRow("change") << 1 << "6000.0000";
    }
    void snmpSeriesAcrossAutumnClockChange()
    {
        QFETCH(int, dataMode);
        QFETCH(QString, value);
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        QTemporaryDir dir;
        CHistoryDatabase database;
        OpenFreshDatabase(dir, database);
        if (QTest::currentTestFailed())
            return;
        // 2026-10-25 00:00:00 UTC is 02:00 summer time; the clock goes back at 01:00 UTC.
        const std::time_t start = 1792886400 - 3600;
        // Writes the readings of minutes from to to - 1 in one transaction. A failed QVERIFY
        // inside leaves just the lambda, not the test.
        auto write = [&](int from, int to) {
            QVERIFY(database.Execute("begin"));
            for (int i = from; i < to; ++i) {
                const std::time_t t = start + i * 60;
                QVERIFY(WriteRecord(database,
                                    CSnmpReading{4, std::to_string(1000000 + i * 6000),
                                                 FormatHistoryTime(t), "ifInOctets.1", 1, 2}));
            }
            QVERIFY(database.Execute("commit"));
        };
        // The first part stops within the repeated hour. The reading that follows has the text
        // 02:30, which also occurred in summer time, so LoadNewer has to carry on from where Load
        // left off to place it rightly.
        write(0, 150); // 01:00 summer time to the second 02:29 (winter time)
        CGraphItem item{GRAPH_ITEM_SNMP, "ifInOctets.1", "ifInOctets.1", dataMode};
        CGraphSeriesBuilder builder(GRAPH_ITEM_SNMP, dataMode, Automatic());
        QVERIFY(CGraphLoader::Load(&database, 4, item, &builder));
        write(150, 240); // on to 04:00 winter time
        int added = 0;
        QVERIFY(CGraphLoader::LoadNewer(&database, 4, item, &builder, &added));
        QCOMPARE(added, 90);

        const QStringList values = ValueTexts(builder.GetSeries());
        // 240 readings give 239 values, as the first is just the base. An hour read wrongly would
        // show up as a different value or a missing one.
        QCOMPARE(values.size(), 239);
        QCOMPARE(values, QStringList(239, value));
        CGraphStatistics statistics;
        CGraphRange range;
        builder.Finish(start + 86400, &statistics, &range);
        QCOMPARE(statistics.m_fMinimum, value.toFloat());
        QCOMPARE(statistics.m_fMaximum, value.toFloat());
        // The range starts at the second reading, where the first value stands, and ends at the
        // last one, minute 239, which is 03:59 winter time.
        QCOMPARE(qint64(range.m_timeStart), qint64(start + 60));
        QCOMPARE(qint64(range.m_timeEnd), qint64(start + 239 * 60));
        qputenv("TZ", "UTC");
        tzset();
    }

    // The usual spacing of a series and the pauses that are gaps in its line.
    void gapsWhereMonitoringPaused_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<qint64>("usual");
        QTest::addColumn<QList<int>>("gapsBefore"); // samples the line does not reach
        QTest::newRow("steady") << QList<qint64>{0, 60, 120, 180, 240} << qint64(60)
                                << QList<int>{};
        // One long pause does not shift the usual spacing, which stays at 60. The gap is noted at
        // index 4, the first sample after the pause.
        QTest::newRow("paused an hour")
            << QList<qint64>{0, 60, 120, 180, 3780, 3840, 3900} << qint64(60) << QList<int>{4};
        // 240 s is exactly four times 60 and still joined by the line: a gap has to be longer than
        // that.
        QTest::newRow("four times the spacing is no gap")
            << QList<qint64>{0, 60, 120, 360, 420, 480} << qint64(60) << QList<int>{};
        // With two samples their distance is itself the usual one, so it cannot be a gap; with one
        // sample there is no spacing and it is 0.
        QTest::newRow("one spacing") << QList<qint64>{0, 5000} << qint64(5000) << QList<int>{};
        QTest::newRow("one sample") << QList<qint64>{0} << qint64(0) << QList<int>{};
    }
    void gapsWhereMonitoringPaused()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, usual);
        QFETCH(QList<int>, gapsBefore);
        CGraphSeriesBuilder builder(GRAPH_ITEM_ICMP, 0, Automatic());
        for (qint64 t : times)
            builder.AddRow("1.0000", At(DAY0 + t));
        builder.AddRow("1.0000", "not a time"); // no part of the spacing
        const CGraphSeries &series = builder.GetSeries();
        QCOMPARE(qint64(series.GetUsualSpacing()), usual);
        QList<int> gaps;
        // Runs over times and not over the series, so the unreadable row added last is not
        // compared.
        for (int i = 1; i < times.size(); ++i)
            if (series.IsGap(series.GetTime(i - 1), series.GetTime(i)))
                gaps << i;
        QCOMPARE(gaps, gapsBefore);
    }

    void decimatorBreaksTheLine()
    {
        CPolylineDecimator decimator;
        decimator.Add(0, 5);
        decimator.Add(10, 5);
        decimator.Break();
        decimator.Add(50, 8);
        decimator.Add(60, 9);
        decimator.Break();
        decimator.Add(61, 2); // alone in its run: it keeps its dot beside the run before
        decimator.Finish();
        QCOMPARE(decimator.GetPoints(),
                 (std::vector<QPoint>{{0, 5}, {10, 5}, {50, 8}, {60, 9}, {61, 2}}));
        // A run is given as the index of its first point: points 0 and 1, points 2 and 3, then
        // point 4 alone.
        QCOMPARE(decimator.GetRuns(), (std::vector<std::size_t>{0, 2, 4}));
        QCOMPARE(decimator.GetDots(),
                 (std::vector<QPoint>{{0, 5}, {10, 5}, {50, 8}, {60, 9}, {61, 2}}));
    }

    // The number at the start of the text counts and the rest is ignored. Text without one,
    // infinity and overflow give 0, so nothing infinite gets into the statistics.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("four places") << "12.5000" << 12.5;
        QTest::newRow("leading blank and plus") << " +3" << 3.0;
        QTest::newRow("words") << "No Respond" << 0.0;
        QTest::newRow("number then text") << "42 octets" << 42.0;
        QTest::newRow("infinity is no number") << "inf" << 0.0;
        // Too large even for a double. The 1e300 in the statistics table still fits one and is
        // merely limited there.
        QTest::newRow("overflow") << "1e999" << 0.0;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(NumberOfText(text.toStdString()), value);
    }

    // Texts the poll cycle writes keep no copy: they print again from their value.
    void fixedFourTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("prints");
        QTest::newRow("poll cycle") << "12.5000" << true;
        QTest::newRow("zero") << "0.0000" << true;
        QTest::newRow("negative") << "-3.2500" << true;
        // Reads as 12.5, which prints as 12.5000 and not as this text, so it is refused. The same
        // goes for the other rows marked false: a text passes just when its value prints back to
        // it.
        QTest::newRow("leading zero") << "012.5000" << false;
        QTest::newRow("two places") << "12.50" << false;
        QTest::newRow("exponent") << "1e3" << false;
        QTest::newRow("blank") << " 1.0000" << false;
        QTest::newRow("no digits") << ".0000" << false;
    }
    void fixedFourTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, prints);
        double value = 0;
        QCOMPARE(ParseFixedFour(text.toStdString(), &value), prints);
        if (prints)
            QCOMPARE(QString::fromStdString(FixedFourText(value)), text);
        // Either way the table shows the text as stored.
        CGraphSeriesBuilder builder(GRAPH_ITEM_ICMP, 0, Automatic());
        // Refused texts such as 12.50 must appear unchanged too, so the series has to hold on to
        // the text itself for them.
        builder.AddRow(text.toStdString(), At(DAY0));
        if (!text.startsWith('-'))
            QCOMPARE(ValueTexts(builder.GetSeries()), QStringList{text});
    }

    // The decimated line goes through the same columns with the same extremes as the whole.
    void decimatorKeepsColumnExtremes()
    {
        CPolylineDecimator decimator;
        const int ys[] = {5, 10, 3, 8, 7, 7, 20};
        const int xs[] = {0, 0, 0, 0, 4, 8, 8};
        for (int i = 0; i < 7; ++i)
            decimator.Add(xs[i], ys[i]);
        decimator.Finish();
        // Column 0 takes 5, 10, 3, 8 and keeps its first, smallest, largest and last value in that
        // order: 5, 3, 10, 8. In column 8 the first is also the smallest and the last the largest,
        // so two points are enough.
        const std::vector<QPoint> expected{{0, 5}, {0, 3}, {0, 10}, {0, 8},
                                           {4, 7}, {8, 7}, {8, 20}};
        QCOMPARE(decimator.GetPoints(), expected);
        // Only the sample alone in its column with room on both sides has a dot.
        QCOMPARE(decimator.GetDots(), std::vector<QPoint>{QPoint(4, 7)});
    }

    // Reading rows back from a database file, all at once and then only the new ones.
    void loaderReadsAndFollows()
    {
        QTemporaryDir dir;
        CHistoryDatabase database;
        OpenFreshDatabase(dir, database);
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < 3; ++i)
            QVERIFY(WriteRecord(database, CResponseSample{4, double(10 + i), DAY0 + i * 60}));
        // A row of another device, which must not turn up in the series of device 4.
        QVERIFY(WriteRecord(database, CResponseSample{5, 99, DAY0}));
        // The apostrophe checks that the name survives being used in a query. The smtp event at
        // the same second must stay out of this service's series.
        QVERIFY(WriteRecord(database, CStatusChange{4, "it's web", "Down", At(DAY0)}));
        QVERIFY(WriteRecord(database, CStatusChange{4, "smtp", "Up", At(DAY0)}));

        CGraphItem echo;
        CGraphSeriesBuilder builder(GRAPH_ITEM_ICMP, 0, Automatic());
        QVERIFY(CGraphLoader::Load(&database, 4, echo, &builder));
        QCOMPARE(ValueTexts(builder.GetSeries()), (QStringList{"10.0000", "11.0000", "12.0000"}));

        // A second row at the last second, and one later: only those two are read.
        QVERIFY(WriteRecord(database, CResponseSample{4, 13, DAY0 + 120}));
        QVERIFY(WriteRecord(database, CResponseSample{4, 14, DAY0 + 180}));
        // Starts at -1 so that the checks show LoadNewer sets the count itself, including the 0
        // when nothing has come in.
        int added = -1;
        QVERIFY(CGraphLoader::LoadNewer(&database, 4, echo, &builder, &added));
        QCOMPARE(added, 2);
        QCOMPARE(ValueTexts(builder.GetSeries()),
                 (QStringList{"10.0000", "11.0000", "12.0000", "13.0000", "14.0000"}));
        QVERIFY(CGraphLoader::LoadNewer(&database, 4, echo, &builder, &added));
        QCOMPARE(added, 0);

        // A builder that has read nothing yet reads everything, and says how much.
        CGraphSeriesBuilder fresh(GRAPH_ITEM_ICMP, 0, Automatic());
        QVERIFY(CGraphLoader::LoadNewer(&database, 4, echo, &fresh, &added));
        QCOMPARE(added, 5);

        // The name shown and the service's own name differ: events are stored under the latter,
        // without the word status.
        CGraphItem service{GRAPH_ITEM_SERVICE, "it's web status", "it's web", 0};
        CGraphSeriesBuilder events(GRAPH_ITEM_SERVICE, 0, Automatic());
        QVERIFY(CGraphLoader::Load(&database, 4, service, &events));
        QCOMPARE(ValueTexts(events.GetSeries()), QStringList{"0"});
    }

    // The figures of checks of several echoes: nothing before the first, then the loss in
    // percent, the average time (-1 unanswered) and the band of the answered checks.
    void loaderReadsEchoFigures()
    {
        QTemporaryDir dir;
        CHistoryDatabase database;
        OpenFreshDatabase(dir, database);
        if (QTest::currentTestFailed())
            return;
        CGraphItem loss{GRAPH_ITEM_ECHO_LOSS, "Echo loss", "", 0};
        CGraphItem band{GRAPH_ITEM_ECHO_BAND, "Echo time band", "", 0};
        CGraphSeriesBuilder none(GRAPH_ITEM_ECHO_LOSS, 0, Automatic());
        // Loading succeeds with an empty series when no figures have been written, so a missing
        // history is no error.
        QVERIFY(CGraphLoader::Load(&database, 4, loss, &none));
        QCOMPARE(none.GetSeries().Size(), size_t(0));

        // Echoes sent, echoes answered, then shortest, average and longest time. Loss is (5 - 3) /
        // 5 = 40 percent here, 100 in the next row and 0 in the one after.
        QVERIFY(WriteEchoStats(&database, 4, DAY0, CEchoStats{5, 3, 10, 12, 15}));
        QVERIFY(WriteEchoStats(&database, 4, DAY0 + 60, CEchoStats{5, 0, 0, 0, 0}));
        QVERIFY(WriteEchoStats(&database, 4, DAY0 + 120, CEchoStats{5, 5, 8, 9, 11}));
        QVERIFY(WriteEchoStats(&database, 5, DAY0, CEchoStats{5, 5, 1, 1, 1}));
        CGraphSeriesBuilder losses(GRAPH_ITEM_ECHO_LOSS, 0, Automatic());
        QVERIFY(CGraphLoader::Load(&database, 4, loss, &losses));
        QCOMPARE(losses.GetSeries().Size(), size_t(3));
        QCOMPARE(losses.GetSeries().GetValue(0), 40.0);
        QCOMPARE(losses.GetSeries().GetValue(1), 100.0);
        QCOMPARE(losses.GetSeries().GetValue(2), 0.0);

        CGraphSeriesBuilder times(GRAPH_ITEM_ECHO_BAND, 0, Automatic());
        QVERIFY(CGraphLoader::Load(&database, 4, band, &times));
        QCOMPARE(times.GetSeries().Size(), size_t(3));
        QVERIFY(times.GetSeries().IsAnswered(0));
        QVERIFY(!times.GetSeries().IsAnswered(1));
        std::vector<CGraphLoader::CEchoBandPoint> points;
        QVERIFY(CGraphLoader::LoadEchoBand(&database, 4, &points));
        // The check without an answer has no band, so two of the three remain and the second point
        // is the one at 120 s. The series of average times above keeps it as an unanswered sample.
        QCOMPARE(points.size(), size_t(2));
        QCOMPARE(points[0].dMin, 10.0);
        QCOMPARE(points[0].dMax, 15.0);
        QCOMPARE(points[1].time, DAY0 + 120);

        // One of four echoes is lost: 25 percent. The builder already holds three samples, so the
        // new one is at index 3.
        QVERIFY(WriteEchoStats(&database, 4, DAY0 + 180, CEchoStats{4, 3, 8, 9, 11}));
        int added = 0;
        QVERIFY(CGraphLoader::LoadNewer(&database, 4, loss, &losses, &added));
        QCOMPARE(added, 1);
        QCOMPARE(losses.GetSeries().GetValue(3), 25.0);
    }

    void settingsRoundTrip_data()
    {
        QTest::addColumn<QString>("itemName");
        QTest::addColumn<int>("automatic");
        QTest::newRow("fixed") << "ICMP echo time" << 0;
        QTest::newRow("apostrophe, automatic") << "it's web status" << 1;
    }
    void settingsRoundTrip()
    {
        QFETCH(QString, itemName);
        QFETCH(int, automatic);
        QTemporaryDir dir;
        CHistoryDatabase database;
        OpenFreshDatabase(dir, database);
        if (QTest::currentTestFailed())
            return;
        // Nothing is stored yet, and ReadSettings reports that with 0.
        CGraphRange none;
        QCOMPARE(CGraphLoader::ReadSettings(&database, 3, itemName.toStdString(), &none), 0);

        // 1.5 and 250.25 have exact binary forms, so the limits can be compared exactly after
        // their trip through the database.
        const CGraphRange first = Fixed(DAY0 + 60, DAY0 + 7200, 1.5f, 250.25f);
        CGraphRange range = first;
        range.m_bAutomatic = automatic;
        // Saves a different range first: the second save must replace it, and the read must return
        // the later one.
        QVERIFY(CGraphLoader::SaveSettings(&database, 3, itemName.toStdString(), Fixed(0, 1)));
        QVERIFY(CGraphLoader::SaveSettings(&database, 3, itemName.toStdString(), range));
        CGraphRange back;
        QCOMPARE(CGraphLoader::ReadSettings(&database, 3, itemName.toStdString(), &back), 1);
        QCOMPARE(back.m_timeStart, range.m_timeStart);
        QCOMPARE(back.m_timeEnd, range.m_timeEnd);
        QCOMPARE(back.m_fMinimum, range.m_fMinimum);
        QCOMPARE(back.m_fMaximum, range.m_fMaximum);
        QCOMPARE(back.m_bAutomatic, automatic);
        // Settings belong to a device and an item together, so another device finds none under the
        // same name.
        QCOMPARE(CGraphLoader::ReadSettings(&database, 4, itemName.toStdString(), &none), 0);
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The moc file is
// included because the test class is defined in a source file.
QTEST_GUILESS_MAIN(tst_GraphCore)
#include "tst_graphcore.moc"
