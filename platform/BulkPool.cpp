#include "platform/BulkPool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace Platform {

namespace {

constexpr std::size_t BLOCK_ALIGN = alignof(std::max_align_t);

constexpr std::size_t RoundUp(std::size_t n, std::size_t to)
{
    return (n + to - 1) / to * to;
}

// Whole chunks of memory, aligned to a chunk, which a huge page needs: twice the size is
// mapped and the aligned part cut out of it. Marked for huge pages when asked.
void *MapAligned(std::size_t bytes, bool huge)
{
    constexpr std::size_t ALIGN = CBulkPool::CHUNK_BYTES;
    bytes = RoundUp(bytes, ALIGN);
    void *mapped =
        mmap(nullptr, bytes + ALIGN, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = RoundUp(start, ALIGN);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + bytes + ALIGN;
    if (end > aligned + bytes)
        munmap(reinterpret_cast<void *>(aligned + bytes), end - aligned - bytes);
    // Advice only: where huge pages are off the memory simply takes small pages.
    if (huge)
        madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

// BulkNew's sizes: one pool per step of the alignment up to the largest.
constexpr std::size_t BULK_LARGEST = 4096;
constexpr std::size_t BULK_CLASSES = BULK_LARGEST / BLOCK_ALIGN;

std::atomic<CBulkPool *> g_bulkPools[BULK_CLASSES] = {};
std::atomic<std::size_t> g_largeBytes{0};
std::mutex g_bulkPoolsLock;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BULK_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(BULK_UNDER_SANITIZER)
// The sanitizers watch the general heap's blocks (use after free, races on reused memory):
// under them every record comes from there.
constexpr bool BULK_POOLS_ON = false;
#else
constexpr bool BULK_POOLS_ON = true;
#endif

CBulkPool *BulkPoolFor(std::size_t size)
{
    if (!BULK_POOLS_ON || size == 0 || size > BULK_LARGEST)
        return nullptr;
    std::atomic<CBulkPool *> &slot = g_bulkPools[(size - 1) / BLOCK_ALIGN];
    CBulkPool *pool = slot.load(std::memory_order_acquire);
    if (pool)
        return pool;
    std::lock_guard lock(g_bulkPoolsLock);
    pool = slot.load(std::memory_order_relaxed);
    if (!pool) {
        pool = new CBulkPool(RoundUp(size, BLOCK_ALIGN));
        slot.store(pool, std::memory_order_release);
    }
    return pool;
}

} // namespace

// At the start of its aligned chunk; the blocks follow.
struct CBulkPool::CChunk
{
    CChunk *pPrev = nullptr;
    CChunk *pNext = nullptr;
    bool bListed = false;
    // Freed blocks, each holding the next; then the blocks never given out, from nBumped on.
    void *pFree = nullptr;
    std::size_t nBumped = 0;
    std::size_t nUsed = 0;
};

CBulkPool::CBulkPool(std::size_t blockSize)
    : m_nBlockSize(RoundUp(blockSize < sizeof(void *) ? sizeof(void *) : blockSize, BLOCK_ALIGN)),
      m_nBlocksPerChunk((CHUNK_BYTES - RoundUp(sizeof(CChunk), BLOCK_ALIGN)) / m_nBlockSize)
{}

CBulkPool::~CBulkPool()
{
    // Only a pool whose blocks are all back is destroyed; its chunks go with it.
    for (CChunk *chunk : {m_pRoom, m_pSpare}) {
        while (chunk) {
            CChunk *next = chunk == m_pSpare ? nullptr : chunk->pNext;
            munmap(chunk, CHUNK_BYTES);
            chunk = next;
        }
    }
}

CBulkPool::CChunk *CBulkPool::ChunkOf(void *block)
{
    return reinterpret_cast<CChunk *>(reinterpret_cast<std::uintptr_t>(block) &
                                      ~(std::uintptr_t(CHUNK_BYTES) - 1));
}

CBulkPool::CChunk *CBulkPool::NewChunk()
{
    // A pool's first chunk takes small pages, touched one by one as blocks go out, so that a
    // small map does not hold a huge page for every size of record; a pool that fills a chunk
    // is a large map's, and its next chunks come in whole.
    void *memory = MapAligned(CHUNK_BYTES, m_nChunks > 0);
    ++m_nChunks;
    return new (memory) CChunk;
}

void CBulkPool::Unlink(CChunk *chunk)
{
    if (!chunk->bListed)
        return;
    if (chunk->pPrev)
        chunk->pPrev->pNext = chunk->pNext;
    else
        m_pRoom = chunk->pNext;
    if (chunk->pNext)
        chunk->pNext->pPrev = chunk->pPrev;
    chunk->pPrev = chunk->pNext = nullptr;
    chunk->bListed = false;
}

void CBulkPool::PushFront(CChunk *chunk)
{
    chunk->pPrev = nullptr;
    chunk->pNext = m_pRoom;
    if (m_pRoom)
        m_pRoom->pPrev = chunk;
    m_pRoom = chunk;
    chunk->bListed = true;
}

void *CBulkPool::Allocate()
{
    std::lock_guard lock(m_lock);
    if (!m_pRoom)
        PushFront(m_pSpare ? std::exchange(m_pSpare, nullptr) : NewChunk());
    CChunk *chunk = m_pRoom;
    void *block;
    if (chunk->pFree) {
        block = chunk->pFree;
        chunk->pFree = *static_cast<void **>(block);
    } else {
        block = reinterpret_cast<char *>(chunk) + RoundUp(sizeof(CChunk), BLOCK_ALIGN) +
                chunk->nBumped * m_nBlockSize;
        ++chunk->nBumped;
    }
    ++chunk->nUsed;
    ++m_nUsed;
    if (!chunk->pFree && chunk->nBumped == m_nBlocksPerChunk)
        Unlink(chunk);
    return block;
}

void CBulkPool::Free(void *block)
{
    if (!block)
        return;
    std::lock_guard lock(m_lock);
    CChunk *chunk = ChunkOf(block);
    *static_cast<void **>(block) = chunk->pFree;
    chunk->pFree = block;
    if (!chunk->bListed)
        PushFront(chunk);
    --m_nUsed;
    if (--chunk->nUsed > 0)
        return;
    Unlink(chunk);
    if (!m_pSpare) {
        // Kept as it is: its blocks are on its own free list already.
        m_pSpare = chunk;
        return;
    }
    chunk->~CChunk();
    munmap(chunk, CHUNK_BYTES);
    --m_nChunks;
}

std::size_t CBulkPool::ChunkCount() const
{
    std::lock_guard lock(m_lock);
    return m_nChunks;
}

std::size_t CBulkPool::BytesInUse() const
{
    std::lock_guard lock(m_lock);
    return m_nUsed * m_nBlockSize;
}

void *BulkNew(std::size_t size)
{
    CBulkPool *pool = BulkPoolFor(size);
    return pool ? pool->Allocate() : ::operator new(size);
}

void BulkDelete(void *block, std::size_t size)
{
    CBulkPool *pool = BulkPoolFor(size);
    if (pool)
        pool->Free(block);
    else
        ::operator delete(block);
}

void *AllocateLarge(std::size_t bytes)
{
    if (!BULK_POOLS_ON)
        return ::operator new(bytes);
    void *block = MapAligned(bytes, true);
    g_largeBytes += bytes;
    return block;
}

void FreeLarge(void *block, std::size_t bytes)
{
    if (!block)
        return;
    if (!BULK_POOLS_ON) {
        ::operator delete(block);
        return;
    }
    munmap(block, RoundUp(bytes, CBulkPool::CHUNK_BYTES));
    g_largeBytes -= bytes;
}

std::size_t BulkBytesInUse()
{
    std::size_t bytes = g_largeBytes;
    for (std::atomic<CBulkPool *> &slot : g_bulkPools) {
        if (const CBulkPool *pool = slot.load(std::memory_order_acquire))
            bytes += pool->BytesInUse();
    }
    return bytes;
}

} // namespace Platform
