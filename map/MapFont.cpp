/*
 * Converts between the font description kept in the map file and a QFont for drawing. SetFont
 * takes the visible properties from a QFont, GetFont builds one reduced by the zoom, and Serialize
 * moves the raw fields to or from an archive in one fixed order. Fields that SetFont leaves alone
 * pass through a load and save as they were.
 */
#include "map/MapFont.h"

#include "platform/Archive.h"

#include <QFontInfo>

#include <algorithm>
#include <cmath>

namespace {
// The map's fonts are measured at the screen resolution the maps were drawn at.
constexpr double MAP_FONT_DPI = 96.0;
// Heights beyond this come from damaged records; they are drawn at this height.
constexpr int64_t MAP_MAX_FONT_PIXELS = 1000;
} // namespace

QFont CMapFont::GetFont(int zoom) const
{
    zoom = std::max(1, zoom);
    QFont font;
    if (!m_strFaceName.empty())
        font.setFamily(QString::fromUtf8(m_strFaceName.c_str()));
    if (m_nHeight != 0) {
        // Widened to 64 bits before the sign is dropped, since the lowest 32-bit value has no
        // positive counterpart. A height of -13 at zoom 2 gives 13 / 2 = 6 pixels.
        const int64_t height = m_nHeight;
        const int pixels =
            static_cast<int>(std::min<int64_t>(height < 0 ? -height : height, MAP_MAX_FONT_PIXELS));
        font.setPixelSize(std::max(1, pixels / zoom));
    } else if (zoom > 1) {
        font.setPointSizeF(std::max(1.0, font.pointSizeF() / zoom));
    }
    if (m_nWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp<int32_t>(m_nWeight, 1, 1000)));
    font.setItalic(m_bItalic != 0);
    font.setUnderline(m_bUnderline != 0);
    font.setStrikeOut(m_bStrikeOut != 0);
    return font;
}

void CMapFont::SetFont(const QFont &font)
{
    m_strFaceName = font.family().toUtf8().toStdString();
    if (font.pixelSize() > 0)
        m_nHeight = -font.pixelSize();
    else
        m_nHeight = -static_cast<int32_t>(std::lround(font.pointSizeF() * MAP_FONT_DPI / 72.0));
    m_nWeight = font.weight();
    m_bItalic = font.italic() ? 1 : 0;
    m_bUnderline = font.underline() ? 1 : 0;
    m_bStrikeOut = font.strikeOut() ? 1 : 0;
}

void CMapFont::Serialize(Platform::CArchive &ar)
{
    if (ar.IsStoring()) {
        ar << m_nCharSet << m_nClipPrecision << m_nEscapement << m_nHeight << m_bItalic
           << m_nOrientation << m_nOutPrecision << m_nPitchAndFamily << m_nQuality << m_bStrikeOut
           << m_bUnderline << m_nWeight << m_strFaceName;
        return;
    }
    ar >> m_nCharSet >> m_nClipPrecision >> m_nEscapement >> m_nHeight >> m_bItalic >>
        m_nOrientation >> m_nOutPrecision >> m_nPitchAndFamily >> m_nQuality >> m_bStrikeOut >>
        m_bUnderline >> m_nWeight >> m_strFaceName;
}
