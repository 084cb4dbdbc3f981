#pragma once

#include "history/GraphLoader.h"
#include "history/GraphSeries.h"
#include "platform/Clock.h"
#include "platform/Prompts.h"

#include <QWidget>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class CDeviceItem;
class CHistoryDatabase;
class CSampleTableModel;
class QMenu;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

// The Statistics tab: on the left the shown device's history items (the echo time, each
// service's state, each SNMP object), on the right the selected item's samples as a graph
// with a line of statistics, or in table mode as a table of samples. The samples live in
// plain arrays (CGraphSeries); the table is a view over them and the graph draws one column
// of points per pixel, so a year of samples loads and paints at once. User-interface thread.
class CGraphPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DEFAULT_AXIS_WIDTH = 70;
    static constexpr int DEFAULT_BOTTOM_MARGIN = 15;
    static constexpr int DEFAULT_MARGIN = 2;
    static constexpr int DEFAULT_LABEL_HEIGHT = 20;
    static constexpr int DEFAULT_SPLITTER = 250;
    // The splitter stays this far from either side.
    static constexpr int SPLITTER_LIMIT = 150;
    static constexpr int TITLE_FONT_PIXELS = 12;
    static constexpr std::time_t DEFAULT_SPAN = 30 * 86400;

    // clock: where the panel's "now" comes from (the tail of a series, the first range); null:
    // the system's. Not owned.
    explicit CGraphPanel(QWidget *parent = nullptr, const Platform::IClock *clock = nullptr);
    ~CGraphPanel() override;

    // Remembers the database and the device when given; with a database fills the item
    // list for the device and loads its first item.
    void SetDevice(CHistoryDatabase *database, const CDeviceItem *device);
    // The shown device was polled: the item list follows its services and objects, and the
    // selected item takes the rows written since it was loaded. Reads nothing else.
    void Refresh(const CDeviceItem *device);
    // Empties both lists and forgets the database.
    void Clear();

    void SetTableMode(int bTableMode);
    int GetTableMode() const { return m_bTableMode; }
    void SetBackColor(uint32_t crColor);
    void SetTextColor(uint32_t crColor);
    uint32_t GetBackColor() const { return m_crBackColor; }
    uint32_t GetTextColor() const { return m_crTextColor; }
    // Before the panel is laid out, from the log bar's setting; later by a drag.
    void SetSplitterPosition(int x);
    int GetSplitterPosition() const { return m_nSplitter; }

    int HasRows() const;
    int CanDelete() const;
    void PrintTable() const;
    void SaveTable();
    void CopyTable() const;
    void SelectAllSamples();
    // Deletes each selected sample's row from the database, then the sample; a sample whose
    // statement failed stays.
    void DeleteSamples();
    // The Graph Setting dialog for the selected item; after OK saves and reloads it.
    void OpenSettings();
    // Loads the selected item from the database.
    void LoadItem();

    // Paints the graph into the panel's graph area; tests and the benchmark paint into
    // their own picture.
    void PaintGraph(QPainter &painter) const;
    // The plot inside the graph area, as the last paint laid it out.
    QRect GetPlotRect() const;

    QMenu *CreateContextMenu(QWidget *parent);

    // Help and the colour dialog of the panel and its settings; null: the dialogs without
    // help. Not owned.
    void SetPrompts(IPrompts *prompts) { m_pPrompts = prompts; }
    // Tests: runs the Graph Setting dialog instead of exec (returns its result).
    using SettingsRunner = std::function<int(class CGraphSettingDlg &dialog)>;
    void SetSettingsRunner(SettingsRunner runner) { m_fnRunSettings = std::move(runner); }

    // Tests: draws every segment and dot instead of one column of points per pixel.
    void SetDecimation(bool decimate) { m_bDecimate = decimate; }

    QTreeWidget *GetItemList() const { return m_pItemList; }
    QTableView *GetSampleTable() const { return m_pSampleTable; }
    CSampleTableModel *GetSampleModel() const { return m_pModel; }
    const CGraphStatistics &GetStatistics() const { return m_statistics; }
    const CGraphRange &GetRange() const { return m_range; }
    const CGraphSeries *GetSeries() const;
    const CGraphItem *GetCurrentItem() const;
    CHistoryDatabase *GetDatabase() const { return m_pDatabase; }
    int GetDeviceId() const { return m_nDeviceId; }

signals:
    void BackColorChosen(uint32_t crColor);
    void TextColorChosen(uint32_t crColor);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void LayOut();
    void FillItemList(const CDeviceItem *device);
    static std::vector<CGraphItem> ItemsOf(const CDeviceItem *device);
    void FinishLoad();
    void UpdateRangeText();
    void FitItemColumns();
    void ApplyColors();
    void OnSampleHeaderClicked(int column);
    QRect GraphArea() const;
    bool NearSplitter(int x) const;

    QTableView *m_pSampleTable = nullptr;
    QTreeWidget *m_pItemList = nullptr;
    CSampleTableModel *m_pModel = nullptr;
    CGraphStatistics m_statistics;
    mutable int m_nAxisWidth = DEFAULT_AXIS_WIDTH;
    int m_nBottomMargin = DEFAULT_BOTTOM_MARGIN;
    int m_nMargin = DEFAULT_MARGIN;
    mutable int m_nPlotLeft = 0;
    mutable int m_nPlotTop = 0;
    mutable int m_nLabelHeight = DEFAULT_LABEL_HEIGHT;
    int m_nSplitter = DEFAULT_SPLITTER;
    int m_bLaidOut = 0;
    int m_bTableMode = 0;
    int m_bDragging = 0;
    int m_nDragLineX = -1;
    int m_nDragLineY = -1;
    CGraphRange m_range;
    int m_nSortColumn = -1;
    int m_bSortDescending = 1;
    uint32_t m_crBackColor = 0xFFFFFF;
    uint32_t m_crTextColor = 0x000000;
    CHistoryDatabase *m_pDatabase = nullptr;
    int m_nDeviceId = 0;

    // The items as listed, and the selected one's samples with the state to add more.
    std::vector<CGraphItem> m_items;
    std::unique_ptr<CGraphSeriesBuilder> m_pBuilder;
    // The echo time band item's fastest and slowest echo per check.
    std::vector<CGraphLoader::CEchoBandPoint> m_band;
    int m_nLoadedItem = -1;
    bool m_bDecimate = true;
    IPrompts *m_pPrompts = nullptr;
    const Platform::IClock &m_clock;
    SettingsRunner m_fnRunSettings;
};
