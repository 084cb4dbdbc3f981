#include "cli/VarnothCommand.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Lines go out in blocks, not one write each: a walk prints tens of thousands.
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    CVarnothCommand command(stdout, stderr);
    const int nStatus = command.Run(argc, argv);
    std::fflush(stdout);
    return nStatus;
}
