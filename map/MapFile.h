#pragma once

#include <cstdint>
#include <string>

class CMapModel;

namespace Platform {
class CArchive;
class CDurableFile;
} // namespace Platform

// The map file (".ksm"): the view record of a map, that is its signature text, the placement
// of its frame and the canvas block with every object. Reading and writing run on the
// user-interface thread, as the map model does; neither needs a window (the view maps the
// placement to and from its frame: SubWindowPlacement.h). Nothing here writes a file unless asked
// to.

// The 24-character signature every map file starts with (our choice, fixed).
extern const char MAP_SIGNATURE[]; // strlen == 24
constexpr size_t MAP_SIGNATURE_LENGTH = 24;

// Words of the frame placement record and its length word.
constexpr int MAP_PLACEMENT_WORDS = 11;
constexpr uint32_t MAP_PLACEMENT_LENGTH = MAP_PLACEMENT_WORDS * 4;

// Show commands and flags of the placement record.
constexpr uint32_t SW_SHOWNORMAL = 1;
constexpr uint32_t SW_SHOWMINIMIZED = 2;
constexpr uint32_t SW_SHOWMAXIMIZED = 3;
constexpr uint32_t WPF_SETMINPOSITION = 0x0001;
constexpr uint32_t WPF_RESTORETOMAXIMIZED = 0x0002;

// The frame placement record: 11 words (length 44, flags, show command, min pos x y, max pos
// x y, normal rect l t r b).
struct CFramePlacement
{
    uint32_t words[MAP_PLACEMENT_WORDS];
};

// Result of reading a map.
enum class MapReadResult { Ok, SignatureMismatch, Damaged, CannotOpen };

// The view record: signature, placement, then the canvas block (CMapModel::Serialize).
// Reading replaces the map and leaves it not modified. placement gets the words read,
// or a length of 0 (nothing to apply) when they were not read. error gets one sentence: on
// Damaged what was found wrong (the caller tells the user that the file is damaged; the objects
// read completely stay on the map, and the file must not be written over with them), else why
// nothing was read.
void WriteMapRecord(Platform::CArchive &ar, CMapModel &map, const CFramePlacement &placement);
MapReadResult ReadMapRecord(Platform::CArchive &ar, CMapModel &map, CFramePlacement &placement,
                            std::string *error);

// Whole files. Saving writes a temporary file in the same folder, syncs it and renames it over
// the map, so a failed save never destroys the old file.
// Stale temporary files of earlier saves that were killed go first. error names the
// system's reason ("No space left on device").
bool SaveMapFile(const std::string &path, CMapModel &map, const CFramePlacement &placement,
                 std::string *error);
// The first half of a save: the map, complete and synced, in file's temporary file; the
// caller commits it (or drops it to leave everything as it was).
bool PrepareMapFile(Platform::CDurableFile &file, CMapModel &map, const CFramePlacement &placement,
                    std::string *error);
MapReadResult LoadMapFile(const std::string &path, CMapModel &map, CFramePlacement &placement,
                          std::string *error);
