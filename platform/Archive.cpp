/*
 * Turns values into bytes and back for the map file. Multi-byte numbers are split and joined by
 * shifts, so the host's byte order never reaches the stored data. Writes end in WriteBytes, which
 * appends to the buffer, while reads go through Take, which checks state, mode and remaining bytes
 * before it moves the position. Values carry no type tags, so a reader must ask for them in the
 * same order and widths in which they were written.
 */
#include "platform/Archive.h"

#include <cstring>
#include <limits>

namespace Platform {

CArchive::CArchive()
    : m_mode(store)
{}

CArchive::CArchive(std::string data)
    : m_mode(load)
    , m_buffer(std::move(data))
{
    // Points into m_buffer and not into the argument, because a short string can keep its bytes
    // inside the string object. A copied archive would still point at the old object, which the
    // deleted copy operations rule out.
    m_data = reinterpret_cast<const unsigned char *>(m_buffer.data());
    m_size = m_buffer.size();
}

// A null pointer counts as an empty input, so the first read that needs bytes fails with a message
// instead of dereferencing it.
CArchive::CArchive(const void *data, size_t size)
    : m_mode(load)
    , m_data(static_cast<const unsigned char *>(data))
    , m_size(data ? size : 0)
{}

void CArchive::WriteUInt32(uint32_t value)
{
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    WriteBytes(bytes, sizeof bytes);
}

void CArchive::WriteInt32(int32_t value)
{
    WriteUInt32(static_cast<uint32_t>(value));
}

void CArchive::WriteUInt16(uint16_t value)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(value),
                                    static_cast<unsigned char>(value >> 8)};
    WriteBytes(bytes, sizeof bytes);
}

void CArchive::WriteUInt8(uint8_t value)
{
    WriteBytes(&value, 1);
}

void CArchive::WriteFloat(float value)
{
    uint32_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    WriteUInt32(bits);
}

void CArchive::WriteString(std::string_view text)
{
    // Tested here as well as in WriteBytes, so that an overlong text cannot put a loading archive
    // into the failed state.
    if (m_mode != store)
        return;
    const size_t length = text.size();
    if (length > std::numeric_limits<uint32_t>::max()) {
        // No form holds it; writing a cut text would silently lose data.
        SetFailed("A text of more than 4 GB cannot be stored");
        return;
    }
    // 254 is the longest text with a one-byte prefix. A length of 255 would look like the escape
    // byte, so it is stored as FF, then FF 00.
    if (length < ARCHIVE_TEXT_SHORT_LIMIT) {
        WriteUInt8(static_cast<uint8_t>(length));
    } else {
        WriteUInt8(ARCHIVE_TEXT_SHORT_LIMIT);
        // A length of 300 is stored as FF, 2C 01. 65534 would fit 16 bits but is a marker value,
        // so it takes the long form: FF, FF FF, FE FF 00 00.
        if (length < ARCHIVE_TEXT_WORD_LIMIT) {
            WriteUInt16(static_cast<uint16_t>(length));
        } else {
            WriteUInt16(ARCHIVE_TEXT_LONG_MARK);
            WriteUInt32(static_cast<uint32_t>(length));
        }
    }
    WriteBytes(text.data(), length);
}

void CArchive::WriteBytes(const void *data, size_t size)
{
    if (m_mode != store || size == 0)
        return;
    m_buffer.append(static_cast<const char *>(data), size);
}

void CArchive::Reserve(size_t size)
{
    if (m_mode == store)
        m_buffer.reserve(size);
}

std::string CArchive::TakeBuffer()
{
    std::string out;
    // The swap leaves the archive empty and still storing. A loading archive gives nothing away,
    // since m_data may point into its buffer.
    if (m_mode == store)
        out.swap(m_buffer);
    return out;
}

void CArchive::SetFailed(std::string message)
{
    if (m_failed)
        return; // the first failure is the one worth telling
    m_failed = true;
    m_error = std::move(message);
}

const unsigned char *CArchive::Take(size_t size, const char *what)
{
    if (m_failed)
        return nullptr;
    if (m_mode != load) {
        SetFailed("Reading from an archive that is storing");
        return nullptr;
    }
    // m_pos never exceeds m_size, so this subtraction cannot wrap, whereas m_pos + size could for
    // a huge size. With 10 bytes and position 8, a request for 4 fails because 4 > 2, and the
    // position stays at 8.
    if (size > m_size - m_pos) {
        SetFailed("The archive ends unexpectedly at byte " + std::to_string(m_pos) + ": " + what +
                  " needs " + std::to_string(size) + " bytes, " + std::to_string(m_size - m_pos) +
                  " are left");
        return nullptr;
    }
    const unsigned char *p = m_data + m_pos;
    m_pos += size;
    return p;
}

uint32_t CArchive::ReadUInt32()
{
    const unsigned char *p = Take(4, "a 32-bit word");
    if (!p)
        return 0;
    // Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more would not
    // fit a signed int when shifted by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t CArchive::ReadInt32()
{
    return static_cast<int32_t>(ReadUInt32());
}

uint16_t CArchive::ReadUInt16()
{
    const unsigned char *p = Take(2, "a 16-bit word");
    if (!p)
        return 0;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint8_t CArchive::ReadUInt8()
{
    const unsigned char *p = Take(1, "a byte");
    return p ? *p : 0;
}

float CArchive::ReadFloat()
{
    const uint32_t bits = ReadUInt32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string CArchive::ReadString()
{
    const size_t start = m_pos;
    size_t length = ReadUInt8();
    if (length == ARCHIVE_TEXT_SHORT_LIMIT) {
        length = ReadUInt16();
        if (length == ARCHIVE_TEXT_LONG_MARK) {
            length = ReadUInt32();
        } else if (length == ARCHIVE_TEXT_WORD_LIMIT) {
            // The mark of a wide-character text, which single-byte maps never hold.
            SetFailed("Unsupported text marker at byte " + std::to_string(start));
            return {};
        }
    }
    // A failed prefix read yields length 0, which would otherwise pass for an empty text.
    if (m_failed)
        return {};
    // Checked before allocating: a damaged length must not reserve gigabytes.
    const unsigned char *p = Take(length, "a text");
    if (!p || length == 0)
        return {};
    return std::string(reinterpret_cast<const char *>(p), length);
}

int CArchive::ReadBytes(void *data, size_t size)
{
    const unsigned char *p = Take(size, "a block");
    if (!p) {
        if (data && size)
            std::memset(data, 0, size);
        return 0;
    }
    if (size)
        std::memcpy(data, p, size);
    return 1;
}

} // namespace Platform
