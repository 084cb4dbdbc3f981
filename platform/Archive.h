#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The binary encoding of map files. A storing archive appends to a byte buffer that the
// caller writes to the file; a loading archive reads a buffer holding the whole file.
//
//   int32, u32, u16, u8   little-endian, 4/4/2/1 bytes
//   float                 its IEEE-754 bit pattern as a u32
//   time                  32-bit seconds since 1970, as an int32
//   text                  length prefix, then the bytes without terminator:
//                           length < 255            u8 length
//                           length < 0xFFFE         u8 0xFF, u16 length
//                           otherwise               u8 0xFF, u16 0xFFFF, u32 length
//
// The loader never throws and never reads past the buffer: the first short or damaged read
// puts the archive into a failed state that stays, with a message; every read after that
// returns zero or empty. Not thread-safe; one archive belongs to one reader or writer.

namespace Platform {

// Times as the records and the map file keep them: seconds since 1970 in 32 bits.
using time32 = int32_t;

// Prefix forms of a stored text.
constexpr uint8_t ARCHIVE_TEXT_SHORT_LIMIT = 0xFF;   // lengths below this fit one byte
constexpr uint16_t ARCHIVE_TEXT_WORD_LIMIT = 0xFFFE; // lengths below this fit a u16
constexpr uint16_t ARCHIVE_TEXT_LONG_MARK = 0xFFFF;  // u16 value announcing a u32 length

class CArchive
{
public:
    enum Mode { store, load };

    // A storing archive with an empty buffer.
    CArchive();
    // A loading archive over a copy of data.
    explicit CArchive(std::string data);
    // A loading archive over size bytes that the caller keeps alive and unchanged.
    CArchive(const void *data, size_t size);

    CArchive(const CArchive &) = delete;
    CArchive &operator=(const CArchive &) = delete;

    bool IsStoring() const { return m_mode == store; }
    bool IsLoading() const { return m_mode == load; }

    // Storing. Writes to a loading archive are ignored.
    void WriteInt32(int32_t value);
    void WriteUInt32(uint32_t value);
    void WriteUInt16(uint16_t value);
    void WriteUInt8(uint8_t value);
    void WriteFloat(float value);
    void WriteTime(time32 value) { WriteInt32(value); }
    void WriteString(std::string_view text);
    void WriteBytes(const void *data, size_t size);
    // Room for that many stored bytes in all, made at once instead of growing step by step.
    void Reserve(size_t size);

    // What has been stored so far.
    const std::string &Buffer() const { return m_buffer; }
    std::string TakeBuffer();

    // Loading. After a failure every read returns 0 or empty.
    int32_t ReadInt32();
    uint32_t ReadUInt32();
    uint16_t ReadUInt16();
    uint8_t ReadUInt8();
    float ReadFloat();
    time32 ReadTime() { return ReadInt32(); }
    std::string ReadString();
    // Copies size bytes into data (zero-filled on failure); 1 on success.
    int ReadBytes(void *data, size_t size);

    // Bytes left to read, and the read position.
    size_t Remaining() const { return m_failed ? 0 : m_size - m_pos; }
    size_t Position() const { return m_pos; }

    // The sticky failed state of a loading archive. A caller that finds a value it cannot
    // accept (a count beyond its limit) fails the archive itself, so that its own callers
    // see one failure and stop.
    bool IsFailed() const { return m_failed; }
    const std::string &ErrorText() const { return m_error; }
    void SetFailed(std::string message);

    // Stream forms, as the Serialize operations of the records use them.
    CArchive &operator<<(int32_t value)
    {
        WriteInt32(value);
        return *this;
    }
    CArchive &operator<<(uint32_t value)
    {
        WriteUInt32(value);
        return *this;
    }
    CArchive &operator<<(uint16_t value)
    {
        WriteUInt16(value);
        return *this;
    }
    CArchive &operator<<(uint8_t value)
    {
        WriteUInt8(value);
        return *this;
    }
    CArchive &operator<<(float value)
    {
        WriteFloat(value);
        return *this;
    }
    CArchive &operator<<(std::string_view text)
    {
        WriteString(text);
        return *this;
    }
    CArchive &operator<<(const std::string &text)
    {
        WriteString(text);
        return *this;
    }
    CArchive &operator<<(const char *text)
    {
        WriteString(text);
        return *this;
    }

    CArchive &operator>>(int32_t &value)
    {
        value = ReadInt32();
        return *this;
    }
    CArchive &operator>>(uint32_t &value)
    {
        value = ReadUInt32();
        return *this;
    }
    CArchive &operator>>(uint16_t &value)
    {
        value = ReadUInt16();
        return *this;
    }
    CArchive &operator>>(uint8_t &value)
    {
        value = ReadUInt8();
        return *this;
    }
    CArchive &operator>>(float &value)
    {
        value = ReadFloat();
        return *this;
    }
    CArchive &operator>>(std::string &text)
    {
        text = ReadString();
        return *this;
    }

private:
    // Points at size bytes of input, or fails the archive (nullptr) when fewer are left.
    const unsigned char *Take(size_t size, const char *what);

    Mode m_mode;
    std::string m_buffer; // stored bytes, or the loader's own copy of its input
    const unsigned char *m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    bool m_failed = false;
    std::string m_error;
};

} // namespace Platform

using Platform::time32;
