#pragma once

#include <QString>
#include <QTemporaryDir>

#include "tests/common/TestPeers.h"

// Where the standard MIB modules and the program's own mib.txt are for the MIB tests.
namespace MibTestFiles {

// The folder of standard modules, empty when it is not there.
QString StandardMibDir();
// The mib.txt the build lays out beside the programs.
QString ProgramMibFile();
// Writes text into a file of the folder; its path.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text);

} // namespace MibTestFiles

// A missing input skips the test; in CI it fails it.
#define REQUIRE_MIB_INPUT(path, what) REQUIRE_PROVIDED(!(path).isEmpty(), what " is missing")
