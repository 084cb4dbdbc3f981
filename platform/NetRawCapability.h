#pragma once

// The raw-socket capability of an installed program (a file capability in its permitted set,
// as the system's ping has): effective only while the calling thread opens a raw socket.
// Capabilities belong to threads, so the other threads never hold it.

namespace Platform {

class CRaisedNetRaw
{
public:
    CRaisedNetRaw();
    ~CRaisedNetRaw();
    CRaisedNetRaw(const CRaisedNetRaw &) = delete;
    CRaisedNetRaw &operator=(const CRaisedNetRaw &) = delete;

    bool Raised() const { return m_bRaised; }

private:
    bool m_bRaised = false;
};

} // namespace Platform
