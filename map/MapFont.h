#pragma once

#include <QFont>

#include <cstdint>
#include <string>

namespace Platform {
class CArchive;
}

// The description of a text object's font, kept field for field as the map file stores it
// so that fields without a meaning here survive a load and save unchanged.
class CMapFont
{
public:
    CMapFont() = default;
    explicit CMapFont(const QFont &font) { SetFont(font); }

    // The font to draw with; zoom divides the height. A zero height is the default height.
    QFont GetFont(int zoom = 1) const;
    // Takes face, height, weight, italic, underline and strike-out; keeps the other fields.
    void SetFont(const QFont &font);

    // The font record of the map file (the width field is not stored).
    void Serialize(Platform::CArchive &ar);

    bool operator==(const CMapFont &o) const = default;

    uint8_t m_nCharSet = 0;
    uint8_t m_nClipPrecision = 0;
    int32_t m_nEscapement = 0;
    int32_t m_nHeight = 0; // negative: character height in pixels; positive: cell height
    uint8_t m_bItalic = 0;
    int32_t m_nOrientation = 0;
    uint8_t m_nOutPrecision = 0;
    uint8_t m_nPitchAndFamily = 0;
    uint8_t m_nQuality = 0;
    uint8_t m_bStrikeOut = 0;
    uint8_t m_bUnderline = 0;
    int32_t m_nWeight = 0; // 0 = normal, else 100..900
    std::string m_strFaceName;
};
