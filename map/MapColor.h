#pragma once

#include <QColor>

#include <cstdint>

// Colours are stored as 0x00BBGGRR words everywhere in the map; QColor exists only at the
// point of painting.
inline QColor ColorFromRef(uint32_t cr)
{
    return QColor(static_cast<int>(cr & 0xFF), static_cast<int>((cr >> 8) & 0xFF),
                  static_cast<int>((cr >> 16) & 0xFF));
}

inline uint32_t RefFromColor(const QColor &color)
{
    return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
           (static_cast<uint32_t>(color.blue()) << 16);
}
