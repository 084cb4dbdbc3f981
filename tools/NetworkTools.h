#pragma once

struct CMapViewTools;

// Fills the map view's Ping, Trace Route and Finger hooks with the tools' dialogs. Each opens
// modally for the view's selected device (null: none); the trace's new Router devices go back
// to the view, which places them. Help goes to the view's help hook.
void InstallNetworkTools(CMapViewTools &tools);
