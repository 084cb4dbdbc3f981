#pragma once

#include <string>

namespace Platform {

// The directory of the running program file, with a trailing '/' ("./" when it cannot be
// read): where the data folder, the service catalogue and the help files are looked for.
std::string ProgramDirectory();

} // namespace Platform
