// Timed figures for the graph panel over a year of history, each beside the same work done
// a plainer way in the same run, on the same file:
//  1. loading an item (the panel's SetDevice / item selection: one indexed query into plain
//     arrays, statistics and ranges) beside a bare SQLite C-API loop that steps the same
//     query and reads the same two columns;
//  2. the first paint of the graph at 1600 x 600 after that load, thinned to one column of
//     points per pixel, beside drawing every sample (the same picture);
//  3. showing table mode (the sample table over the arrays, painted once) beside the same
//     table view over a model that holds nothing and answers a fixed text.
// Each for a device with 1,000,000 echo samples and for a service with 100,000 events, the
// median of a few runs.
// Usage: bench_graph [echo samples, default 1000000] [service events, default 100000]
//        [runs, default 5]

#include "bench/BenchMemory.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryStatements.h"
#include "historyviews/GraphPanel.h"
#include "historyviews/SampleTableModel.h"
#include "monitor/DeviceItem.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QTreeWidget>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int DEVICE = 7;
// Other devices' rows share the tables, as on a real map.
constexpr int OTHER_DEVICES = 4;
constexpr std::time_t START = 1766016000; // a year before the last sample
constexpr std::time_t YEAR = 365 * 86400;
constexpr int GRAPH_WIDTH = 1600;
constexpr int GRAPH_HEIGHT = 600;
// Aims: loading at most this many times the bare loop, the first paint within a frame.
constexpr double LOAD_AIM = 1.2;
constexpr double PAINT_AIM_MS = 16.0;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

double Timed(int runs, const std::function<void()> &setup, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        const auto start = Clock::now();
        work();
        times.push_back(Ms(start));
    }
    return Median(times);
}

void Fail(const std::string &what)
{
    std::fprintf(stderr, "bench_graph: %s\n", what.c_str());
    std::exit(1);
}

void Exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        Fail(error ? error : sql);
}

// The history: echo rows of the device and of the others interleaved, then the service's
// events, written as the poll cycle writes them (same texts), in one transaction.
void Generate(const std::string &path, int samples, int events)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        Fail("cannot open " + path);
    Exec(db, "begin");
    sqlite3_stmt *perf = nullptr;
    sqlite3_prepare_v2(db, "insert into performdata values(?, ?, ?)", -1, &perf, nullptr);
    for (int i = 0; i < samples; ++i) {
        const std::time_t t = START + std::time_t(i) * YEAR / samples;
        const std::string time = FormatHistoryTime(t);
        for (int device = 0; device <= OTHER_DEVICES; ++device) {
            if (device != DEVICE - 3 && i % 10)
                continue; // the others poll ten times less often
            const int id = device == DEVICE - 3 ? DEVICE : 100 + device;
            char rtt[32];
            const bool down = (i * 7919 + device) % 97 == 0;
            std::snprintf(rtt, sizeof rtt, "%.4f", down ? -1.0 : double((i * 31 + device) % 250));
            sqlite3_bind_int(perf, 1, id);
            sqlite3_bind_text(perf, 2, rtt, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(perf, 3, time.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(perf);
            sqlite3_reset(perf);
        }
    }
    sqlite3_finalize(perf);
    sqlite3_stmt *event = nullptr;
    sqlite3_prepare_v2(db, "insert into eventdata values(?, ?, ?, ?)", -1, &event, nullptr);
    for (int i = 0; i < events; ++i) {
        const std::time_t t = START + std::time_t(i) * YEAR / events;
        const std::string time = FormatHistoryTime(t);
        sqlite3_bind_int(event, 1, DEVICE);
        sqlite3_bind_text(event, 2, "http", -1, SQLITE_STATIC);
        sqlite3_bind_text(event, 3, i % 2 ? "Up" : "Down", -1, SQLITE_STATIC);
        sqlite3_bind_text(event, 4, time.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(event);
        sqlite3_reset(event);
    }
    sqlite3_finalize(event);
    Exec(db, "commit");
    sqlite3_close(db);
}

// The plain loop: the same query text, every row stepped, both columns read, on a connection
// opened beforehand, as the panel's database is open before it loads.
std::size_t BareLoop(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        Fail(sqlite3_errmsg(db));
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char *value = sqlite3_column_text(statement, 0);
        const unsigned char *time = sqlite3_column_text(statement, 1);
        bytes += std::size_t(sqlite3_column_bytes(statement, 0)) +
                 std::size_t(sqlite3_column_bytes(statement, 1)) + (value ? 1 : 0) + (time ? 1 : 0);
    }
    sqlite3_finalize(statement);
    return bytes;
}

// A table model with the same row count that holds nothing.
class CEmptyModel : public QAbstractTableModel
{
public:
    explicit CEmptyModel(int rows)
        : m_nRows(rows)
    {}
    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : m_nRows;
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole && index.isValid() ? QVariant(QStringLiteral("0.0000"))
                                                          : QVariant();
    }

private:
    int m_nRows;
};

void Figures(const char *what, CGraphPanel &panel, CHistoryDatabase &database,
             const std::string &path, const CDeviceItem &device, int item,
             const std::string &bareSql, int runs)
{
    auto load = [&] {
        panel.SetDevice(&database, &device);
        if (item > 0)
            panel.GetItemList()->setCurrentItem(panel.GetItemList()->topLevelItem(item));
    };
    // Selecting a later item: the device is shown already, with its first item loaded.
    auto setup = [&] {
        panel.Clear();
        if (item > 0)
            panel.SetDevice(&database, &device);
    };
    auto select = [&] {
        if (item > 0)
            panel.GetItemList()->setCurrentItem(panel.GetItemList()->topLevelItem(item));
        else
            panel.SetDevice(&database, &device);
    };
    // The three take turns, so a busy moment of the machine falls on all of them alike.
    std::vector<double> oursTimes, arraysTimes, bareTimes, ratios;
    std::size_t bytes = 0;
    sqlite3 *bareDb = nullptr;
    if (sqlite3_open_v2(path.c_str(), &bareDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        Fail(sqlite3_errmsg(bareDb));
    for (int run = 0; run < runs; ++run) {
        oursTimes.push_back(Timed(1, setup, select));
        const CGraphItem loaded = *panel.GetCurrentItem();
        arraysTimes.push_back(Timed(1, nullptr, [&] {
            CGraphSeriesBuilder builder(loaded.m_nItem, 0, CGraphRange());
            CGraphLoader::Load(&database, DEVICE, loaded, &builder);
        }));
        bareTimes.push_back(Timed(1, nullptr, [&] { bytes += BareLoop(bareDb, bareSql); }));
        ratios.push_back(oursTimes.back() / bareTimes.back());
    }
    sqlite3_close(bareDb);
    const double ours = Median(oursTimes);
    const double arrays = Median(arraysTimes);
    const double bare = Median(bareTimes);
    const int rows = panel.GetSampleModel()->rowCount();
    std::printf("%s, %d samples: load %.1f ms (rows into arrays %.1f ms); bare SQLite loop "
                "%.1f ms\n",
                what, rows, ours, arrays, bare);
    const auto [lowRatio, highRatio] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("ratio load / bare loop: %.2f (per run %.2f-%.2f); aim %.1f: %s\n", ours / bare,
                *lowRatio, *highRatio, LOAD_AIM, ours / bare <= LOAD_AIM ? "met" : "missed");
    // The arrays a load builds are fresh memory: what taking as much into use costs here.
    const size_t heapBefore = BenchMemory::HeapInUse();
    {
        const CGraphItem loaded = *panel.GetCurrentItem();
        CGraphSeriesBuilder builder(loaded.m_nItem, 0, CGraphRange());
        CGraphLoader::Load(&database, DEVICE, loaded, &builder);
        const size_t arrayBytes =
            BenchMemory::HeapInUse() - std::min(BenchMemory::HeapInUse(), heapBefore);
        const double touch = BenchMemory::TouchFreshMemoryMs(arrayBytes);
        std::printf("floor: the arrays take %.1f MB, and taking that much fresh memory into use "
                    "costs %.1f ms here; were it all fresh, load less that / bare loop: %.2f\n",
                    double(arrayBytes) / 1e6, touch, (ours - touch) / bare);
    }

    QImage image(panel.size(), QImage::Format_RGB32);
    auto paint = [&] {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::white);
        panel.PaintGraph(painter);
    };
    // The first paint after a fresh load, then the same picture drawn sample by sample.
    const double thinned = Timed(
        runs, [&] { panel.SetDecimation(true), load(); }, paint);
    const QImage first = image.copy();
    panel.SetDecimation(false);
    const double whole = Timed(std::min(runs, 3), nullptr, paint);
    panel.SetDecimation(true);
    std::printf("%s paint %dx%d: thinned %.2f ms; every sample %.2f ms; same picture: %s\n", what,
                GRAPH_WIDTH, GRAPH_HEIGHT, thinned, whole, first == image ? "yes" : "no");
    std::printf("ratio thinned / every sample: %.3f\n", thinned / whole);
    if (thinned <= PAINT_AIM_MS)
        std::printf("first paint aim (%.0f ms): met\n", PAINT_AIM_MS);
    else
        std::printf("first paint aim (%.0f ms): missed by %.2f ms\n", PAINT_AIM_MS,
                    thinned - PAINT_AIM_MS);

    panel.show();
    QTableView *table = panel.GetSampleTable();
    const double shown = Timed(
        runs,
        [&] {
            panel.SetTableMode(0);
            QApplication::processEvents();
        },
        [&] {
            panel.SetTableMode(1);
            QApplication::processEvents();
            table->viewport()->grab();
        });
    panel.SetTableMode(0);
    QTableView plain;
    CEmptyModel empty(rows);
    plain.setModel(&empty);
    plain.verticalHeader()->hide();
    plain.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    plain.resize(table->size());
    const double reference = Timed(
        runs,
        [&] {
            plain.hide();
            QApplication::processEvents();
        },
        [&] {
            plain.show();
            QApplication::processEvents();
            plain.viewport()->grab();
        });
    std::printf("%s table mode: %.2f ms; table view over an empty model %.2f ms\n", what, shown,
                reference);
    std::printf("ratio table mode / empty model: %.2f\n", shown / reference);
    panel.hide();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int samples = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int events = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    const std::string path = std::string(BENCH_WORK_DIR) + "/bench_graph.mdb";
    std::string error;
    if (!RemoveDatabaseFiles(path, &error) ||
        !CopyFileExclusive(HISTORY_TEMPLATE_PATH, path, &error))
        Fail(error);
    const auto generating = Clock::now();
    Generate(path, samples, events);
    std::printf("history: %d echo samples and %d service events of one device, written in "
                "%.1f s\n",
                samples, events, Ms(generating) / 1000.0);

    CHistoryDatabase database;
    if (!database.Open(path))
        Fail(database.GetLastErrorText());
    CDeviceItem device;
    device.m_nDeviceId = DEVICE;
    device.m_strHostName = "web";
    device.AddService("http", 80, 1);

    CGraphPanel panel;
    panel.resize(CGraphPanel::DEFAULT_SPLITTER + GRAPH_WIDTH + 2 * CGraphPanel::DEFAULT_MARGIN,
                 GRAPH_HEIGHT + 2 * CGraphPanel::DEFAULT_MARGIN);
    Figures("echo", panel, database, path, device, 0, ResponseSeriesQuery(DEVICE), runs);
    Figures("service", panel, database, path, device, 1, SubjectEventsQuery(DEVICE, "http"), runs);
    panel.Clear();
    database.Close();
    if (!qEnvironmentVariableIsSet("BENCH_GRAPH_KEEP"))
        RemoveDatabaseFiles(path, &error);
    return 0;
}
