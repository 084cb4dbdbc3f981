#pragma once

#include <string>

// File operations on history databases. Each one either completes or leaves the target as
// it was: copies are written to a temporary file beside the target, flushed to disk and
// renamed into place, so a crash never leaves a half-written database under the real name.

// The database beside a map: the map path with the file name's extension replaced by
// ".mdb" (appended when the name has none). A map that is itself named ".mdb" gets ".mdb"
// appended, so the database never overwrites the map file.
std::string DatabasePathForMap(const std::string &mapPath);

// Copies a plain file (the template) to a path where nothing may exist yet; fails instead
// of overwriting. 1 on success; otherwise 0 with a description in *error.
int CopyFileExclusive(const std::string &from, const std::string &to, std::string *error);

// Copies the database at from, including rows still in its WAL, to the path to, replacing
// what is there. 1 on success; otherwise 0 with a description in *error.
int CopyDatabaseFile(const std::string &from, const std::string &to, std::string *error);

// Removes the WAL and shared-memory files of a database. A WAL left by an earlier file of
// the same name would otherwise be replayed into a new one.
int RemoveDatabaseJournals(const std::string &path, std::string *error);

// Removes a database file and its journals; 1 when none of them is left.
int RemoveDatabaseFiles(const std::string &path, std::string *error);

// 1 when something (of any kind) exists at path.
int PathExists(const std::string &path);

// 1 when both paths name the same existing file.
int SameFile(const std::string &a, const std::string &b);
