// Writing and reading a large map: a canvas of many top-level objects (mostly hosts whose devices
// have two services and an SNMP object, plus lines, texts in their own fonts, rectangles, circles
// and groups of hosts), saved to a file and stored into a memory archive, then loaded into a
// fresh canvas and read back from memory. Prints milliseconds per pass and objects per second
// (every object counted, group members too), the file size, and checks that what was read back
// has as many objects as were written and stores to the same bytes again.
//
//   bench_mapfile [objects] [repetitions]      (default 10000 top-level objects, 5 passes)

#include "bench/MapBenchData.h"
#include "map/MapCanvas.h"
#include "map/MapFile.h"
#include "platform/Archive.h"
#include "platform/DurableFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace MapBench;
using namespace BenchMemory;

// Runs pass repetitions times (setup untimed before each); returns the median in ms.
double Time(int repetitions, const std::function<void()> &setup, const std::function<void()> &pass)
{
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        setup();
        QElapsedTimer timer;
        timer.start();
        pass();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The aim the figures are held to.
constexpr double AIM_OBJECTS_PER_SECOND = 1e6;

void Report(const char *what, double ms, int objects)
{
    const double rate = objects / (ms / 1000.0);
    std::printf("%s\n  median %8.2f ms  %10.0f objects/s\n  ratio to 1 M objects/s: %.2f\n", what,
                ms, rate, rate / AIM_OBJECTS_PER_SECOND);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    CMapCanvas canvas;
    int hostNumber = 1;
    for (int i = 0; i < count; ++i)
        canvas.AppendObject(NewObject(i, hostNumber));
    canvas.SetNextDeviceId(hostNumber);
    const int topLevel = canvas.GetObjectCount();
    const int all = CountAll(canvas.Objects());
    std::printf("map: %d top-level objects, %d objects in all (each group and each member once), "
                "%d hosts; median of %d passes a figure\n\n",
                topLevel, all, canvas.GetHostCount(), repetitions);

    CFramePlacement placement{
        {MAP_PLACEMENT_LENGTH, 0, SW_SHOWNORMAL, 0, 0, 0, 0, 10, 10, 810, 610}};
    QTemporaryDir dir;
    const std::string path = dir.filePath("bench.ksm").toStdString();
    std::string error;
    bool ok = true;

    // Writing.
    Report("SaveMapFile",
           Time(
               repetitions, [] {},
               [&] { ok = SaveMapFile(path, canvas.Model(), placement, &error) && ok; }),
           all);
    std::string record;
    Report("WriteMapRecord (memory)",
           Time(
               repetitions, [] {},
               [&] {
                   Platform::CArchive ar;
                   WriteMapRecord(ar, canvas.Model(), placement);
                   record = ar.TakeBuffer();
               }),
           all);
    // The durable commit alone, the floor under SaveMapFile: the same bytes through the
    // file it writes (write, fsync, rename) with nothing to serialise.
    const std::string floorPath = dir.filePath("floor.ksm").toStdString();
    Report("CDurableFile of the same bytes (the disk's part of SaveMapFile)",
           Time(
               repetitions, [] {},
               [&] {
                   Platform::CDurableFile file(floorPath);
                   std::string why;
                   ok = file.Write(record.data(), record.size(), &why) && file.Commit(&why) && ok;
               }),
           all);
    std::printf("file size %lld bytes (%.1f MB), %.0f bytes an object; memory record %zu bytes\n",
                static_cast<long long>(QFileInfo(QString::fromStdString(path)).size()),
                static_cast<double>(QFileInfo(QString::fromStdString(path)).size()) / 1e6,
                static_cast<double>(record.size()) / all, record.size());

    // Reading, each pass into a fresh canvas (made and destroyed outside the timing).
    std::unique_ptr<CMapCanvas> loaded;
    CFramePlacement readPlacement{};
    MapReadResult fileResult = MapReadResult::Ok, memoryResult = MapReadResult::Ok;
    const auto fresh = [&] {
        loaded.reset();
        loaded = std::make_unique<CMapCanvas>();
    };
    const double loadMs = Time(repetitions, fresh, [&] {
        const MapReadResult r = LoadMapFile(path, loaded->Model(), readPlacement, &error);
        if (r != MapReadResult::Ok)
            fileResult = r;
    });
    Report("LoadMapFile", loadMs, all);
    const bool fileCountOk =
        loaded->GetObjectCount() == topLevel && CountAll(loaded->Objects()) == all;
    // What a loaded map holds on the heap: one more load into a fresh canvas, measured by the
    // allocator's count of bytes in use (the canvas itself made before).
    fresh();
    const size_t heapBefore = HeapInUse();
    LoadMapFile(path, loaded->Model(), readPlacement, &error);
    const size_t heapAfter = HeapInUse();
    const double mapBytes = double(heapAfter > heapBefore ? heapAfter - heapBefore : 0);
    std::printf("memory of the loaded map: %.1f MB, %.0f bytes an object, %.0f bytes a host "
                "(all of it over %d hosts)\n",
                mapBytes / 1e6, mapBytes / all, mapBytes / loaded->GetHostCount(),
                loaded->GetHostCount());
    const double touchMs = TouchFreshMemoryMs(size_t(mapBytes));
    // What that much would cost from the general heap, a first touch of every small page (the
    // map's records come from the bulk pools' huge pages where the kernel has them).
    std::printf("that much fresh memory in small pages takes %.1f ms here (%.2f us a page)\n",
                touchMs,
                touchMs * 1000.0 / std::max(1.0, mapBytes / double(sysconf(_SC_PAGESIZE))));
    Report("ReadMapRecord (memory)",
           Time(repetitions, fresh,
                [&] {
                    Platform::CArchive ar(record.data(), record.size());
                    const MapReadResult r =
                        ReadMapRecord(ar, loaded->Model(), readPlacement, &error);
                    if (r != MapReadResult::Ok)
                        memoryResult = r;
                }),
           all);
    const bool memoryCountOk = loaded->GetObjectCount() == topLevel &&
                               CountAll(loaded->Objects()) == all &&
                               loaded->GetHostCount() == canvas.GetHostCount();

    // What was read stores to the very bytes it was read from.
    Platform::CArchive again;
    WriteMapRecord(again, loaded->Model(), readPlacement);
    const bool sameBytes = again.Buffer() == record;

    ok = ok && fileResult == MapReadResult::Ok && memoryResult == MapReadResult::Ok &&
         fileCountOk && memoryCountOk && sameBytes;
    std::printf("read back: file %s, memory %s, %d top-level objects, %d in all; stored again: "
                "%s\n",
                fileCountOk ? "count ok" : "COUNT WRONG",
                memoryCountOk ? "count ok" : "COUNT WRONG", loaded->GetObjectCount(),
                CountAll(loaded->Objects()), sameBytes ? "same bytes" : "BYTES DIFFER");
    if (!ok)
        std::printf("FAILED %s\n", error.c_str());
    return ok ? 0 : 1;
}
