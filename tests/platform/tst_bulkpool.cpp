#include "platform/BulkPool.h"
#include "platform/RefObject.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

using Platform::CBulkPool;

namespace {

// Two records of the same base but of other sizes: each comes from the pool of its own size.
struct CSmallRecord : CRefObject
{
    char text[24] = {};
};

struct CLargeRecord : CRefObject
{
    char text[3000] = {};
};

} // namespace

class tst_BulkPool : public QObject
{
    Q_OBJECT
private slots:
    void blocksAreDistinctAlignedAndReused_data();
    void blocksAreDistinctAlignedAndReused();
    void chunksGoBackWhenEmpty();
    void freedOnOtherThreads();
    void derivedClassesTakeTheirOwnSize();
};

void tst_BulkPool::blocksAreDistinctAlignedAndReused_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    QTest::newRow("a pointer's size") << 1 << 10;
    QTest::newRow("an SNMP object, over several chunks") << 2052 << 3000;
    QTest::newRow("an odd size") << 77 << 40000;
}

void tst_BulkPool::blocksAreDistinctAlignedAndReused()
{
    QFETCH(int, size);
    QFETCH(int, count);
    CBulkPool pool(static_cast<std::size_t>(size));
    QVERIFY(pool.BlockSize() >= std::size_t(size));
    QCOMPARE(pool.BlockSize() % alignof(std::max_align_t), std::size_t(0));
    std::vector<char *> blocks;
    for (int i = 0; i < count; ++i) {
        auto *block = static_cast<char *>(pool.Allocate());
        QCOMPARE(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t),
                 std::uintptr_t(0));
        // Every byte is its own: a block filled with its number survives the others.
        std::memset(block, i & 0xFF, std::size_t(size));
        blocks.push_back(block);
    }
    std::vector<char *> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i)
        QVERIFY(sorted[i] - sorted[i - 1] >= std::ptrdiff_t(size));
    for (int i = 0; i < count; ++i)
        QCOMPARE(static_cast<unsigned char>(blocks[i][size - 1]), static_cast<unsigned char>(i & 0xFF));
    QCOMPARE(pool.BytesInUse(), std::size_t(count) * pool.BlockSize());

    // Half of them back, in a shuffled order: the same number again takes no new chunk.
    std::mt19937 random(7);
    std::shuffle(blocks.begin(), blocks.end(), random);
    const std::size_t chunks = pool.ChunkCount();
    const int half = count / 2;
    for (int i = 0; i < half; ++i)
        pool.Free(blocks[i]);
    const std::set<char *> held(blocks.begin() + half, blocks.end());
    std::set<char *> again;
    for (int i = 0; i < half; ++i) {
        char *block = static_cast<char *>(pool.Allocate());
        QVERIFY(!held.count(block));
        again.insert(block);
    }
    QCOMPARE(int(again.size()), half);
    QCOMPARE(pool.ChunkCount(), chunks);
    for (char *block : again)
        pool.Free(block);
    for (int i = half; i < count; ++i)
        pool.Free(blocks[i]);
    QCOMPARE(pool.BytesInUse(), std::size_t(0));
    pool.Free(nullptr);
}

void tst_BulkPool::chunksGoBackWhenEmpty()
{
    CBulkPool pool(1000);
    std::vector<void *> blocks;
    while (pool.ChunkCount() < 5)
        blocks.push_back(pool.Allocate());
    for (void *block : blocks)
        pool.Free(block);
    // One empty chunk is kept for the next load; the others went back to the system.
    QCOMPARE(pool.ChunkCount(), std::size_t(1));
    void *block = pool.Allocate();
    QCOMPARE(pool.ChunkCount(), std::size_t(1));
    pool.Free(block);
}

void tst_BulkPool::freedOnOtherThreads()
{
    // A device made on the user-interface thread is freed by a poll thread, and the other way
    // round: four threads allocate and free each other's blocks at once.
    CBulkPool pool(200);
    constexpr int THREADS = 4;
    constexpr int BLOCKS = 20000;
    std::vector<std::vector<void *>> made(THREADS);
    for (int t = 0; t < THREADS; ++t) {
        for (int i = 0; i < BLOCKS; ++i)
            made[t].push_back(pool.Allocate());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&pool, &made, t] {
            std::vector<void *> mine;
            for (void *block : made[(t + 1) % THREADS]) {
                pool.Free(block);
                mine.push_back(pool.Allocate());
                std::memset(mine.back(), t, 200);
            }
            for (void *block : mine)
                pool.Free(block);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(pool.BytesInUse(), std::size_t(0));
    QCOMPARE(pool.ChunkCount(), std::size_t(1));
}

void tst_BulkPool::derivedClassesTakeTheirOwnSize()
{
    const std::size_t before = Platform::BulkBytesInUse();
    auto *small = new CSmallRecord;
    auto *large = new CLargeRecord;
    std::memset(large->text, 'x', sizeof large->text);
    std::memset(small->text, 'y', sizeof small->text);
    QCOMPARE(large->text[sizeof large->text - 1], 'x');
    QCOMPARE(small->text[0], 'y');
    // Freed through the base, as the last Release does: each goes back to its own pool.
    CRefObject *bases[] = {small, large};
    for (CRefObject *base : bases)
        QCOMPARE(base->Release(), 0);
    QCOMPARE(Platform::BulkBytesInUse(), before);
}

QTEST_GUILESS_MAIN(tst_BulkPool)

#include "tst_bulkpool.moc"
