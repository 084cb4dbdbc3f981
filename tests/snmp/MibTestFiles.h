#pragma once

#include <QString>
#include <QTemporaryDir>

// Where the standard MIB modules and the program's own mib.txt are for the MIB tests.
namespace MibTestFiles {

// The folder of standard modules, empty when it is not there.
QString StandardMibDir();
// The mib.txt the build lays out beside the programs.
QString ProgramMibFile();
// Writes text into a file of the folder; its path.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text);

} // namespace MibTestFiles

// In CI a missing input fails the test; elsewhere it skips with the reason.
#define REQUIRE_MIB_INPUT(path, what)                                                              \
    do {                                                                                           \
        if ((path).isEmpty()) {                                                                    \
            if (qEnvironmentVariableIsSet("CI"))                                                   \
                QFAIL(what " is missing");                                                         \
            QSKIP(what " is missing");                                                             \
        }                                                                                          \
    } while (0)
