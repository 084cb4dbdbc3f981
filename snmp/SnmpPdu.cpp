#include "snmp/SnmpPdu.h"

#include <new>

namespace {

// The room of one dropped PDU. Plain values, so that they stay usable while the thread's
// other objects end; a PDU dropped after the guard has ended goes straight to the heap.
thread_local void *t_pSpare = nullptr;
thread_local bool t_bEnded = false;

// Gives the spare room back to the heap when its thread ends.
struct CSpareGuard
{
    bool m_bUsed = false;
    ~CSpareGuard()
    {
        ::operator delete(t_pSpare);
        t_pSpare = nullptr;
        t_bEnded = true;
    }
};

thread_local CSpareGuard t_guard;

} // namespace

void *CSnmpPdu::operator new(size_t nSize)
{
    if (nSize == sizeof(CSnmpPdu) && t_pSpare) {
        void *p = t_pSpare;
        t_pSpare = nullptr;
        return p;
    }
    return ::operator new(nSize);
}

void CSnmpPdu::operator delete(void *p, size_t nSize) noexcept
{
    if (p && nSize == sizeof(CSnmpPdu) && !t_pSpare && !t_bEnded) {
        t_guard.m_bUsed = true; // constructs the guard on the thread's first drop
        t_pSpare = p;
        return;
    }
    ::operator delete(p);
}
