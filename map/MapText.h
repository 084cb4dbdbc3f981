#pragma once

#include "map/MapBoxObject.h"
#include "map/MapFont.h"

#include <memory>
#include <string>

// Text format flags.
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;
constexpr uint32_t DT_BOTTOM = 0x0008;
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_EXPANDTABS = 0x0040;
constexpr uint32_t DT_NOCLIP = 0x0100;
constexpr uint32_t DT_NOPREFIX = 0x0800;

// Qt alignment and text flags for a set of format flags.
int TextFlagsToQt(uint32_t format);

// A text in a rectangle, in its own font.
class CMapText : public CMapBoxObject
{
public:
    CMapText();

    CMapObject *CopyFrom(const CMapObject &other) override;
    void Draw(QPainter *painter) override;
    void Serialize(Platform::CArchive &ar) override;
    int EditProperties(IMapPropertyDialogs *dialogs) override;
    int OnDoubleClick(QPoint point, IMapPropertyDialogs *dialogs) override;

    std::string m_strText;
    std::unique_ptr<CMapFont> m_pFont; // owned; may be null
    int32_t m_nFormat = static_cast<int32_t>(DT_WORDBREAK);
};
