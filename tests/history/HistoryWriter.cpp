// Inserts performance rows into a history database as fast as it can and prints the row id
// of each row once its statement has returned, until it is killed.
// Usage: tst_history_writer <database> <device id>

#include "history/HistoryDatabase.h"
#include "history/HistoryStatements.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <database> <device id>\n", argv[0]);
        return 2;
    }
    CHistoryDatabase database;
    if (!database.Open(argv[1])) {
        std::fprintf(stderr, "%s\n", database.GetLastErrorText().c_str());
        return 1;
    }
    const int deviceId = std::atoi(argv[2]);
    for (long i = 0;; ++i) {
        if (!WriteRecord(database, CResponseSample{deviceId, double(i) / 4, std::time(nullptr)}))
            return 1;
        std::printf("%lld\n", static_cast<long long>(database.GetLastInsertId()));
        std::fflush(stdout);
    }
}
