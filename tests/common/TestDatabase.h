#pragma once

#include <QStringList>

#include <string>

// Every row a query returns from a history database file, columns joined by '|'; read
// through the engine directly so the check does not rely on the code under test. The rows
// the history writers of the process still hold are written first.
QStringList QueryRows(const std::string &databasePath, const char *sql);

// True while another connection holds the write lock of the database at path.
bool IsWriteLocked(const std::string &path);
