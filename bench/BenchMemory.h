#pragma once

// What the benchmarks measure about memory: the heap in use, and what taking fresh memory into
// use costs on this machine (a page fault on every first touch), the floor under anything that
// builds that much.

#include "platform/BulkPool.h"

#include <QElapsedTimer>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace BenchMemory {

// Bytes the allocator and the bulk pools have handed out and not had back.
inline size_t HeapInUse()
{
    return mallinfo2().uordblks + Platform::BulkBytesInUse();
}

// Milliseconds to take this many bytes of fresh memory into use in small pages, a write to
// every page: what building that much costs from the general heap, on a machine where a first
// touch is dear.
inline double TouchFreshMemoryMs(size_t bytes)
{
    const long page = sysconf(_SC_PAGESIZE);
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED || page <= 0)
        return 0;
    QElapsedTimer timer;
    timer.start();
    auto *bytesAt = static_cast<volatile char *>(memory);
    for (size_t i = 0; i < bytes; i += size_t(page))
        bytesAt[i] = 1;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    munmap(memory, bytes);
    return ms;
}

} // namespace BenchMemory
