#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>

// The octets of a binding's name or value: up to N of them inside the object, more on the
// heap. A binding then costs no allocation for the identifiers and values that agents send
// nearly always, and still holds a value as long as a datagram. Offers the few members of a
// byte vector that the codec and its callers use.
template<size_t N>
class CSnmpOctets
{
public:
    // The inline octets stay unwritten: a PDU holds every binding slot, most of them unused.
    CSnmpOctets() {}
    CSnmpOctets(const CSnmpOctets &other) { assign(other.data(), other.data() + other.size()); }
    CSnmpOctets &operator=(const CSnmpOctets &other)
    {
        if (this != &other)
            assign(other.data(), other.data() + other.size());
        return *this;
    }
    CSnmpOctets(CSnmpOctets &&other) noexcept { Take(other); }
    CSnmpOctets &operator=(CSnmpOctets &&other) noexcept
    {
        if (this != &other)
            Take(other);
        return *this;
    }
    CSnmpOctets &operator=(std::initializer_list<unsigned char> octets)
    {
        assign(octets.begin(), octets.end());
        return *this;
    }

    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    unsigned char *data() { return m_pHeap ? m_pHeap.get() : m_inline; }
    const unsigned char *data() const { return m_pHeap ? m_pHeap.get() : m_inline; }
    unsigned char &operator[](size_t i) { return data()[i]; }
    const unsigned char &operator[](size_t i) const { return data()[i]; }
    unsigned char *begin() { return data(); }
    unsigned char *end() { return data() + m_nSize; }
    const unsigned char *begin() const { return data(); }
    const unsigned char *end() const { return data() + m_nSize; }

    void clear() { m_nSize = 0; }

    friend bool operator==(const CSnmpOctets &a, const CSnmpOctets &b)
    {
        return a.m_nSize == b.m_nSize &&
               (a.m_nSize == 0 || !std::memcmp(a.data(), b.data(), a.m_nSize));
    }

    // Room for nCount octets; the octets already held are kept.
    void reserve(size_t nCount)
    {
        if (nCount <= Capacity())
            return;
        auto pHeap = std::make_unique_for_overwrite<unsigned char[]>(nCount);
        if (m_nSize)
            std::memcpy(pHeap.get(), data(), m_nSize);
        m_pHeap = std::move(pHeap);
        m_nHeapCapacity = uint32_t(nCount);
    }
    // nCount octets whose content the caller writes next.
    unsigned char *SetSize(size_t nCount)
    {
        m_nSize = 0;
        reserve(nCount);
        m_nSize = uint32_t(nCount);
        return data();
    }
    void assign(const unsigned char *pFirst, const unsigned char *pLast)
    {
        const size_t nCount = size_t(pLast - pFirst);
        if (nCount)
            std::memmove(SetSize(nCount), pFirst, nCount);
        else
            m_nSize = 0;
    }
    template<typename It>
    void assign(It first, It last)
    {
        const size_t nCount = size_t(std::distance(first, last));
        unsigned char *p = SetSize(nCount);
        for (; first != last; ++first)
            *p++ = (unsigned char)*first;
    }
    void assign(size_t nCount, unsigned char nOctet)
    {
        std::memset(SetSize(nCount), nOctet, nCount);
    }
    void push_back(unsigned char nOctet)
    {
        if (m_nSize == Capacity())
            reserve(std::max<size_t>(2 * m_nSize, N + 1));
        data()[m_nSize++] = nOctet;
    }

private:
    void Take(CSnmpOctets &other) noexcept
    {
        m_pHeap = std::move(other.m_pHeap);
        m_nHeapCapacity = other.m_nHeapCapacity;
        m_nSize = other.m_nSize;
        if (!m_pHeap && m_nSize)
            std::memcpy(m_inline, other.m_inline, m_nSize);
        other.m_nHeapCapacity = 0;
        other.m_nSize = 0;
    }
    size_t Capacity() const { return m_pHeap ? m_nHeapCapacity : N; }

    std::unique_ptr<unsigned char[]> m_pHeap;
    // At most a datagram's octets.
    uint32_t m_nHeapCapacity = 0;
    uint32_t m_nSize = 0;
    unsigned char m_inline[N];
};
