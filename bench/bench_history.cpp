// Timed figures for the history database, each beside the same work done by the sqlite3
// command-line shell on the same kind of file:
//  1. durable single-row inserts into performdata, each its own commit, as the poll cycle
//     writes them (ours: CHistoryDatabase::Execute; shell: the same lines on stdin);
//  2. loading one device's response series out of a large history, as the graphs do
//     (ours: CHistoryRecordset over the query, reading every field; shell: the same query
//     with its output thrown away), the median of a few runs for both.
// Usage: bench_history [durable inserts, default 100000] [rows in the large history,
//        default 1000000] [runs of the series query, default 7]

#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryRecordset.h"
#include "history/HistoryStatements.h"

#include <QTemporaryDir>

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
#include <vector>

extern char **environ;

namespace {

constexpr const char SHELL[] = "/usr/bin/sqlite3"; // Debian package sqlite3
constexpr int DEVICES = 50;
constexpr int SERIES_DEVICE = 7;
constexpr std::time_t START = 1797599425;
// The pragmas CHistoryDatabase::Open sets that decide what a commit costs.
constexpr const char SHELL_PRAGMAS[] = "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=FULL;\n";

using Clock = std::chrono::steady_clock;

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

void PrintRow(const char *figure, long rows, double ours, double shell)
{
    std::printf("%-22s %9ld %9.3f %12.0f %9.3f %12.0f %10.2f\n", figure, rows, ours, rows / ours,
                shell, rows / shell, ours / shell);
}

} // namespace

int main(int argc, char **argv)
{
    const long inserts = argc > 1 ? std::atol(argv[1]) : 100000;
    const long historyRows = argc > 2 ? std::atol(argv[2]) : 1000000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    if (inserts < 1 || historyRows < DEVICES || runs < 1)
        Fail("usage: bench_history [inserts] [history rows, at least 50] [runs]");
    const std::string templatePath = HISTORY_TEMPLATE_PATH;
    // Beside the build, on the disk the maps live on, not on a memory file system.
    QTemporaryDir dir(QStringLiteral(BENCH_WORK_DIR "/bench_history-XXXXXX"));
    if (!dir.isValid())
        Fail("cannot create a work directory in " BENCH_WORK_DIR);
    const std::string base = dir.path().toStdString();

    std::printf("History database, ours beside the sqlite3 shell (%s) on files in %s\n", SHELL,
                base.c_str());
    std::printf("inserts: %ld performdata rows, one statement and one durable commit each (WAL, "
                "synchronous=FULL)\n  ours CHistoryDatabase::Execute of the poll cycle's text; "
                "shell the same lines on stdin\n",
                inserts);
    std::printf("series:  one device's response series from %ld rows over %d devices, median of "
                "%d runs\n  ours CHistoryRecordset::Open and a walk reading both fields; shell "
                "sqlite3 -batch file \"query\" > /dev/null\n  (the shell's time includes starting "
                "it and opening the file)\n",
                historyRows, DEVICES, runs);
    std::printf("ours/shell: our time divided by the shell's, below 1 when ours is faster\n\n");

    // 1. Durable inserts. The statement texts are built beforehand, so both sides time only
    // executing them.
    std::vector<std::string> statements;
    statements.reserve(inserts);
    for (long i = 0; i < inserts; ++i)
        statements.push_back(PerformanceStatement(int(i % DEVICES), double(i % 97) / 3, START + i));
    const std::string script = base + "/inserts.sql";
    {
        std::ofstream out(script);
        out << SHELL_PRAGMAS;
        for (const std::string &statement : statements)
            out << statement << ";\n";
        if (!out.flush())
            Fail("cannot write " + script);
    }

    const std::string oursPath = base + "/inserts-ours.mdb";
    FreshCopy(templatePath, oursPath);
    double oursInsert = 0;
    {
        CHistoryDatabase database;
        if (!database.Open(oursPath))
            Fail(oursPath + ": " + database.GetLastErrorText());
        const auto start = Clock::now();
        for (const std::string &statement : statements)
            if (!database.Execute(statement))
                Fail(database.GetLastErrorText());
        oursInsert = Seconds(start);
    }
    const std::string shellPath = base + "/inserts-shell.mdb";
    FreshCopy(templatePath, shellPath);
    const double shellInsert = RunShell({"-batch", "-bail", shellPath}, script, "/dev/null");
    if (CountRows(oursPath) != inserts || CountRows(shellPath) != inserts)
        Fail("an insert run lost rows");

    // 2. The large history: one poll a second spread over the devices, in time order, the
    // texts formatted as PerformanceStatement writes them. One statement, so it is quick.
    const std::string largePath = base + "/large.mdb";
    FreshCopy(templatePath, largePath);
    CHistoryDatabase database;
    if (!database.Open(largePath))
        Fail(largePath + ": " + database.GetLastErrorText());
    auto start = Clock::now();
    const std::string fill =
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
        std::to_string(historyRows - 1) + ") insert into performdata select i % " +
        std::to_string(DEVICES) +
        ", printf('%.4f', (i % 97) / 3.0), strftime('%Y-%m-%d, %H:%M:%S', " +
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

    const std::string query = ResponseSeriesQuery(SERIES_DEVICE);
    std::vector<double> oursTimes, shellTimes;
    long seriesRows = 0;
    std::size_t bytes = 0; // keeps the field reads from being optimised away
    // Alternating, so that both see the same state of the machine.
    for (int r = 0; r < runs; ++r) {
        start = Clock::now();
        CHistoryRecordset rs;
        if (!rs.Open(&database, query))
            Fail(database.GetLastErrorText());
        long n = 0;
        for (; !rs.IsEOF(); rs.MoveNext(), ++n)
            bytes += rs.GetFieldValue(0).size() + rs.GetFieldValue(1).size();
        oursTimes.push_back(Seconds(start));
        seriesRows = n;
        shellTimes.push_back(RunShell({"-batch", largePath, query}, "/dev/null", "/dev/null"));
    }
    // The shell printed one line per row.
    const std::string listing = base + "/series.txt";
    RunShell({"-batch", largePath, query}, "/dev/null", listing);
    std::ifstream in(listing);
    const long shellRows =
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
    if (shellRows != seriesRows || bytes == 0)
        Fail("the shell listed " + std::to_string(shellRows) + " rows, ours " +
             std::to_string(seriesRows));
    const double shellStart = RunShell({"-batch", largePath, "select 1"}, "/dev/null", "/dev/null");

    std::printf("%-22s %9s %9s %12s %9s %12s %10s\n", "figure", "rows", "ours s", "ours rows/s",
                "shell s", "shell rows/s", "ours/shell");
    PrintRow("inserts, durable", inserts, oursInsert, shellInsert);
    PrintRow("response series", seriesRows, Median(oursTimes), Median(shellTimes));
    std::printf("\n(history of %ld rows built in %.2f s; the shell starting and running "
                "\"select 1\" on it: %.4f s)\n",
                historyRows, build, shellStart);
    return 0;
}
