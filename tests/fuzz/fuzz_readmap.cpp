// Feeds arbitrary files to the map reader the way the view opens a map: the signature, the
// frame placement and the canvas block into a map model, without any window or application.
// Whatever was read is zoomed out and back and written again; the written map must read
// back into a map that writes the same bytes, whatever the input held.

#include "map/MapFile.h"
#include "map/MapModel.h"
#include "platform/Archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Maps are read whole; a few hundred kilobytes reach every record kind many times over.
constexpr size_t kMaxInput = 1 << 18;

// A broken rule names itself before the abort, so the artifact says what to look at.
#define Check(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "fuzz_readmap: %s fails (line %d)\n", #condition, __LINE__);      \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

std::string Write(CMapModel &map, const CFramePlacement &placement)
{
    Platform::CArchive ar;
    WriteMapRecord(ar, map, placement);
    Check(!ar.IsFailed());
    return ar.Buffer();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t nSize)
{
    if (nSize > kMaxInput)
        return 0;
    CMapModel map;
    Platform::CArchive ar(pData, nSize);
    CFramePlacement placement{};
    std::string error;
    const MapReadResult result = ReadMapRecord(ar, map, placement, &error);
    Check(!map.IsModified());
    if (result != MapReadResult::Ok)
        Check(!error.empty());
    if (result == MapReadResult::SignatureMismatch) {
        Check(map.GetObjectCount() == 0);
        return 0;
    }

    // Zooming is a view: out to the smallest divisor and back leaves the map as it was read.
    const std::string first = Write(map, placement);
    const int zoom = map.GetZoom();
    map.SetZoom(8);
    map.SetZoom(2);
    map.SetZoom(zoom);
    Check(Write(map, placement) == first);

    // What the program writes it reads back completely, and writes the same again.
    CMapModel again;
    Platform::CArchive back(first);
    CFramePlacement placementBack{};
    Check(ReadMapRecord(back, again, placementBack, &error) == MapReadResult::Ok);
    Check(again.GetObjectCount() == map.GetObjectCount());
    Check(again.GetHostCount() == map.GetHostCount());
    Check(Write(again, placementBack) == first);
    return 0;
}
