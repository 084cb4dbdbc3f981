#pragma once

#include <string>

// Where the programs find their files. A self-contained build folder keeps its data beside the
// programs and writes there too. An installed copy (programs in PREFIX/bin, read-only data in
// PREFIX/share/korrimat/) writes only into the user's data folder ($XDG_DATA_HOME/Korrimat/,
// else ~/.local/share/Korrimat/): a file asked for is the user's copy when there is one, else
// the installed default; a default is copied into the user's folder before its first change.
namespace Platform {

// The directory of the running program file, with a trailing '/' ("./" when it cannot be
// read): where the other programs (the interface viewer, help) are started from.
std::string ProgramDirectory();

// How one program directory lays out its files; computed from the directory alone (and the
// environment for the user's folder), so tests build one for any folder.
struct CProgramLayout
{
    std::string strProgramDir; // the programs, with a trailing '/'
    std::string strDataDir;    // the read-only data, with a trailing '/'
    std::string strUserDir;    // where the program writes, with a trailing '/'
    bool bInstalled = false;   // data under share/korrimat, writes in the user's folder

    static CProgramLayout For(const std::string &programDir);
    // The running program's layout (computed once).
    static const CProgramLayout &Current();

    // The path to read NAME (a relative path such as "mib.txt" or "data/Sklarin.mdb").
    std::string ReadPath(const std::string &name) const;
    // The path to write NAME; on an installed copy the user's folders are made and the default
    // copied first when the user has no copy yet. Empty when the folder cannot be made.
    std::string WritePath(const std::string &name) const;
    // The program NAME ("Dovrik"): as spelt beside this program, else in lower case, as the
    // installed programs are named.
    std::string ProgramPath(const std::string &name) const;
};

// The folder the program writes into, with a trailing '/': the program directory of a build
// folder, the user's data folder of an installed copy.
std::string WritableProgramDirectory();
// NAME in DIRECTORY; in the user's folder of an installed copy, where the program reads NAME
// from (the user's copy, else the installed default).
std::string FindProgramFile(const std::string &directory, const std::string &name);

} // namespace Platform
