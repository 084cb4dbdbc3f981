#pragma once

struct CMapViewTools;

// Makes the map views open the map wizard for a new map and for their Map Wizard command.
void InstallMapWizard(CMapViewTools &tools);
