#pragma once

struct CKastrelServices;

// Makes the map views of these services open the map wizard for a new map and for their Map
// Wizard command. Call it once the services' help and default community are set.
void InstallMapWizard(CKastrelServices &services);
