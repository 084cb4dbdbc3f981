#pragma once

#include "app/LogText.h"
#include "platform/Prompts.h"

#include <QDockWidget>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDeviceItem;
class CEventList;
class CGraphPanel;
class CHistoryDatabase;
class CStatusList;
class QAbstractButton;
class QMainWindow;
class QMenu;
class QRubberBand;
class QTabBar;
class QToolButton;
class QTreeWidget;

// The log window at the bottom of the main frame: the coloured log text that every open map
// writes to, and for the device selected in the active map its present state, its events and
// its recorded measurements. Keeps its height, splitter and colours in the settings. Lives on
// the user-interface thread.
class CLogBar : public QDockWidget
{
    Q_OBJECT
public:
    // Button ids, right to left as laid out.
    enum ButtonId : int {
        IDC_LOG_PRINT = 1140,
        IDC_LOG_CLEAR = 1139,
        IDC_LOG_COPY = 1141,
        IDC_LOG_SAVE = 1142,
        IDC_GRAPH_SETTINGS = 1136,
        IDC_TABLE_MODE = 1135,
    };
    // Laid out from the right edge in this order.
    static constexpr int BUTTON_COUNT = 6;
    static constexpr int BUTTON_IDS[BUTTON_COUNT] = {IDC_LOG_PRINT,      IDC_LOG_CLEAR,
                                                     IDC_LOG_COPY,       IDC_LOG_SAVE,
                                                     IDC_GRAPH_SETTINGS, IDC_TABLE_MODE};
    enum Tab : int { TAB_STATUS = 0, TAB_HISTORY = 1, TAB_STATISTICS = 2, TAB_HELP = 3 };

    // The log keeps this many lines; the oldest goes first.
    static constexpr int LOG_MAX_LINES = 1000;
    static constexpr int MIN_DOCKED_HEIGHT = 20;
    static constexpr int MAX_DOCKED_HEIGHT = 400;
    static constexpr int DEFAULT_DOCKED_HEIGHT = 100;
    // The splitter stays at least this far from either side of the bar.
    static constexpr int SPLIT_MARGIN = 150;
    static constexpr int DEFAULT_SPLIT_POSITION = 400;
    static constexpr int DEFAULT_GRAPH_SPLITTER = 180;
    static constexpr int BUTTON_SIZE = 20;
    static constexpr int TAB_WIDTH = 70;
    static constexpr int TAB_BAR_WIDTH = 303;
    // Sizing strip along the top edge, and how near the splitter a press grabs it.
    static constexpr int SIZING_STRIP = 5;
    // Pixels above the bar (the frame's separator) that belong to its top edge.
    static constexpr int TOP_EDGE_GRAB = 6;
    static constexpr int SPLIT_GRAB = 2;
    // The height band is drawn only while the mouse is less than this far above the bar.
    static constexpr int HEIGHT_BAND_REACH = 100;
    static constexpr int HELP_TOPIC_TAB = 5;

    // Line colours (0x00BBGGRR) the map views use.
    static constexpr uint32_t COLOR_CHECKING = 0xFF0000; // blue
    static constexpr uint32_t COLOR_FAILURE = 0x0000FF;  // red
    static constexpr uint32_t COLOR_NOTICE = 0x00FF00;   // green
    // A notification line is red when it speaks of a limit crossed or a device down.
    static uint32_t NotificationColor(const QString &text);

    explicit CLogBar(QMainWindow *frame);
    // Saves "LOGCOLOR", "LOGTEXTCOLOR" and "LOGPOS".
    ~CLogBar() override;

    // Reads "LOGPOS": the graph panel's splitter and the docked height.
    void ReadLogPos();
    void SaveSettings() const;

    // The device selected in the active map; Reset shows none. Shown again (the same device
    // on the same database, after a poll), the status list follows at once and the history
    // views read only what was written since, once the poll's report has returned.
    void ShowDevice(CHistoryDatabase *database, const CDeviceItem *device);
    void Reset();
    int GetDeviceId() const { return m_nDeviceId; }

    // Text must bring its own line break. Colour is 0x00BBGGRR. The lines of one turn of the
    // event loop are written together (see CLogText).
    void AppendLine(const QString &text, uint32_t crColor);

    void SetBackColor(uint32_t crColor);
    void SetTextColor(uint32_t crColor);
    uint32_t GetBackColor() const { return m_crBackColor; }
    uint32_t GetTextColor() const { return m_crTextColor; }

    // Log text commands.
    void SelectAllLog();
    void CopyLog();
    void ClearLog();
    void SaveLogAs();
    void PrintLog();
    // Writes the log text as RTF when the file's extension is "rtf" in any case, otherwise as
    // plain text. 1 on success; 0 when the file cannot be written (nothing is reported here).
    int SaveLogText(const QString &path) const;
    // The log text as a file of RTF: a colour table and one paragraph per line.
    QByteArray LogTextAsRtf() const;
    QByteArray LogTextAsPlainText() const;

    // Lines as the log text counts them: an empty text is one line, and a text that ends with
    // a line break has an empty last line.
    int GetLineCount() const;
    int HasSelection() const;

    // The bar's buttons, also reached through the frame's commands.
    void OnButton(int nId);
    bool IsButtonEnabled(int nId) const;
    QAbstractButton *GetButton(int nId) const;

    // The context menu of the log text, enabled as the log text is now; the caller owns it.
    QMenu *CreateLogContextMenu(QWidget *parent);

    // Help, the messages and the colour dialog of the bar and its lists; null: the dialogs
    // without help. Not owned.
    void SetPrompts(IPrompts *prompts);

    int GetDockedHeight() const { return m_nDockedHeight; }
    // Clamped to 20..400; the frame lays out its bars again.
    void SetDockedHeight(int nHeight);
    int GetSplitPosition() const { return m_nSplitPosition; }
    // x in bar client pixels, kept 150 pixels from either side.
    void SetSplitPosition(int x);
    int GetGraphSplitter() const;
    int GetCurrentTab() const { return m_nCurrentTab; }
    int GetTableMode() const { return m_bTableMode; }

    QWidget *GetClient() const { return m_pClient; }
    // The log text with every line appended so far written.
    CLogText *GetLogText() const;
    QTabBar *GetTabBar() const { return m_pTabBar; }
    CStatusList *GetStatusList() const { return m_pStatusList; }
    CEventList *GetEventList() const { return m_pEventList; }
    CGraphPanel *GetGraphPanel() const { return m_pGraphPanel; }
    // Tests: whether a refresh of the history views is waiting for the event loop.
    int IsRefreshPending() const { return m_pPendingDevice != nullptr; }
    // 16 by 16 state pictures of the status list: missed, up, warning, unknown.
    const std::vector<QIcon> &GetStateImages() const { return m_arrStateImages; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void BuildStateImages();
    void Layout();
    void OnTabChanged(int nIndex);
    void UpdateButtons();
    void UpdateTableModeIcon();
    void RefreshHistoryViews();
    void ShowLogContextMenu(const QPoint &globalPos);
    void ReportFileError(const QString &path);
    bool OnClientMouse(QEvent *event);
    void DrawHeightBand(const QPoint &globalPos);
    void DrawSplitBand(const QPoint &globalPos);
    void HideBand();
    bool InSizingStrip(const QPoint &pos) const;
    // The top edge as the user sees it (above the client's strip), docked only.
    bool OnTopEdge(const QPoint &globalPos) const;
    // Height drags that start on the frame's separator or the bar's margin.
    bool OnEdgeMouse(QWidget *watched, QEvent *event);
    bool NearSplitter(const QPoint &pos) const;

    QMainWindow *m_pFrame = nullptr;
    QWidget *m_pEdgeCursor = nullptr; // the widget showing the edge's sizing cursor
    QWidget *m_pClient = nullptr;
    CLogText *m_pLogText = nullptr;
    QToolButton *m_pButtons[BUTTON_COUNT] = {};
    CEventList *m_pEventList = nullptr;
    CStatusList *m_pStatusList = nullptr;
    CGraphPanel *m_pGraphPanel = nullptr;
    // The device shown again while monitoring, kept until the history views have read the
    // rows its poll wrote.
    std::unique_ptr<CDeviceItem> m_pPendingDevice;
    QTabBar *m_pTabBar = nullptr;
    QSize m_sizeDocked;
    QSize m_sizeFloating;
    QPoint m_ptWindowPos;
    int m_bFloating = 0;
    int m_nDeviceId = -1;
    CHistoryDatabase *m_pDatabase = nullptr;
    int m_nCurrentTab = TAB_STATUS;
    std::vector<QIcon> m_arrStateImages;
    int m_bHeightDrag = 0;
    int m_bSplitDrag = 0;
    QPoint m_ptDragStart;
    QPoint m_ptLastTrack{-1, -1};
    int m_nSplitPosition = DEFAULT_SPLIT_POSITION;
    int m_bInitialised = 0;
    uint32_t m_crBackColor = 0xFFFFFF;
    uint32_t m_crTextColor = 0x000000;
    int m_nButtonSize = BUTTON_SIZE;
    int m_nDockedHeight = DEFAULT_DOCKED_HEIGHT;
    int m_nGraphSplitter = DEFAULT_GRAPH_SPLITTER;
    int m_bTableMode = 0;
    // The tracking band; drawn over the frame, shown only during a drag.
    QPointer<QRubberBand> m_pBand;
    IPrompts *m_pPrompts = nullptr;
};
