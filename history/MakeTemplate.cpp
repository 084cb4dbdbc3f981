// Build step: creates the empty history template from the schema file.
// Usage: MakeTemplate <schema.sql> <output database>
// The output is replaced only when it was created completely.

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <schema.sql> <output database>\n";
        return 2;
    }
    std::ifstream schemaFile(argv[1], std::ios::binary);
    if (!schemaFile) {
        std::cerr << argv[0] << ": cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream schema;
    schema << schemaFile.rdbuf();

    const std::string output = argv[2];
    const std::string temporary = output + ".new";
    std::remove(temporary.c_str());
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr);
    char *message = nullptr;
    if (rc == SQLITE_OK) {
        // A rollback-journal file is self-contained: copying it alone copies everything.
        const std::string script =
            "PRAGMA journal_mode=DELETE; BEGIN;\n" + schema.str() + "\nCOMMIT; VACUUM;";
        rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
    }
    if (rc != SQLITE_OK) {
        std::cerr << argv[0] << ": " << argv[1] << ": " << (message ? message : sqlite3_errstr(rc))
                  << "\n";
        sqlite3_free(message);
        sqlite3_close(db);
        std::remove(temporary.c_str());
        return 1;
    }
    sqlite3_close(db);
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        return 1;
    }
    return 0;
}
