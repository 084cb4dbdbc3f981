#pragma once

// What a map command shows, defined once: the view's command table takes its rows from here,
// and so do the frame's toolbar buttons that forward to the active map's command.
struct CMapCommandText
{
    int nId = 0;
    const char *pszText = nullptr;
    // The status-bar text, a line break, the tool tip; null: none.
    const char *pszPrompt = nullptr;
    // Key sequences in portable text, separated by "; "; null: none. The view's alone: the
    // frame's forwarding buttons take no keys, which would make the view's ambiguous.
    const char *pszKeys = nullptr;
};

// The text of a map command; null for an id that is no map command.
const CMapCommandText *FindMapCommandText(int id);
