#pragma once

#include "map/CoordRect.h"
#include "map/MapModel.h"
#include "map/MapWindowInteraction.h"
#include "platform/RefObject.h"

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeviceItem;
class CMapGroup;
class CMapHost;
class CMapObject;
class QScrollBar;

namespace Platform {
class CArchive;
}

// What the next left click on the canvas creates.
constexpr int INSERT_NONE = 0;
constexpr int INSERT_LINE = 1;
constexpr int INSERT_RECT = 2;
constexpr int INSERT_CIRCLE = 3;
constexpr int INSERT_TEXT = 4;
constexpr int INSERT_ARROW = 6;
constexpr int INSERT_SELECT = 7;
constexpr int INSERT_SELECT_ALL = 8;

constexpr int MAP_SCROLL_LINE = 5;
// A page is the client size plus this much.
constexpr int MAP_SCROLL_PAGE_EXTRA = 5;

// A shape placed by a click starts this far up and left of the click, and this far beyond
// it, so that the click lies on its bottom-right resize handle.
constexpr int MAP_NEW_SHAPE_BEFORE = 50;
constexpr int MAP_NEW_SHAPE_AFTER = 5;
// What objects may draw beyond their rectangles, for leaving out those outside a repaint: frames
// and handles, and the arrow heads (the line width plus this much from the tip).
constexpr int PAINT_MARGIN = 8;
constexpr int ARROW_HEAD_MARGIN = 10;
// Height of the in-place text box when the font cannot be measured.
constexpr int MAP_TEXT_BOX_HEIGHT = 18;

// The window in which one map is drawn and edited: paints its map model and turns mouse,
// wheel and keys into operations on it (selection, insertion, moves and resizes, scrolling,
// zooming). Owns the device-type images and the scroll bars; the map itself belongs to the
// model (owned by the view, or by the canvas when it is made without one). Lives on the
// user-interface thread.
class CMapCanvas : public QWidget
{
    Q_OBJECT

public:
    // A canvas with a map of its own.
    explicit CMapCanvas(QWidget *parent = nullptr);
    // A canvas showing model, which must outlive it.
    explicit CMapCanvas(CMapModel *model, QWidget *parent = nullptr);
    ~CMapCanvas() override;

    CMapModel &Model() const { return *m_pModel; }

    // The model's operations, for the view and the commands.
    void Serialize(Platform::CArchive &ar) { m_pModel->Serialize(ar); }
    void RemoveAllObjects() { m_pModel->RemoveAllObjects(); }
    // Places a new host for the device beside the last placed one (rows wrap at the client
    // width), selected, with the label colour.
    CMapHost *AddHost(CRefPtr<CDeviceItem> device, uint32_t labelColor);
    static CoordRect NextHostPosition(const CoordRect &lastHost, int clientWidth)
    {
        return CMapModel::NextHostPosition(lastHost, clientWidth);
    }
    int32_t NextDeviceId() { return m_pModel->NextDeviceId(); }
    CMapObject *GetSelectedObject() { return m_pModel->GetSelectedObject(); }
    int RemoveObject(CMapObject *object) { return m_pModel->RemoveObject(object); }
    void UndoDelete() { m_pModel->UndoDelete(); }
    bool CanUndo() const { return m_pModel->CanUndo(); }
    CMapObject *GetUndoObject() const { return m_pModel->GetUndoObject(); }
    void SetZoom(int zoom) { m_pModel->SetZoom(zoom); }
    void ZoomIn() { m_pModel->ZoomIn(); }
    void ZoomOut() { m_pModel->ZoomOut(); }
    bool CanZoomIn() const { return m_pModel->CanZoomIn(); }
    bool CanZoomOut() const { return m_pModel->CanZoomOut(); }
    int GetZoom() const { return m_pModel->GetZoom(); }
    void PasteObject(CMapObject *object) { m_pModel->PasteObject(object); }
    CMapHost *FindHostByName(const std::string &name) const
    {
        return m_pModel->FindHostByName(name);
    }
    CDeviceItem *GetDeviceByName(const std::string &name) const
    {
        return m_pModel->GetDeviceByName(name);
    }
    CMapObject *GetObjectAt(int index) const { return m_pModel->GetObjectAt(index); }
    int GetObjectCount() const { return m_pModel->GetObjectCount(); }
    const std::vector<CMapObject *> &Objects() const { return m_pModel->Objects(); }
    CMapHost *GetFirstHost() const { return m_pModel->GetFirstHost(); }
    CDeviceItem *GetNextDevice(int &index) { return m_pModel->GetNextDevice(index); }
    void AppendObject(CMapObject *object) { m_pModel->AppendObject(object); }
    void SetEditMode(int editMode) { m_pModel->SetEditMode(editMode); }
    int GetEditMode() const { return m_pModel->GetEditMode(); }
    uint32_t GetBackgroundColor() const { return m_pModel->GetBackgroundColor(); }
    void SetBackgroundColor(uint32_t color) { m_pModel->SetBackgroundColor(color); }
    int IsModified() const { return m_pModel->IsModified(); }
    void SetModified(int modified) { m_pModel->SetModified(modified); }
    int GetHostCount() const { return m_pModel->GetHostCount(); }
    void SetHostCount(int count) { m_pModel->SetHostCount(count); }
    int32_t GetNextDeviceIdValue() const { return m_pModel->GetNextDeviceIdValue(); }
    void SetNextDeviceId(int32_t id) { m_pModel->SetNextDeviceId(id); }
    CoordRect GetUsedExtent() const { return m_pModel->GetUsedExtent(); }
    void SetUsedExtent(const CoordRect &rect) { m_pModel->SetUsedExtent(rect); }
    CoordRect GetLastHostRect() const { return m_pModel->GetLastHostRect(); }
    int GetScrollPosX() const { return m_pModel->GetScrollPosX(); }
    int GetScrollPosY() const { return m_pModel->GetScrollPosY(); }
    void ResetScroll() { m_pModel->ResetScroll(); }

    int GetInsertMode() const { return m_nInsertMode; }
    void SetInsertMode(int mode) { m_nInsertMode = mode; }
    QScrollBar *HorizontalScrollBar() const { return m_pHScroll; }
    QScrollBar *VerticalScrollBar() const { return m_pVScroll; }

    // The area the map is drawn in: the widget without its scroll bars.
    QRect ClientRect() const;
    // Sizes the widget so that its client area has this size.
    void SetClientSize(QSize size);
    const QFont &CanvasFont() const { return m_font; }

    // Draws the background over clip and the objects in layer order; what paint events do.
    void PaintMap(QPainter *painter, const QRect &clip);

    // The keys the canvas acts on (arrows, Delete, Ctrl+C, Ctrl+V); true when handled. The
    // view forwards its key presses here so the keys work wherever the focus is.
    bool PreTranslateKey(QKeyEvent *event);

signals:
    // The user double-clicked the canvas.
    void DoubleClicked();
    // The selection after a click, a placed host, an arrow-key step or a read map.
    void SelectionChanged(CMapObject *object);
    // A device that a paste brought in, already renamed and with its new identifier.
    void DevicePasted(CDeviceItem *device);
    void CopyRequested();
    void PasteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void Init();
    void OnLeftButtonDown(QPoint point);
    // Creates what the insert mode asks for at point; false when the click is done with.
    bool InsertAt(QPoint point);
    void InsertText(QPoint point);
    void UpdateCursor(QPoint point);
    // The scroll bars follow the model's scroll position.
    void SyncScrollBars();

    bool MayPaintInto(const CMapObject *object, const QRect &clip, int labelHeight) const;

    std::unique_ptr<CMapModel> m_pOwnModel; // only for a canvas made without a model
    CMapModel *m_pModel = nullptr;
    CMapWindowInteraction m_interaction{this};
    int m_nInsertMode = INSERT_NONE;
    QList<QPixmap> m_largeImages;
    QList<QPixmap> m_smallImages;
    // The parts of wheel turns not yet scrolled or zoomed (fine wheels send less than a notch
    // at a time).
    int m_nWheelScroll = 0;
    int m_nWheelZoom = 0;

    QFont m_font;
    std::vector<CMapObject *> m_paintList; // kept between paints to spare the allocation
    QScrollBar *m_pHScroll = nullptr;
    QScrollBar *m_pVScroll = nullptr;
};
