#pragma once

// The command ids of every menu, toolbar and context menu of Kastrel, in one place: the map
// view, the map objects' menus and the main frame share them, and a toolbar button runs the
// command of the same id in the active map.

// File and application commands of the main frame.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
constexpr int ID_FILE_SAVE = 57603;
constexpr int ID_FILE_SAVE_AS = 57604;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_PROGRAM_OPTIONS = 32774;
constexpr int ID_VIEW_LOG_MANAGER = 32790;
constexpr int ID_HELP_INDEX = 32791;

// Commands of the map view.
constexpr int ID_ADD_HOST = 32771;
constexpr int ID_DELETE = 32772;
constexpr int ID_MONITOR = 32773;
constexpr int ID_SNMP_INTERFACE = 32775;
constexpr int ID_MIB_BROWSER = 32776;
constexpr int ID_FINGER = 32779;
constexpr int ID_TRACE_ROUTE = 32780;
constexpr int ID_PING = 32782;
constexpr int ID_PROPERTIES = 32784;
constexpr int ID_MAP_WIZARD = 32792;
constexpr int ID_SNMP_COMMAND = 32797;
constexpr int ID_INSERT_LINE = 32798;
constexpr int ID_INSERT_ARROW = 32799;
constexpr int ID_INSERT_RECT = 32800;
constexpr int ID_INSERT_CIRCLE = 32801;
constexpr int ID_INSERT_TEXT = 32802;
constexpr int ID_MODIFY_MAP = 32808;
constexpr int ID_BACKGROUND_COLOR = 32814;
constexpr int ID_UNDO_DELETE = 32815;
constexpr int ID_MAP_HELP = 32816;
constexpr int ID_POLL = 32817;
// Stops the reminders of a down host until it is up again.
constexpr int ID_ACKNOWLEDGE = 32860;
constexpr int ID_SELECT = 32830;
constexpr int ID_SELECT_ALL = 32831;
constexpr int ID_ZOOM_IN = 32846;
constexpr int ID_ZOOM_OUT = 32847;
constexpr int ID_EDIT_COPY = 57634;
constexpr int ID_EDIT_PASTE = 57637;

// Commands of the object menus (161 for shapes, texts and lines; 176 for groups); the group
// and topology commands are the map view's as well.
constexpr int ID_SEND_TO_BACK = 32810;
constexpr int ID_BRING_FORWARD = 32811;
constexpr int ID_OBJECT_PROPERTIES = 32812;
constexpr int ID_GROUP = 32832;
constexpr int ID_UNGROUP = 32833;
constexpr int ID_TOPOLOGY_BUS = 32834;
constexpr int ID_TOPOLOGY_STAR = 32835;
constexpr int ID_TOPOLOGY_RING = 32836;
constexpr int ID_TOPOLOGY_TREE = 32837;
constexpr int ID_TOPOLOGY_FULL = 32838;
