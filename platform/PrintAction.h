#pragma once

#include <string>

// Hands a text file to the system's printing program, the way the desktop's "print" action
// would. The program is the command in the environment variable KORRIMAT_PRINT when it is set
// (split into words like a command line, but never run through a shell), else "lp"; the file
// is its one last argument. The program is started and left to run: printing never blocks the
// window. Core only; safe on any thread.

namespace Platform {

class CPrintAction
{
public:
    static constexpr const char *PRINT_ENV = "KORRIMAT_PRINT";
    static constexpr const char *DEFAULT_PRINT_PROGRAM = "lp";

    // 1 when the printing program was started with the file; 0 when the file does not exist
    // or the program could not be started (reported on "korrimat.platform.print").
    static int PrintFile(const std::string &path);

    // The user's own folder for print files: <temp>/korrimat-<uid>/, with a trailing '/'.
    // A fixed file name straight in the shared temporary folder could be a link another user
    // planted there, so print files go into a folder only this user can enter; it is created
    // with mode 0700 and refused when it is a link, not a folder, or not ours. Empty on failure.
    static std::string UserTempDirectory();
};

} // namespace Platform
