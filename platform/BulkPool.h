#pragma once

#include <cstddef>
#include <mutex>

namespace Platform {

// Blocks of one size carved out of large chunks, for the records a map holds by the thousand
// (a device, its SNMP objects). A loaded map takes tens of megabytes of memory the process
// never used; asking the kernel for it one small page at a time costs more than reading the
// file. The chunks are aligned and marked for huge pages, so a chunk comes in with one fault
// where the kernel has huge pages to give, and with the usual small pages where not. A chunk
// goes back to the system when its last block is freed (one empty chunk is kept for the
// next load). Blocks may be freed on any thread. The pools behind BulkNew live as long as
// the process, since records may outlive any owner.
class CBulkPool
{
public:
    explicit CBulkPool(std::size_t blockSize);
    ~CBulkPool();
    CBulkPool(const CBulkPool &) = delete;
    CBulkPool &operator=(const CBulkPool &) = delete;

    // A block of the pool's size, aligned for any type; throws std::bad_alloc as new does.
    void *Allocate();
    // A block this pool gave out; null is ignored.
    void Free(void *block);

    std::size_t BlockSize() const { return m_nBlockSize; }
    // Chunks held from the system now, and bytes of the blocks given out (for tests and
    // benchmarks).
    std::size_t ChunkCount() const;
    std::size_t BytesInUse() const;

    static constexpr std::size_t CHUNK_BYTES = std::size_t(2) << 20;

private:
    struct CChunk;

    CChunk *NewChunk();
    void Unlink(CChunk *chunk);
    void PushFront(CChunk *chunk);
    static CChunk *ChunkOf(void *block);

    const std::size_t m_nBlockSize;
    const std::size_t m_nBlocksPerChunk;
    mutable std::mutex m_lock;
    // Chunks with a free block, the one last given room first.
    CChunk *m_pRoom = nullptr;
    CChunk *m_pSpare = nullptr;
    std::size_t m_nChunks = 0;
    std::size_t m_nUsed = 0;
};

// The records a map holds by the thousand take their memory through these: a class declares
//     static void *operator new(std::size_t size) { return Platform::BulkNew(size); }
//     static void operator delete(void *p, std::size_t size) { Platform::BulkDelete(p, size); }
// and every class derived from it comes from the pool of its own size (a virtual destructor
// hands delete the size of the object's own class). Sizes beyond a few kilobytes go to the
// general heap.
void *BulkNew(std::size_t size);
void BulkDelete(void *block, std::size_t size);
// Bytes of the blocks and large arrays given out and not yet freed (for benchmarks).
std::size_t BulkBytesInUse();

// Memory for one large array that is filled at once (a graph's samples): whole chunks,
// aligned and marked for huge pages as the pools' are. Throws std::bad_alloc as new does;
// FreeLarge takes the same size back.
void *AllocateLarge(std::size_t bytes);
void FreeLarge(void *block, std::size_t bytes);

} // namespace Platform
