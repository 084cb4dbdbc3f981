#include "map/MapFile.h"

#include "map/MapModel.h"
#include "platform/Archive.h"
#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

const char MAP_SIGNATURE[] = "Kastrel Map Document 1.0";
static_assert(sizeof(MAP_SIGNATURE) - 1 == MAP_SIGNATURE_LENGTH);

namespace {

// Larger map files are refused unread: a real map of ten thousand objects is about a megabyte.
constexpr qint64 MAP_MAX_FILE_BYTES = qint64(256) * 1024 * 1024;

// What was found wrong in a damaged file, as one sentence; the view says that the file is
// damaged around it.
std::string DamagedText(std::string detail)
{
    if (detail.empty())
        detail = "The map file is damaged";
    if (detail.back() != '.')
        detail += '.';
    return detail;
}

// Reads the signature text byte by byte against its encoding. A file that ends while every
// byte so far matched is a map cut short: damaged rather than foreign.
MapReadResult ReadSignature(Platform::CArchive &ar)
{
    std::string expected(1, static_cast<char>(MAP_SIGNATURE_LENGTH));
    expected += MAP_SIGNATURE;
    for (char c : expected) {
        const uint8_t byte = ar.ReadUInt8();
        if (ar.IsFailed())
            return MapReadResult::Damaged;
        if (byte != static_cast<uint8_t>(c))
            return MapReadResult::SignatureMismatch;
    }
    return MapReadResult::Ok;
}

void SetError(std::string *error, std::string text)
{
    if (error)
        *error = std::move(text);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The view record

void WriteMapRecord(Platform::CArchive &ar, CMapModel &map, const CFramePlacement &placement)
{
    // A host's record (object, device, a few services) takes about 200 bytes.
    constexpr size_t BYTES_PER_OBJECT = 256;
    ar.Reserve(ar.Buffer().size() + 4096 + BYTES_PER_OBJECT * size_t(map.GetObjectCount()));
    ar << std::string_view(MAP_SIGNATURE, MAP_SIGNATURE_LENGTH);
    for (uint32_t word : placement.words)
        ar << word;
    map.Serialize(ar);
}

MapReadResult ReadMapRecord(Platform::CArchive &ar, CMapModel &map, CFramePlacement &placement,
                            std::string *error)
{
    placement = CFramePlacement{}; // length 0: nothing to apply
    map.RemoveAllObjects();
    map.SetHostCount(0);
    map.SetNextDeviceId(0);
    map.SetModified(0);

    const MapReadResult signature = ReadSignature(ar);
    if (signature == MapReadResult::SignatureMismatch) {
        // Another kind of file: the map stays empty and unmodified, so it is never written back.
        SetError(error, "The file is not a map file.");
        return signature;
    }
    if (signature == MapReadResult::Damaged) {
        SetError(error, DamagedText(ar.ErrorText()));
        return signature;
    }

    CFramePlacement read{};
    for (uint32_t &word : read.words)
        ar >> word;
    if (ar.IsFailed()) {
        SetError(error, DamagedText(ar.ErrorText()));
        return MapReadResult::Damaged;
    }
    placement = read;

    map.Serialize(ar);
    map.SetModified(0);
    if (ar.IsFailed()) {
        SetError(error, DamagedText(ar.ErrorText()));
        return MapReadResult::Damaged;
    }
    return MapReadResult::Ok;
}

// ---------------------------------------------------------------------------------------------
// Whole files

bool PrepareMapFile(Platform::CDurableFile &file, CMapModel &map, const CFramePlacement &placement,
                    std::string *error)
{
    const std::string &path = file.GetTarget();
    Platform::CArchive ar;
    WriteMapRecord(ar, map, placement);
    std::string why = ar.IsFailed() ? ar.ErrorText() : std::string();
    if (why.empty() && file.Write(ar.Buffer().data(), ar.Buffer().size(), &why))
        return true;
    SetError(error, "The map file " + path + " cannot be saved: " + why);
    return false;
}

bool SaveMapFile(const std::string &path, CMapModel &map, const CFramePlacement &placement,
                 std::string *error)
{
    // What a save killed half-way left behind would otherwise stay for good.
    Platform::CDurableFile::RemoveStaleTemporaries(path);
    // The old map stays in place until the new one is completely on the disk.
    Platform::CDurableFile file(path);
    if (!PrepareMapFile(file, map, placement, error))
        return false;
    std::string why;
    if (!file.Commit(&why)) {
        SetError(error, "The map file " + path + " cannot be saved: " + why);
        return false;
    }
    return true;
}

MapReadResult LoadMapFile(const std::string &path, CMapModel &map, CFramePlacement &placement,
                          std::string *error)
{
    placement = CFramePlacement{};
    const QString name = QString::fromStdString(path);
    const QFileInfo info(name);
    QFile file(name);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        map.RemoveAllObjects();
        SetError(error, "The map file " + path + " cannot be opened: " +
                            (info.exists() && !info.isFile() ? std::string("not a file")
                                                             : file.errorString().toStdString()));
        return MapReadResult::CannotOpen;
    }
    if (file.size() > MAP_MAX_FILE_BYTES) {
        map.RemoveAllObjects();
        SetError(error, DamagedText("The file is larger than any map"));
        return MapReadResult::Damaged;
    }
    // A buffer the size of the file: asking for the largest map a file may hold would allocate
    // that much for every load.
    QByteArray bytes = file.read(file.size() + 1);
    if (file.error() != QFileDevice::NoError) {
        map.RemoveAllObjects();
        SetError(error,
                 "The map file " + path + " cannot be read: " + file.errorString().toStdString());
        return MapReadResult::CannotOpen;
    }
    if (bytes.size() > MAP_MAX_FILE_BYTES) {
        map.RemoveAllObjects();
        SetError(error, DamagedText("The file is larger than any map"));
        return MapReadResult::Damaged;
    }
    file.close();
    Platform::CArchive ar(bytes.constData(), static_cast<size_t>(bytes.size()));
    return ReadMapRecord(ar, map, placement, error);
}
