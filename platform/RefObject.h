#pragma once

#include "platform/BulkPool.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace Platform {
class CArchive;
}

// Base of the reference-counted records (devices and their services). A new object has one
// holder; whoever drops it calls Release, and the last Release deletes it, so such objects
// always live on the heap. Holders keep them through CRefPtr, which calls AddRef and Release.
// The count is not locked: a record and its holders stay on one thread.
class CRefObject
{
public:
    CRefObject() = default;
    // A copy is a new object with a holder of its own; an assigned object keeps its count.
    CRefObject(const CRefObject &) {}
    CRefObject &operator=(const CRefObject &) { return *this; }
    virtual ~CRefObject();

    // A map holds devices and services by the thousand: they come from the bulk pools.
    static void *operator new(std::size_t size) { return Platform::BulkNew(size); }
    static void operator delete(void *block, std::size_t size)
    {
        Platform::BulkDelete(block, size);
    }

    virtual void Serialize(Platform::CArchive &ar);

    // Adds a holder; returns the new count.
    int AddRef() { return ++m_nRefCount; }
    // Drops a holder and deletes the object when none is left; returns the new count.
    virtual int Release();

    int32_t m_nRefCount = 1;
};

// One holder of a reference-counted record. Made from a raw pointer only by saying how:
// Adopt takes over the holder the object already has (a new object's own one), Share adds
// a holder of its own. Reading through Get() hands nothing over.
template<typename T>
class CRefPtr
{
public:
    CRefPtr() = default;
    CRefPtr(std::nullptr_t) {}
    CRefPtr(const CRefPtr &other)
        : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CRefPtr(CRefPtr &&other) noexcept
        : m_p(std::exchange(other.m_p, nullptr))
    {}
    ~CRefPtr()
    {
        if (m_p)
            m_p->Release();
    }
    CRefPtr &operator=(CRefPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    static CRefPtr Adopt(T *object)
    {
        CRefPtr held;
        held.m_p = object;
        return held;
    }
    static CRefPtr Share(T *object)
    {
        if (object)
            object->AddRef();
        return Adopt(object);
    }

    T *Get() const { return m_p; }
    T *operator->() const { return m_p; }
    T &operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    friend bool operator==(const CRefPtr &a, const CRefPtr &b) { return a.m_p == b.m_p; }
    friend bool operator==(const CRefPtr &a, std::nullptr_t) { return a.m_p == nullptr; }

private:
    T *m_p = nullptr;
};

// A new record in its first holder.
template<typename T, typename... Args>
CRefPtr<T> MakeRef(Args &&...args)
{
    return CRefPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}
