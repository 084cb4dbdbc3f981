#pragma once

#include "map/MapBoxObject.h"

#include <QFont>
#include <QStaticText>

#include <memory>
#include <string>

// How much of its image a host unreachable behind a down parent shows.
constexpr double HOST_UNREACHABLE_OPACITY = 0.35;

// The symbol of one monitored device: a square in the device's status colour with the image
// of its type and its host name below. The label colour is m_crColor.
class CMapHost : public CMapBoxObject
{
public:
    CMapHost();
    ~CMapHost() override;

    CMapObject *CopyFrom(const CMapObject &other) override;
    void SetRect(const CoordRect &rect) override;
    void Draw(QPainter *painter) override;
    int Track(IMapInteraction *window, QPoint point) override;
    void Serialize(Platform::CArchive &ar) override;
    int EditProperties(IMapPropertyDialogs *dialogs) override;
    int OnDoubleClick(QPoint point, IMapPropertyDialogs *dialogs) override;
    void ScaleRect(const CoordRect &from, const CoordRect &to) override;

    // Holds this device (null allowed) instead of the one held before.
    void SetDevice(CRefPtr<CDeviceItem> device);
    // Side of the square at the current zoom divisor.
    int32_t SquareSide() const { return MAP_HOST_SIZE / m_nZoom; }
    // The rectangle the label takes below the square, for a text width.
    CoordRect LabelRect(int textWidth, int textHeight) const;

private:
    void ForceSquare();

    // The laid-out label of the last paint; made at the first, so that a loaded map holds no
    // font or text layout for a host that has never been drawn.
    struct LabelCache
    {
        bool bValid = false;
        std::string strName;
        QFont font;
        int nDpi = 0;
        int nWidth = 0;
        int nHeight = 0;
        QStaticText text;
    };
    std::unique_ptr<LabelCache> m_pLabel;
};
