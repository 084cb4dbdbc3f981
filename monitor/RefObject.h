#pragma once

#include <cstdint>

namespace Platform {
class CArchive;
}

// Base of the reference-counted records (devices and their services). A new object has one
// holder; whoever drops it calls Release, and the last Release deletes it, so such objects
// always live on the heap. The count is not locked: a record and its holders stay on one
// thread.
class CRefObject
{
public:
    CRefObject() = default;
    // A copy is a new object with a holder of its own; an assigned object keeps its count.
    CRefObject(const CRefObject &) {}
    CRefObject &operator=(const CRefObject &) { return *this; }
    virtual ~CRefObject();

    virtual void Serialize(Platform::CArchive &ar);

    // Adds a holder; returns the new count.
    int AddRef() { return ++m_nRefCount; }
    // Drops a holder and deletes the object when none is left; returns the new count.
    virtual int Release();

    int32_t m_nRefCount = 1;
};
