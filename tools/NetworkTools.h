#pragma once

struct CKastrelServices;

// Installs Ping, Trace Route and Finger into the services the program hands its map views.
// Each opens modally for the view's selected device (null: none); the trace's new Router
// devices go back to the view, which places them. The dialogs' help and the new devices'
// community come from the same services when a dialog opens.
void InstallNetworkTools(CKastrelServices &services);
