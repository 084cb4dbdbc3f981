/*
 * Keeps the menu text, prompt and key sequences of the map commands in one constant table and
 * finds a row by command id. The table is private to this file, so callers reach it through the
 * lookup, which hands out pointers into it, not copies. Rows are filled by position (id, text,
 * prompt, keys); the last three share one type, so swapping them still compiles but shows the
 * wrong text.
 */
#include "map/MapCommandTexts.h"

#include "map/CommandIds.h"

#include <algorithm>
#include <iterator>

namespace {

// clang-format off
const CMapCommandText MAP_COMMAND_TEXTS[] = {
    {ID_MODIFY_MAP, "&Modify Map", "Modify Map\nModify Map", nullptr},
    {ID_EDIT_COPY, "&Copy", "Copy the selection and put it on the Clipboard\nCopy", "Ctrl+C; Ctrl+Ins"},
    {ID_EDIT_PASTE, "&Paste", "Insert Clipboard contents\nPaste", "Ctrl+V; Shift+Ins"},
    {ID_DELETE, "&Delete", "Delete\nDelete", "Del"},
    {ID_UNDO_DELETE, "&Undo Delete", nullptr, nullptr},
    {ID_SELECT, "&Select", "Select Objects for grouping\nSelect Objects", nullptr},
    {ID_SELECT_ALL, "Select &All", "Select All Objects\nSelect All", nullptr},
    {ID_UNGROUP, "Ungrou&p", "Ungroup\nUngroup", nullptr},
    {ID_GROUP, "&Group", "Group Selected Objects\nGroup Objects", nullptr},
    {ID_TOPOLOGY_BUS, "&Bus", "Bus Network\nBus Network", nullptr},
    {ID_TOPOLOGY_STAR, "&Star", "Star Network\nStar Network", nullptr},
    {ID_TOPOLOGY_RING, "&Ring", "Ring Network\nRign Network", nullptr},
    {ID_TOPOLOGY_FULL, "&Full Connect", "Full Connected Network\nFull Connected Network", nullptr},
    {ID_ADD_HOST, "&Add Host", "Add Host\nAdd Host", nullptr},
    {ID_INSERT_LINE, "&Line", "Line\nLine", nullptr},
    {ID_INSERT_ARROW, "&Arrow", "Arrow\nArrow", nullptr},
    {ID_INSERT_RECT, "&Rectangle", "Rectangle\nRectangle", nullptr},
    {ID_INSERT_CIRCLE, "&Circle", "Circle\nCircle", nullptr},
    {ID_INSERT_TEXT, "&Text", "Text\nText", nullptr},
    {ID_BACKGROUND_COLOR, "Background Color", nullptr, nullptr},
    {ID_MONITOR, "&Monitor", "Start or stop monitoring the map\nMonitor", nullptr},
    {ID_POLL, "&Poll", "Poll the selected device once\nPoll", nullptr},
    {ID_ACKNOWLEDGE, "A&cknowledge", nullptr, nullptr},
    {ID_MAP_WIZARD, "Map &Wizard", nullptr, nullptr},
    {ID_FINGER, "&Finger", nullptr, nullptr},
    {ID_TRACE_ROUTE, "&Trace Route", nullptr, nullptr},
    {ID_PING, "&Ping", nullptr, nullptr},
    {ID_SNMP_INTERFACE, "SNMP Interface", "Interface\nInterface", nullptr},
    {ID_SNMP_COMMAND, "SNMP &Command", "SNMP Command\nSNMP Command", nullptr},
    {ID_MIB_BROWSER, "&Mib Browser", "MIBBrowse\nMIB Browser", nullptr},
    {ID_PROPERTIES, "&Properties...", "Propertis\nPropertis", nullptr},
    {ID_ZOOM_IN, "Zoom &In", "Zoom In\nZoom In", nullptr},
    {ID_ZOOM_OUT, "Zoom &Out", "Zoom Out\nZoom Out", nullptr},
    {ID_MAP_HELP, "Help...", nullptr, nullptr},
};
// clang-format on

} // namespace

// The result points into static storage: it stays valid for the whole run and must not be freed. A
// found row may still hold null fields; ID_UNDO_DELETE, for one, has a text but neither prompt nor
// keys.
const CMapCommandText *FindMapCommandText(int id)
{
    // A linear search, so rows may stand in any order; if two shared an id, the first would win.
    const auto found = std::find_if(std::begin(MAP_COMMAND_TEXTS), std::end(MAP_COMMAND_TEXTS),
                                    [id](const CMapCommandText &text) { return text.nId == id; });
    // The iterators of a plain array are pointers, which lets the match be returned as it is.
    return found == std::end(MAP_COMMAND_TEXTS) ? nullptr : found;
}
