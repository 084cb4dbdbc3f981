#include "snmp/VarnothExport.h"

// The library's version, for the programs' About boxes.
extern "C" VARNOTH_EXPORT const char *VarnothVersion()
{
    return "0.1";
}
