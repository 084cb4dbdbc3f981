#pragma once

// The hourglass a tool shows while its worker waits for the network. The dialog stays
// painted and can be closed meanwhile; a dialog that goes while waiting takes its hourglass
// with it. Lives on the user-interface thread.
class CWaitCursor
{
public:
    CWaitCursor() = default;
    ~CWaitCursor() { Show(false); }
    CWaitCursor(const CWaitCursor &) = delete;
    CWaitCursor &operator=(const CWaitCursor &) = delete;

    void Show(bool show);
    bool IsShown() const { return m_bShown; }

private:
    bool m_bShown = false;
};
