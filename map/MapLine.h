#pragma once

#include "map/MapObject.h"

struct CLineDialogData;

// A straight line between two points; thickness is drawn as shifted one-pixel strokes.
class CMapLine : public CMapObject
{
public:
    CMapLine();

    CMapObject *CopyFrom(const CMapObject &other) override;
    void SetRect(const CoordRect &rect) override;
    CoordRect GetRect() const override;
    int SetCursor(IMapInteraction *window, QPoint point) override;
    void Draw(QPainter *painter) override;
    int Track(IMapInteraction *window, QPoint point) override;
    void Serialize(Platform::CArchive &ar) override;
    int HitTest(QPoint point) override;
    int EditProperties(IMapPropertyDialogs *dialogs) override;
    int OnDoubleClick(QPoint point, IMapPropertyDialogs *dialogs) override;
    void ScaleRect(const CoordRect &from, const CoordRect &to) override;
    void DragHandle(QPainter *painter, int x, int y, int handle) override;

    // Distance of point from the line through the end points, as the hit test measures it.
    int DistanceTo(QPoint point) const;
    // Number of one-pixel strokes at the current zoom, and the vertical shift of stroke i.
    int StrokeCount() const;
    static int StrokeShift(int count, int i) { return (count - 2 * i) / 2; }

    int32_t m_nStyle = PS_SOLID;
    int32_t m_nWidth = 1;
    QPoint m_ptStart{50, 50};
    QPoint m_ptEnd{100, 100};
    QPoint m_ptLastDrag;
    int32_t m_nDragHandle = -1; // -1 none, 0 start, 2 end, 8 the whole line

protected:
    // Shows the line dialog with the line's width, colour and style and takes them back on OK.
    int RunLineDialog(IMapPropertyDialogs *dialogs, CLineDialogData &data);
    explicit CMapLine(int32_t type);
    // Strokes between two points with the line's pen; the selection squares when selected.
    void DrawShaft(QPainter *painter, QPoint from, QPoint to) const;
    void DrawHandles(QPainter *painter) const;
    // The line as it is drawn now (arrows add their heads).
    virtual void DrawLine(QPainter *painter);
};
