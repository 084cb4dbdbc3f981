/*
 * Holds one program-wide dialogs pointer, null until set and never deleted here.
 */
#include "map/MapPropertyDialogs.h"

namespace {
IMapPropertyDialogs *g_dialogs = nullptr;
}

IMapPropertyDialogs *MapPropertyDialogs()
{
    return g_dialogs;
}

void SetMapPropertyDialogs(IMapPropertyDialogs *dialogs)
{
    g_dialogs = dialogs;
}
