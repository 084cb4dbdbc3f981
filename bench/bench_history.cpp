// Timed figures for the history database, ours and a reference doing the same work on the same
// kind of file, alternated block by block so that both see the same state of the machine:
//  1. durable single-row inserts into performdata, each its own commit, as the poll cycle
//     writes them (ours: CHistoryDatabase::Execute; reference: the sqlite3 shell given the
//     same lines on stdin, one block per run of the shell);
//  2. loading one device's 1,000,000 response samples (rtt as a number, poll time as a time)
//     out of a history of twice as many rows, as the graphs do (ours: CHistoryRecordset over
//     the query read forward only and ParseHistoryTime, and beside it the rows read at Open;
//     reference: a bare SQLite C-API loop over the same query with the same time parse;
//     beside it the sqlite3 shell with its output thrown away).
// Each figure ends with its ratio line.
// Usage: bench_history [durable inserts, default 100000] [samples of the device, default
//        1000000] [runs of the series query, default 7]

#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char **environ;

namespace {

constexpr const char SHELL[] = "/usr/bin/sqlite3"; // Debian package sqlite3
constexpr int DEVICES = 50;
constexpr int INSERT_BLOCKS = 10;
constexpr int SERIES_DEVICE = 7;
constexpr std::time_t START = 1797599425;
// The pragmas CHistoryDatabase::Open sets that decide what a commit costs.
constexpr const char SHELL_PRAGMAS[] = "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\n";

using Clock = std::chrono::steady_clock;

// The shell's text of a response sample's row: the values the bound statement writes.
std::string ShellInsert(const CResponseSample &record)
{
    char rtt[64];
    std::snprintf(rtt, sizeof rtt, "%.4f", record.dResponseTime);
    return "insert into performdata values( " + std::to_string(record.nDeviceId) + ", '" + rtt +
           "', '" + FormatHistoryTime(record.timePoll) + "')";
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

void Fail(const std::string &what)
{
    std::fprintf(stderr, "bench_history: %s\n", what.c_str());
    std::exit(1);
}

void FreshCopy(const std::string &templatePath, const std::string &path)
{
    std::string error;
    if (!RemoveDatabaseFiles(path, &error) || !CopyFileExclusive(templatePath, path, &error))
        Fail(error);
}

// Runs the shell with stdin and stdout redirected to files; the time from start to exit.
double RunShell(const std::vector<std::string> &args, const std::string &in, const std::string &out)
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> argv{const_cast<char *>(SHELL)};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, SHELL, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0)
        Fail(std::string("cannot start ") + SHELL + " (scripts/install-deps.sh installs it)");
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(std::string(SHELL) + " failed");
    return seconds;
}

long CountRows(const std::string &path)
{
    CHistoryDatabase database;
    CHistoryRecordset rs;
    if (!database.Open(path) || !rs.Open(&database, "select count(*) from performdata"))
        Fail(path + ": " + database.GetLastErrorText());
    return long(rs.GetFieldInt(0));
}

struct CSample
{
    double rtt = 0;
    std::time_t time = 0;
};

// The bare loop over the query: what any reader must do at the least.
std::size_t LoadBare(sqlite3 *db, const std::string &query, std::vector<CSample> &samples)
{
    samples.clear();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        Fail(sqlite3_errmsg(db));
    while (sqlite3_step(statement) == SQLITE_ROW) {
        CSample sample;
        sample.rtt = sqlite3_column_double(statement, 0);
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 1));
        const int length = sqlite3_column_bytes(statement, 1);
        if (!text || !ParseHistoryTime(std::string_view(text, std::size_t(length)), sample.time))
            Fail("a time text of the history does not parse");
        samples.push_back(sample);
    }
    sqlite3_finalize(statement);
    return samples.size();
}

// A series is read once, first row to last: forward only. The rows read completely at Open
// are timed beside it.
std::size_t LoadOurs(CHistoryDatabase &database, const std::string &query,
                     std::vector<CSample> &samples, bool forwardOnly = true)
{
    samples.clear();
    CHistoryRecordset rs;
    if (!(forwardOnly ? rs.OpenForwardOnly(&database, query) : rs.Open(&database, query)))
        Fail(database.GetLastErrorText());
    for (; !rs.IsEOF(); rs.MoveNext()) {
        CSample sample;
        sample.rtt = rs.GetFieldDouble(0);
        if (!ParseHistoryTime(rs.GetFieldText(1), sample.time))
            Fail("a time text of the history does not parse");
        samples.push_back(sample);
    }
    if (rs.HasFailed())
        Fail(database.GetLastErrorText());
    return samples.size();
}

} // namespace

int main(int argc, char **argv)
{
    const long inserts = argc > 1 ? std::atol(argv[1]) : 100000;
    const long seriesSamples = argc > 2 ? std::atol(argv[2]) : 1000000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    if (inserts < INSERT_BLOCKS || seriesSamples < 1 || runs < 1)
        Fail("usage: bench_history [inserts, at least 10] [samples] [runs]");
    const long historyRows = 2 * seriesSamples;
    const std::string templatePath = HISTORY_TEMPLATE_PATH;
    // Beside the build, on the disk the maps live on, not on a memory file system.
    QTemporaryDir dir(QStringLiteral(BENCH_WORK_DIR "/bench_history-XXXXXX"));
    if (!dir.isValid())
        Fail("cannot create a work directory in " BENCH_WORK_DIR);
    const std::string base = dir.path().toStdString();
    std::printf("History database on files in %s\n\n", base.c_str());

    // 1. Durable inserts, in blocks alternated between ours and the shell. The records and the
    // shell's texts of the same rows are made beforehand, so both sides time only writing them.
    std::vector<CResponseSample> records;
    std::vector<std::string> statements;
    records.reserve(inserts);
    statements.reserve(inserts);
    for (long i = 0; i < inserts; ++i) {
        records.push_back(CResponseSample{int(i % DEVICES), double(i % 97) / 3, START + i});
        statements.push_back(ShellInsert(records.back()));
    }
    const long perBlock = inserts / INSERT_BLOCKS;
    std::vector<std::string> scripts;
    for (int b = 0; b < INSERT_BLOCKS; ++b) {
        const std::string script = base + "/inserts-" + std::to_string(b) + ".sql";
        std::ofstream out(script);
        out << SHELL_PRAGMAS;
        for (long i = b * perBlock; i < (b + 1) * perBlock; ++i)
            out << statements[i] << ";\n";
        if (!out.flush())
            Fail("cannot write " + script);
        scripts.push_back(script);
    }
    const std::string oursPath = base + "/inserts-ours.mdb";
    const std::string shellPath = base + "/inserts-shell.mdb";
    FreshCopy(templatePath, oursPath);
    FreshCopy(templatePath, shellPath);
    double oursInsert = 0, shellInsert = 0;
    {
        CHistoryDatabase database;
        if (!database.Open(oursPath))
            Fail(oursPath + ": " + database.GetLastErrorText());
        for (int b = 0; b < INSERT_BLOCKS; ++b) {
            const auto start = Clock::now();
            for (long i = b * perBlock; i < (b + 1) * perBlock; ++i)
                if (!WriteRecord(database, records[i]))
                    Fail(database.GetLastErrorText());
            oursInsert += Seconds(start);
            shellInsert += RunShell({"-batch", "-bail", shellPath}, scripts[b], "/dev/null");
        }
    }
    const long inserted = perBlock * INSERT_BLOCKS;
    if (CountRows(oursPath) != inserted || CountRows(shellPath) != inserted)
        Fail("an insert run lost rows");
    const double shellStart = RunShell({"-batch", shellPath, "select 1"}, "/dev/null", "/dev/null");
    std::printf("Durable inserts: %ld performdata rows, one statement and one durable commit "
                "each (WAL, synchronous=FULL), %d blocks alternated\n",
                inserted, INSERT_BLOCKS);
    std::printf("  ours  WriteRecord (values bound)     %8.3f s  %10.0f rows/s\n", oursInsert,
                inserted / oursInsert);
    std::printf("  ref   sqlite3 shell, lines on stdin  %8.3f s  %10.0f rows/s  (its start-up, "
                "%.4f s a run, included)\n",
                shellInsert, inserted / shellInsert, shellStart);
    std::printf("  ratio ours/shell (time, below 1 when ours is faster): %.2f\n\n",
                oursInsert / shellInsert);

    // 2. The large history: one poll a second, every other one the series device's, in time
    // order, the texts formatted as a response sample's row holds them.
    const std::string largePath = base + "/large.mdb";
    FreshCopy(templatePath, largePath);
    CHistoryDatabase database;
    if (!database.Open(largePath))
        Fail(largePath + ": " + database.GetLastErrorText());
    auto start = Clock::now();
    const std::string fill =
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
        std::to_string(historyRows - 1) + ") insert into performdata select case when i % 2 = 0 " +
        "then " + std::to_string(SERIES_DEVICE) + " else " + std::to_string(SERIES_DEVICE + 1) +
        " + i % " + std::to_string(DEVICES - 1) +
        " end, printf('%.4f', (i % 97) / 3.0), strftime('%Y-%m-%d, %H:%M:%S', " +
        std::to_string(START) + " + i, 'unixepoch', 'localtime') from n";
    if (!database.Execute(fill) || !database.Checkpoint())
        Fail(database.GetLastErrorText());
    const double build = Seconds(start);
    {
        CHistoryRecordset last;
        last.Open(&database, "select count(*) from performdata where poll_time = '" +
                                 FormatHistoryTime(START + historyRows - 1) + "'");
        if (last.GetFieldInt(0) != 1)
            Fail("the large history's times are not formatted as the poll cycle writes them");
    }
    sqlite3 *bare = nullptr;
    if (sqlite3_open_v2(largePath.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Fail("the bare connection cannot open " + largePath);

    // Both sides read through connections of their own, opened on the finished file.
    database.Close();
    if (!database.Open(largePath))
        Fail(largePath + ": " + database.GetLastErrorText());
    const std::string query = ResponseSeriesQuery(SERIES_DEVICE);
    std::vector<CSample> oursSamples, bareSamples;
    oursSamples.reserve(seriesSamples);
    bareSamples.reserve(seriesSamples);
    // Once each before timing: the same samples on both sides, and the file in the cache.
    LoadOurs(database, query, oursSamples);
    LoadBare(bare, query, bareSamples);
    if (oursSamples.size() != std::size_t(seriesSamples) ||
        bareSamples.size() != oursSamples.size())
        Fail("the series has " + std::to_string(oursSamples.size()) + " samples, the bare loop " +
             std::to_string(bareSamples.size()));
    for (std::size_t i = 0; i < oursSamples.size(); ++i)
        if (oursSamples[i].rtt != bareSamples[i].rtt || oursSamples[i].time != bareSamples[i].time)
            Fail("sample " + std::to_string(i) + " differs from the bare loop's");
    std::vector<CSample> allSamples;
    allSamples.reserve(seriesSamples);
    LoadOurs(database, query, allSamples, false);
    if (allSamples.size() != oursSamples.size())
        Fail("the rows read at Open are " + std::to_string(allSamples.size()));
    for (std::size_t i = 0; i < allSamples.size(); ++i)
        if (allSamples[i].rtt != bareSamples[i].rtt || allSamples[i].time != bareSamples[i].time)
            Fail("sample " + std::to_string(i) + " read at Open differs from the bare loop's");
    std::vector<double> oursTimes, allTimes, bareTimes, shellTimes;
    for (int r = 0; r < runs; ++r) {
        start = Clock::now();
        LoadOurs(database, query, oursSamples);
        oursTimes.push_back(Seconds(start));
        start = Clock::now();
        LoadOurs(database, query, allSamples, false);
        allTimes.push_back(Seconds(start));
        start = Clock::now();
        LoadBare(bare, query, bareSamples);
        bareTimes.push_back(Seconds(start));
        shellTimes.push_back(RunShell({"-batch", largePath, query}, "/dev/null", "/dev/null"));
    }
    sqlite3_close(bare);
    // The shell printed one line per row.
    const std::string listing = base + "/series.txt";
    RunShell({"-batch", largePath, query}, "/dev/null", listing);
    std::ifstream in(listing);
    const long shellRows =
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    if (shellRows != seriesSamples)
        Fail("the shell listed " + std::to_string(shellRows) + " rows");
    const double series = double(seriesSamples);
    std::printf("Response series: one device's %ld samples out of %ld rows (built in %.2f s), "
                "median of %d alternated runs\n",
                seriesSamples, historyRows, build, runs);
    std::printf("  ours  CHistoryRecordset forward only + ParseHistoryTime  %8.3f s  %10.0f "
                "rows/s\n",
                Median(oursTimes), series / Median(oursTimes));
    std::printf("  ours  CHistoryRecordset rows read at Open (%.2f x the bare loop)  %8.3f s  "
                "%10.0f rows/s\n",
                Median(allTimes) / Median(bareTimes), Median(allTimes), series / Median(allTimes));
    std::printf("  shell sqlite3 -batch, output discarded      %8.3f s  %10.0f rows/s\n",
                Median(shellTimes), series / Median(shellTimes));
    std::printf("  ref   bare SQLite C-API loop, same parse     %8.3f s  %10.0f rows/s\n",
                Median(bareTimes), series / Median(bareTimes));
    std::printf("  ratio ours/bare loop (time, below 1 when ours is faster): %.2f\n",
                Median(oursTimes) / Median(bareTimes));
    return 0;
}
