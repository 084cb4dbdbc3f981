/*
 * Builds and runs the dockable log window: a list or graph beside the log text, with tabs and
 * buttons along the bottom. CreateControls makes the child widgets and wires their signals; after
 * that the current tab decides which views show and whether a button acts on the log text or the
 * sample table. Devices arrive through ShowDevice, log lines through AppendLine, which may leave
 * them buffered, so code that counts or exports lines flushes first. Mouse events reach the bar
 * through eventFilter, which drives dragging of the docked height and the split. The destructor
 * saves colours, height and graph splitter.
 */
#include "app/LogBar.h"

#include "app/LogText.h"
#include "app/WindowPlacement.h"
#include "historyviews/EventList.h"
#include "historyviews/GraphPanel.h"
#include "historyviews/StatusList.h"
#include "monitor/DeviceItem.h"
#include "platform/PrintAction.h"
#include "platform/Settings.h"
#include "prompts/DialogPrompts.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

// The pictures live in the app library; a static library needs its resources registered.
static void InitIcons()
{
    // The macro must be used outside any namespace, so this function stands at global scope.
    Q_INIT_RESOURCE(icons);
}

using Platform::CSettings;

namespace {

// The tabs are all of one width, except that a text the desktop's font makes wider than that
// widens its own tab rather than being cut.
class CLogTabBar : public QTabBar
{
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override
    {
        const QSize hint = QTabBar::tabSizeHint(index);
        return QSize(std::max(int(CLogBar::TAB_WIDTH), hint.width()), hint.height());
    }
};

// The bar's gripper on its left: drag it to float the bar, double-click to dock it again.
// Mouse events are left to the dock widget, which does the moving.
class CLogBarGrip : public QWidget
{
public:
    using QWidget::QWidget;
    // The constructor asks for a vertical title bar, so the width of 8 is what counts; the dock
    // widget stretches the grip along the bar's height.
    QSize sizeHint() const override { return QSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 3, -1, -3);
        // The state describes the toolbar and not the handle: a horizontal toolbar has an upright
        // grip, which is what this strip on the left needs.
        option.state |= QStyle::State_Horizontal;
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter, this);
    }
    void mousePressEvent(QMouseEvent *event) override { event->ignore(); }
    void mouseMoveEvent(QMouseEvent *event) override { event->ignore(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->ignore(); }
};

// RTF text of one run: braces and backslashes escaped, the upper half of Latin-1 as \'hh,
// everything beyond it as \uN with '?' for readers without Unicode.
void AppendRtfText(QByteArray &out, const QString &text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            // The space ends the control word and is swallowed by the reader; without it, letters
            // that follow would be read as part of the word.
            out += "\\tab ";
        } else if (u < 0x20) {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else if (u >= 0xA0 && u <= 0xFF) {
            out += "\\'" + QByteArray::number(uint(u), 16).rightJustified(2, '0');
        } else {
            out += "\\u" + QByteArray::number(int(int16_t(u))) + '?';
        }
    }
}

} // namespace

// Picks the colour by a case-sensitive search in the message text: "Host is down" gives
// COLOR_FAILURE, "Host is up" gives COLOR_NOTICE. Rewording the notifications therefore changes
// their colour.
uint32_t CLogBar::NotificationColor(const QString &text)
{
    return text.contains(QLatin1String("greater than")) || text.contains(QLatin1String("down"))
               ? COLOR_FAILURE
               : COLOR_NOTICE;
}

CLogBar::CLogBar(QMainWindow *frame)
    : QDockWidget(frame)
    , m_pFrame(frame)
{
    // Has to come before CreateControls, which loads its pictures from these resources.
    InitIcons();
    setObjectName(QStringLiteral("LogBar"));
    setWindowTitle(QStringLiteral("Log Manager"));
    setAllowedAreas(Qt::BottomDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                QDockWidget::DockWidgetVerticalTitleBar);
    setTitleBarWidget(new CLogBarGrip(this));
    CreateControls();
    m_sizeDocked = QSize(width(), m_nDockedHeight);
    m_sizeFloating = m_sizeDocked;
    // A fixed height keeps the main window's own separator from resizing the docked bar. The
    // height changes through SetDockedHeight instead, which the mouse handlers call at the end of
    // a drag.
    setFixedHeight(m_nDockedHeight);
    installEventFilter(this);
    if (m_pFrame) {
        m_pFrame->installEventFilter(this);
        // The separator is the frame's: hovering it must reach the filter.
        m_pFrame->setMouseTracking(true);
    }
    // A floating bar may be sized freely, so the fixed height is lifted. On docking again the
    // stored height returns, including one set by SetDockedHeight while the bar was floating.
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        m_bFloating = floating;
        if (floating) {
            setMinimumHeight(MIN_DOCKED_HEIGHT);
            setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            setFixedHeight(m_nDockedHeight);
        }
    });
}

CLogBar::~CLogBar()
{
    // Must run while the graph panel still exists, because the splitter position is read from it.
    SaveSettings();
    // The children go after this body has run; none of their signals or events may reach a
    // bar that is half gone.
    m_bInitialised = 0;
    m_pClient->removeEventFilter(this);
    m_pLogText->removeEventFilter(this);
    m_pLogText->viewport()->removeEventFilter(this);
    disconnect(m_pLogText->document(), nullptr, this, nullptr);
    disconnect(m_pLogText, nullptr, this, nullptr);
    disconnect(m_pTabBar, nullptr, this, nullptr);
    for (QToolButton *button : m_pButtons)
        disconnect(button, nullptr, this, nullptr);
    disconnect(m_pEventList, nullptr, this, nullptr);
    disconnect(m_pStatusList, nullptr, this, nullptr);
    disconnect(m_pGraphPanel, nullptr, this, nullptr);
    // The table's model and its selection model are objects of their own with their own
    // connections, so disconnecting the panel does not cover them.
    disconnect(m_pGraphPanel->GetSampleTable()->model(), nullptr, this, nullptr);
    disconnect(m_pGraphPanel->GetSampleTable()->selectionModel(), nullptr, this, nullptr);
    // Takes the log text, lists, graph panel, tabs and buttons with it, as they are children of
    // the client. Doing it here means they go while the bar's own members still exist.
    delete m_pClient;
}

void CLogBar::CreateControls()
{
    m_pClient = new QWidget(this);
    m_pClient->setObjectName(QStringLiteral("LogBarClient"));
    // Without tracking, Qt reports moves just while a button is held, and the cursor would not
    // change over the sizing strip or the splitter.
    m_pClient->setMouseTracking(true);
    // From here on the filter can be called while the other controls are still unset, which is why
    // Layout tests m_bInitialised and eventFilter tests m_pLogText.
    m_pClient->installEventFilter(this);
    setWidget(m_pClient);

    m_pLogText = new CLogText(LOG_MAX_LINES, m_pClient);
    m_pLogText->setObjectName(QStringLiteral("LogText"));
    m_pLogText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long lines wrap at the window edge; the line limit counts the lines as written.
    m_pLogText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pLogText->installEventFilter(this);
    m_pLogText->viewport()->installEventFilter(this);
    // The line count and the selection decide which buttons are enabled, so a change of either one
    // refreshes them.
    connect(m_pLogText->document(), &QTextDocument::contentsChanged, this, &CLogBar::UpdateButtons);
    connect(m_pLogText, &QPlainTextEdit::selectionChanged, this, &CLogBar::UpdateButtons);

    struct ButtonDef
    {
        int id;
        const char *icon;
        const char *theme;
        const char *tip;
    };
    // The entries must stand in the order of BUTTON_IDS, since GetButton and UpdateButtons pair
    // the two arrays by index. The static_assert checks the count at compile time; Q_ASSERT checks
    // the order in debug builds.
    static const ButtonDef buttons[] = {
        {IDC_LOG_PRINT, ":/icons/print.svg", "document-print", "Print"},
        {IDC_LOG_CLEAR, ":/icons/clear.svg", "edit-clear", "Clear"},
        {IDC_LOG_COPY, ":/icons/copy.svg", "edit-copy", "Copy"},
        {IDC_LOG_SAVE, ":/icons/save.svg", "document-save-as", "Save as"},
        {IDC_GRAPH_SETTINGS, ":/icons/graphsettings.svg", nullptr, "Graph Setting"},
        {IDC_TABLE_MODE, ":/icons/table.svg", nullptr, "Table"},
    };
    static_assert(std::size(buttons) == BUTTON_COUNT);
    for (int i = 0; i < BUTTON_COUNT; ++i) {
        Q_ASSERT(buttons[i].id == BUTTON_IDS[i]);
        auto *button = new QToolButton(m_pClient);
        button->setObjectName(QStringLiteral("LogButton%1").arg(buttons[i].id));
        const QIcon own(QString::fromLatin1(buttons[i].icon));
        // The desktop theme's icon is preferred and the built-in picture is the fallback. Entries
        // without a theme name use the built-in picture directly.
        button->setIcon(buttons[i].theme ? QIcon::fromTheme(QLatin1String(buttons[i].theme), own)
                                         : own);
        button->setIconSize(QSize(16, 16));
        button->setToolTip(QString::fromLatin1(buttons[i].tip));
        button->setAutoRaise(true);
        // A copy for the lambda to capture by value, as the loop variable is gone by the time of a
        // click.
        const int id = buttons[i].id;
        connect(button, &QToolButton::clicked, this, [this, id] { OnButton(id); });
        m_pButtons[i] = button;
    }

    m_pEventList = new CEventList(m_pClient);
    m_pStatusList = new CStatusList(m_pClient);
    // A colour chosen in one list goes to the bar, which applies it to the other views as well.
    // That keeps the views alike and lets SaveSettings store a single value. The graph panel is
    // wired the same way below.
    for (CHistoryList *list :
         {static_cast<CHistoryList *>(m_pEventList), static_cast<CHistoryList *>(m_pStatusList)}) {
        connect(list, &CHistoryList::BackColorChosen, this, &CLogBar::SetBackColor);
        connect(list, &CHistoryList::TextColorChosen, this, &CLogBar::SetTextColor);
        connect(list, &QTreeWidget::itemSelectionChanged, this, &CLogBar::UpdateButtons);
    }

    m_pTabBar = new CLogTabBar(m_pClient);
    m_pTabBar->setObjectName(QStringLiteral("LogTabs"));
    m_pTabBar->setShape(QTabBar::RoundedSouth);
    m_pTabBar->setDrawBase(false);
    m_pTabBar->setExpanding(false);
    m_pTabBar->setElideMode(Qt::ElideNone);

    m_bInitialised = 1;
    BuildStateImages();
    // The order of these calls gives the tab indexes, which must agree with the TAB_ constants
    // that OnTabChanged and IsButtonEnabled compare with.
    m_pTabBar->addTab(QStringLiteral("Current Status"));
    m_pTabBar->addTab(QStringLiteral("History"));
    m_pTabBar->addTab(QStringLiteral("Statistics"));
    m_pTabBar->addTab(QStringLiteral("Help..."));
    m_pTabBar->setCurrentIndex(TAB_STATUS);
    m_nCurrentTab = TAB_STATUS;
    // Connected after the tabs are in: adding the first tab to an empty QTabBar already emits
    // currentChanged, and OnTabChanged uses the graph panel, which is not made until the next
    // step.
    connect(m_pTabBar, &QTabBar::currentChanged, this, &CLogBar::OnTabChanged);

    m_pGraphPanel = new CGraphPanel(m_pClient);
    m_pGraphPanel->SetSplitterPosition(m_nGraphSplitter);
    m_pGraphPanel->hide();
    connect(m_pGraphPanel, &CGraphPanel::BackColorChosen, this, &CLogBar::SetBackColor);
    connect(m_pGraphPanel, &CGraphPanel::TextColorChosen, this, &CLogBar::SetTextColor);
    // The buttons on the Statistics tab follow the sample table's rows and selection.
    QAbstractItemModel *samples = m_pGraphPanel->GetSampleTable()->model();
    connect(samples, &QAbstractItemModel::modelReset, this, &CLogBar::UpdateButtons);
    connect(samples, &QAbstractItemModel::rowsInserted, this, &CLogBar::UpdateButtons);
    connect(m_pGraphPanel->GetSampleTable()->selectionModel(),
            &QItemSelectionModel::selectionChanged, this, &CLogBar::UpdateButtons);

    // BuildStateImages must have filled the array before this.
    m_pStatusList->SetStateImages(m_arrStateImages);

    m_pStatusList->show();
    m_pEventList->hide();

    // Stored colours are applied after the lists, the log text and the graph panel exist, because
    // the setters write to them. Without a stored value the views keep the colours they were made
    // with.
    int found = 0;
    const uint32_t back = CSettings::GetSetting(CSettings::LOGCOLOR, &found);
    if (found)
        SetBackColor(back);
    const uint32_t text = CSettings::GetSetting(CSettings::LOGTEXTCOLOR, &found);
    if (found)
        SetTextColor(text);

    // These two belong to the Statistics tab, and the bar starts on Current Status; OnTabChanged
    // shows and hides them from then on.
    GetButton(IDC_GRAPH_SETTINGS)->hide();
    GetButton(IDC_TABLE_MODE)->hide();
    UpdateButtons();
}

void CLogBar::BuildStateImages()
{
    for (const char *name : {":/icons/state_missed.svg", ":/icons/state_up.svg",
                             ":/icons/state_warning.svg", ":/icons/state_unknown.svg"}) {
        QIcon icon;
        // Each picture is rendered once at 16 by 16. An icon holding just a pixmap is not enlarged
        // beyond that size by QIcon.
        icon.addPixmap(QIcon(QString::fromLatin1(name)).pixmap(16, 16));
        m_arrStateImages.push_back(icon);
    }
}

// Restores what SaveSettings packed: the graph splitter in the high 16 bits and the docked height
// in the low 16. A value of 19660950, which is 300 * 65536 + 150, gives splitter 300 and height
// 150, the latter then clamped by SetDockedHeight. The constructor does not call this, and the
// destructor writes LOGPOS in either case, so a stored position has to be read before the bar
// goes.
void CLogBar::ReadLogPos()
{
    int found = 0;
    const uint32_t value = CSettings::GetSetting(CSettings::LOGPOS, &found);
    if (!found)
        return;
    m_nGraphSplitter = HighHalf(value);
    m_pGraphPanel->SetSplitterPosition(m_nGraphSplitter);
    SetDockedHeight(LowHalf(value));
}

void CLogBar::SaveSettings() const
{
    CSettings::SetSetting(CSettings::LOGCOLOR, m_crBackColor);
    CSettings::SetSetting(CSettings::LOGTEXTCOLOR, m_crTextColor);
    CSettings::SetSetting(CSettings::LOGPOS, PackHalves(m_nDockedHeight, GetGraphSplitter()));
}

int CLogBar::GetGraphSplitter() const
{
    return m_pGraphPanel ? m_pGraphPanel->GetSplitterPosition() : m_nGraphSplitter;
}

// Shows a device in the status list at once. The history list and graph are loaded in full when
// the device or database changes, but for a poll of the device already shown they are merely
// refreshed, later, from the event loop. A null device changes nothing; a null database never
// takes the deferred path and empties the event list.
void CLogBar::ShowDevice(CHistoryDatabase *database, const CDeviceItem *device)
{
    if (!device)
        return;
    m_pStatusList->ShowDevice(device);
    if (database && database == m_pDatabase && device->m_nDeviceId == m_nDeviceId &&
        m_pEventList->GetDatabase() == database) {
        // A poll of the shown device: its report waits for us, so the reading waits for it.
        const bool queued = m_pPendingDevice != nullptr;
        // The reading is kept as a copy, because the caller's object may have changed or gone when
        // the timer fires. Several polls before that replace the copy and share one timer: three
        // calls in a row lead to one refresh with the third reading.
        m_pPendingDevice = std::make_unique<CDeviceItem>(*device);
        if (!queued)
            QTimer::singleShot(0, this, &CLogBar::RefreshHistoryViews);
        return;
    }
    // The full load below makes a waiting reading obsolete. Its timer still fires, but
    // RefreshHistoryViews then finds no device and returns.
    m_pPendingDevice.reset();
    m_pDatabase = database;
    m_nDeviceId = device->m_nDeviceId;
    if (database) {
        m_pEventList->SetDevice(database, device);
    } else {
        m_pEventList->Clear();
    }
    m_pGraphPanel->SetDevice(database, device);
    UpdateButtons();
}

void CLogBar::RefreshHistoryViews()
{
    // Moving the copy out empties the member, so the next poll sees nothing queued and starts a
    // new timer.
    const std::unique_ptr<CDeviceItem> device = std::move(m_pPendingDevice);
    // The device may have been switched or the bar reset between the poll and this call; the
    // reading is then dropped.
    if (!device || device->m_nDeviceId != m_nDeviceId || !m_pDatabase)
        return;
    m_pEventList->Refresh();
    m_pGraphPanel->Refresh(device.get());
    UpdateButtons();
}

void CLogBar::Reset()
{
    // A refresh already queued finds nothing to do after this.
    m_pPendingDevice.reset();
    m_pStatusList->clear();
    m_pEventList->Clear();
    m_pGraphPanel->Clear();
    // With no database remembered, the next ShowDevice fails the test for a repeated poll and
    // loads the views in full, even for the same device.
    m_pDatabase = nullptr;
    m_nDeviceId = -1;
    UpdateButtons();
}

void CLogBar::AppendLine(const QString &text, uint32_t crColor)
{
    m_pLogText->AppendLine(text, crColor);
    // Until the text has two lines the line commands are off; the first lines go in at once so
    // that the buttons and the menu follow.
    if (m_pLogText->document()->blockCount() < 2)
        m_pLogText->Flush();
}

// Lines still buffered go in first, so the caller sees the complete text. Flush works on the
// document, which is why it can be called from const methods.
CLogText *CLogBar::GetLogText() const
{
    m_pLogText->Flush();
    return m_pLogText;
}

void CLogBar::SetBackColor(uint32_t crColor)
{
    m_crBackColor = crColor;
    m_pEventList->SetBackColor(crColor);
    m_pStatusList->SetBackColor(crColor);
    m_pGraphPanel->SetBackColor(crColor);
    QPalette palette = m_pLogText->palette();
    // Base is the palette role of a text widget's background. The lists and the graph panel take
    // the colour through setters of their own.
    palette.setColor(QPalette::Base, CLogText::ColorFromRef(crColor));
    m_pLogText->setPalette(palette);
}

// The log text is left out on purpose of its data: each of its lines is added with the colour
// given to AppendLine.
void CLogBar::SetTextColor(uint32_t crColor)
{
    m_crTextColor = crColor;
    m_pEventList->SetTextColor(crColor);
    m_pStatusList->SetTextColor(crColor);
    m_pGraphPanel->SetTextColor(crColor);
}

// Counts text blocks, and a QTextDocument has one block even when empty. An empty log therefore
// returns 1, and the commands that need lines test for at least 2.
int CLogBar::GetLineCount() const
{
    m_pLogText->Flush();
    return m_pLogText->document()->blockCount();
}

int CLogBar::HasSelection() const
{
    return m_pLogText->textCursor().hasSelection() ? 1 : 0;
}

void CLogBar::SelectAllLog()
{
    m_pLogText->Flush();
    m_pLogText->selectAll();
}

void CLogBar::CopyLog()
{
    m_pLogText->copy();
}

void CLogBar::ClearLog()
{
    m_pLogText->ClearText();
}

QByteArray CLogBar::LogTextAsPlainText() const
{
    m_pLogText->Flush();
    return m_pLogText->document()->toPlainText().toUtf8();
}

// Builds the body first and collects the colours on the way, because the colour table in the
// header must list them before the text uses them. Header, table and body are joined at the end.
QByteArray CLogBar::LogTextAsRtf() const
{
    m_pLogText->Flush();
    const QTextDocument *document = m_pLogText->document();
    std::vector<QRgb> colors;
    auto colorIndex = [&colors](const QColor &color) {
        const QRgb rgb = color.rgb();
        auto it = std::find(colors.begin(), colors.end(), rgb);
        if (it == colors.end()) {
            colors.push_back(rgb);
            // Indexes start at 1, as entry 0 of an RTF colour table is the automatic colour. The
            // first colour found gets 1, the next new one 2, and a repeated colour gets its
            // earlier number. The size is used here because push_back may have invalidated the
            // iterator.
            return int(colors.size());
        }
        return int(it - colors.begin()) + 1;
    };

    const QFont font = m_pLogText->font();
    // RTF measures type in half points, so 9.5 points become 19. A font set in pixels reports a
    // point size of -1, and 20 (10 points) is used instead.
    const int halfPoints = font.pointSizeF() > 0 ? qRound(font.pointSizeF() * 2) : 20;
    const QByteArray paragraph = "\\pard\\plain\\f0\\fs" + QByteArray::number(halfPoints) + ' ';

    QByteArray body;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The empty line after the last line break is not a line of its own.
        if (!block.next().isValid() && block.length() <= 1 && block != document->begin())
            break;
        body += paragraph;
        // \plain at the start of the paragraph resets the colour, so the first fragment must write
        // its \cf again. Later fragments of the same line write it just when the colour changes.
        int current = -1;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QBrush brush = fragment.charFormat().foreground();
            const int index =
                colorIndex(brush.style() == Qt::NoBrush ? QColor(Qt::black) : brush.color());
            if (index != current) {
                body += "\\cf" + QByteArray::number(index) + ' ';
                current = index;
            }
            AppendRtfText(body, fragment.text());
        }
        body += "\\par\n";
    }

    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl{\\f0\\fnil ";
    AppendRtfText(rtf, font.family());
    // The empty entry before the first semicolon is entry 0, the automatic colour; it makes the
    // numbers from colorIndex fit.
    rtf += ";}}\n{\\colortbl ;";
    for (const QRgb rgb : colors)
        rtf += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" +
               QByteArray::number(qGreen(rgb)) + "\\blue" + QByteArray::number(qBlue(rgb)) + ';';
    rtf += "}\n";
    rtf += body;
    rtf += "}\n";
    return rtf;
}

// Writes the whole log to path, replacing an existing file, and returns 1 on success or 0 on
// failure. The suffix alone chooses the format, ignoring case: "log.RTF" is written as rich text,
// "log.txt" and names with other suffixes as plain UTF-8.
int CLogBar::SaveLogText(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    const bool rtf =
        QFileInfo(path).suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0;
    const QByteArray content = rtf ? LogTextAsRtf() : LogTextAsPlainText();
    if (file.write(content) != content.size())
        return 0;
    // QFile buffers what it writes, so an error such as a full disk may not show until the flush.
    return file.flush() ? 1 : 0;
}

void CLogBar::ReportFileError(const QString &path)
{
    PromptsOrDialogs(m_pPrompts)
        .ShowMessage(this, QStringLiteral("Veltrax"),
                     QStringLiteral("Cannot create the file %1.").arg(path), MessageKind::Warning);
}

void CLogBar::SaveLogAs()
{
    QFileDialog dialog(this, QStringLiteral("Save As"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(
        {QStringLiteral("Rich Text Files (*.rtf)"), QStringLiteral("Text Files (*.txt)")});
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    // The suffix follows the chosen filter because SaveLogText goes by the suffix. With the text
    // filter, "report" becomes "report.txt" and is saved as plain text; otherwise it becomes
    // "report.rtf".
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter.contains(QLatin1String("*.txt")) ? QStringLiteral("txt")
                                                                        : QStringLiteral("rtf"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    if (!SaveLogText(path))
        ReportFileError(path);
}

void CLogBar::PrintLog()
{
    const std::string folder = Platform::CPrintAction::UserTempDirectory();
    // The .txt suffix makes SaveLogText write plain text for the printing program. The name is
    // fixed, so each print replaces the file of the one before.
    const QString path = QString::fromStdString(folder) + QStringLiteral("log.txt");
    if (folder.empty() || !SaveLogText(path)) {
        ReportFileError(path);
        return;
    }
    if (!Platform::CPrintAction::PrintFile(path.toStdString()))
        PromptsOrDialogs(m_pPrompts)
            .ShowMessage(this, QStringLiteral("Veltrax"),
                         QStringLiteral("The printing program could not be started."),
                         MessageKind::Warning);
}

// The same pointer is handed to the bar and three of its views, so it has to stay valid for as
// long as they may show a message.
void CLogBar::SetPrompts(IPrompts *prompts)
{
    m_pPrompts = prompts;
    m_pGraphPanel->SetPrompts(prompts);
    m_pEventList->SetPrompts(prompts);
    m_pStatusList->SetPrompts(prompts);
}

QAbstractButton *CLogBar::GetButton(int nId) const
{
    for (int i = 0; i < BUTTON_COUNT; ++i)
        if (BUTTON_IDS[i] == nId)
            return m_pButtons[i];
    return nullptr;
}

// Decides from the current tab what a command would act on. On Statistics, print and save need
// rows, while clear and copy both follow CanDelete; on the other tabs print, save and clear need a
// logged line and copy needs selected text. An unknown id counts as disabled.
bool CLogBar::IsButtonEnabled(int nId) const
{
    const bool statistics = m_nCurrentTab == TAB_STATISTICS;
    // The log text's signals are connected before the graph panel is made, so the pointer is
    // tested here and on the next line.
    const bool hasRows = m_pGraphPanel && m_pGraphPanel->HasRows();
    const bool canDelete = m_pGraphPanel && m_pGraphPanel->CanDelete();
    switch (nId) {
    case IDC_LOG_PRINT:
    case IDC_LOG_SAVE:
        return statistics ? hasRows : GetLineCount() >= 2;
    case IDC_LOG_CLEAR:
        return statistics ? canDelete : GetLineCount() >= 2;
    case IDC_LOG_COPY:
        return statistics ? canDelete : HasSelection() != 0;
    case IDC_GRAPH_SETTINGS:
    case IDC_TABLE_MODE:
        return true;
    default:
        return false;
    }
}

void CLogBar::UpdateButtons()
{
    for (int i = 0; i < BUTTON_COUNT; ++i)
        m_pButtons[i]->setEnabled(IsButtonEnabled(BUTTON_IDS[i]));
}

// The button shows the view a click leads to and not the present one: in table mode it offers the
// graph.
void CLogBar::UpdateTableModeIcon()
{
    const QString name =
        m_bTableMode ? QStringLiteral(":/icons/graph.svg") : QStringLiteral(":/icons/table.svg");
    GetButton(IDC_TABLE_MODE)->setIcon(QIcon(name));
    GetButton(IDC_TABLE_MODE)
        ->setToolTip(m_bTableMode ? QStringLiteral("Graph") : QStringLiteral("Table"));
}

void CLogBar::OnButton(int nId)
{
    // Tested afresh at the click, as the button's own state is just as new as the last
    // UpdateButtons.
    if (!IsButtonEnabled(nId))
        return;
    if (m_nCurrentTab == TAB_STATISTICS) {
        switch (nId) {
        case IDC_TABLE_MODE:
            m_bTableMode = !m_bTableMode;
            m_pGraphPanel->SetTableMode(m_bTableMode);
            UpdateTableModeIcon();
            break;
        case IDC_LOG_PRINT:
            m_pGraphPanel->PrintTable();
            break;
        case IDC_LOG_CLEAR:
            m_pGraphPanel->DeleteSamples();
            break;
        case IDC_LOG_COPY:
            m_pGraphPanel->CopyTable();
            break;
        case IDC_LOG_SAVE:
            m_pGraphPanel->SaveTable();
            break;
        case IDC_GRAPH_SETTINGS:
            m_pGraphPanel->OpenSettings();
            break;
        default:
            break;
        }
        // The commands above can change the rows in ways the connected model signals do not
        // report, such as removal. The log commands below need no such call: clearing the text
        // emits contentsChanged.
        UpdateButtons();
        return;
    }
    switch (nId) {
    case IDC_LOG_PRINT:
        PrintLog();
        break;
    case IDC_LOG_CLEAR:
        ClearLog();
        break;
    case IDC_LOG_COPY:
        CopyLog();
        break;
    case IDC_LOG_SAVE:
        SaveLogAs();
        break;
    default:
        break;
    }
}

void CLogBar::OnTabChanged(int nIndex)
{
    switch (nIndex) {
    case TAB_STATUS:
    case TAB_HISTORY:
        // Both lists occupy the same place, so showing one means hiding the other; the log text
        // beside them stays for both tabs.
        m_pStatusList->setVisible(nIndex == TAB_STATUS);
        m_pEventList->setVisible(nIndex == TAB_HISTORY);
        m_pLogText->show();
        m_pGraphPanel->hide();
        GetButton(IDC_GRAPH_SETTINGS)->hide();
        GetButton(IDC_TABLE_MODE)->hide();
        m_nCurrentTab = nIndex;
        break;
    case TAB_STATISTICS:
        if (m_pGraphPanel->isHidden())
            m_pGraphPanel->update();
        m_pGraphPanel->show();
        m_pStatusList->hide();
        m_pEventList->hide();
        m_pLogText->hide();
        GetButton(IDC_GRAPH_SETTINGS)->show();
        GetButton(IDC_TABLE_MODE)->show();
        UpdateTableModeIcon();
        m_nCurrentTab = TAB_STATISTICS;
        break;
    // Help is a command that looks like a tab. m_nCurrentTab keeps its value, so the tab bar can
    // go back to the page shown before.
    case TAB_HELP: {
        PromptsOrDialogs(m_pPrompts).ShowHelp(HELP_TOPIC_TAB);
        // Setting the index back would emit currentChanged and run this method a second time.
        const QSignalBlocker blocker(m_pTabBar);
        m_pTabBar->setCurrentIndex(m_nCurrentTab);
        break;
    }
    default:
        break;
    }
    UpdateButtons();
}

void CLogBar::Layout()
{
    // The client can be resized before its controls exist.
    if (!m_bInitialised)
        return;
    const int w = m_pClient->width();
    const int h = m_pClient->height();
    const int s = m_nSplitPosition;
    const int b = m_nButtonSize;
    auto place = [](QWidget *widget, int x, int y, int cx, int cy) {
        // A very small client makes the differences negative; sizes are held at zero or more.
        widget->setGeometry(x, y, std::max(0, cx), std::max(0, cy));
    };
    place(m_pTabBar, 10, h - 24, std::max(TAB_BAR_WIDTH, m_pTabBar->sizeHint().width()), 24);
    // With a client 800 wide and the split at 300, a list covers x 10 to 298 and the log text 302
    // to 795. The gap of 4 is the splitter, which belongs to the client so that its mouse events
    // arrive there. The graph panel takes the full 10 to 795.
    place(m_pStatusList, 10, 5, s - 12, h - 30);
    place(m_pEventList, 10, 5, s - 12, h - 30);
    place(m_pLogText, s + 2, 5, w - s - 7, h - 30);
    place(m_pGraphPanel, 10, 5, w - 15, h - 30);
    m_pGraphPanel->update();
    // Buttons are placed from the right edge leftwards in array order. With w = 800 and b = 22,
    // Print stands at x 773 and Clear at 749. The two graph buttons come last, so hiding them
    // leaves no hole in the row.
    int right = w - 5;
    for (QToolButton *button : m_pButtons) {
        place(button, right - b, h - 3 - b, b, b);
        right -= b + 2;
    }
    m_ptWindowPos = mapToGlobal(QPoint(0, 0));
    m_bFloating = isFloating();
    if (m_bFloating)
        m_sizeFloating = size();
    else
        m_sizeDocked = size();
}

// The height is clamped and remembered in either state, but applied just while docked. A floating
// bar takes it when it docks again, through the topLevelChanged handler.
void CLogBar::SetDockedHeight(int nHeight)
{
    m_nDockedHeight = std::clamp(nHeight, int(MIN_DOCKED_HEIGHT), int(MAX_DOCKED_HEIGHT));
    if (!isFloating())
        setFixedHeight(m_nDockedHeight);
}

void CLogBar::SetSplitPosition(int x)
{
    const int width = m_pClient->width();
    if (x < SPLIT_MARGIN)
        x = SPLIT_MARGIN;
    // Tested last, so in a client narrower than two margins the right-hand margin wins.
    if (width - x < SPLIT_MARGIN)
        x = width - SPLIT_MARGIN;
    m_nSplitPosition = x;
    Layout();
}

// The actions are enabled for the state at this moment and do not follow later changes, so a new
// menu is made for each showing. The parent owns it.
QMenu *CLogBar::CreateLogContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const bool lines = GetLineCount() >= 2;
    QAction *save = menu->addAction(QStringLiteral("&Save as"), this, &CLogBar::SaveLogAs);
    QAction *clear = menu->addAction(QStringLiteral("&Clear"), this, &CLogBar::ClearLog);
    menu->addSeparator();
    QAction *print = menu->addAction(QStringLiteral("&Print"), this, &CLogBar::PrintLog);
    QAction *copy = menu->addAction(QStringLiteral("Cop&y"), this, &CLogBar::CopyLog);
    QAction *all = menu->addAction(QStringLiteral("Select &All"), this, &CLogBar::SelectAllLog);
    save->setEnabled(lines);
    clear->setEnabled(lines);
    print->setEnabled(lines);
    all->setEnabled(lines);
    copy->setEnabled(HasSelection());
    return menu;
}

void CLogBar::ShowLogContextMenu(const QPoint &globalPos)
{
    QMenu *menu = CreateLogContextMenu(this);
    // popup returns at once, so the menu must outlive this method. Without the attribute, each
    // menu would stay behind as a child of the bar.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

// Takes client coordinates. The horizontal limits match the left and right margins Layout uses.
bool CLogBar::InSizingStrip(const QPoint &pos) const
{
    return pos.y() >= 0 && pos.y() < SIZING_STRIP && pos.x() > 10 &&
           pos.x() < m_pClient->width() - 5;
}

bool CLogBar::OnTopEdge(const QPoint &globalPos) const
{
    if (isFloating())
        return false;
    // From the frame's separator above the bar, over the bar's own margin, down to the
    // client's sizing strip: all of it is the edge the user sees.
    const QPoint client = m_pClient->mapToGlobal(QPoint(0, 0));
    // The gap between the frame's work area and the bar is the separator; its height is the
    // style's.
    int top = mapToGlobal(QPoint(0, 0)).y() - TOP_EDGE_GRAB;
    // Takes the higher of two starts. With the bar's top at 600, a grab of 4 and a work area that
    // ends at 592, the edge begins at 592 and not at 596, so a thick separator is covered in full.
    if (const QWidget *central = m_pFrame ? m_pFrame->centralWidget() : nullptr)
        top = std::min(top, central->mapToGlobal(QPoint(0, central->height())).y());
    // Passing 0 for y makes InSizingStrip test just the horizontal range. Points inside the client
    // are excluded here because OnClientMouse handles them.
    return globalPos.y() >= top && globalPos.y() < client.y() &&
           InSizingStrip(QPoint(globalPos.x() - client.x(), 0));
}

// Drags the docked height from the frame's separator or the bar's own margin. Returning true keeps
// the event from the watched widget, which could otherwise start a drag of its own; false lets it
// go on. Callers must pass mouse events, as the cast is unchecked.
bool CLogBar::OnEdgeMouse(QWidget *watched, QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton || !OnTopEdge(global))
            return false;
        m_bHeightDrag = 1;
        m_ptDragStart = global;
        return true;
    case QEvent::MouseMove:
        if (m_bHeightDrag) {
            DrawHeightBand(global);
            return true;
        }
        if (OnTopEdge(global)) {
            watched->setCursor(Qt::SizeVerCursor);
            // Remembers which of the two watched widgets carries the resize cursor, so that it is
            // taken off that one alone and a cursor set for another reason stays.
            m_pEdgeCursor = watched;
        } else if (m_pEdgeCursor == watched) {
            watched->unsetCursor();
            m_pEdgeCursor = nullptr;
        }
        return false;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::LeftButton || !m_bHeightDrag)
            return false;
        m_bHeightDrag = 0;
        HideBand();
        // Screen y grows downwards, so an upward drag enlarges the bar: a press at 600 and a
        // release at 560 add 40. SetDockedHeight clamps the result.
        SetDockedHeight(m_nDockedHeight + (m_ptDragStart.y() - global.y()));
        return true;
    default:
        return false;
    }
}

bool CLogBar::NearSplitter(const QPoint &pos) const
{
    return std::abs(pos.x() - m_nSplitPosition) <= SPLIT_GRAB;
}

void CLogBar::HideBand()
{
    if (m_pBand)
        m_pBand->hide();
    m_ptLastTrack = QPoint(-1, -1);
}

// Previews the new top edge during a drag; the bar itself is resized on release. Outside the
// reachable range the line is hidden, but a release there still sets a height, clamped to the
// limits.
void CLogBar::DrawHeightBand(const QPoint &globalPos)
{
    const QRect bar(mapToGlobal(QPoint(0, 0)), size());
    if (globalPos.y() <= bar.top() - HEIGHT_BAND_REACH || globalPos.y() >= bar.bottom()) {
        HideBand();
        return;
    }
    QWidget *host = window();
    // The band is a child of the top-level window, so it can be drawn above the bar's own area.
    // That window changes when the bar floats or docks, and a band with another parent cannot be
    // reused.
    if (!m_pBand || m_pBand->parentWidget() != host)
        m_pBand = new QRubberBand(QRubberBand::Line, host);
    const QPoint topLeft = host->mapFromGlobal(QPoint(bar.left() + 2, globalPos.y()));
    m_pBand->setGeometry(topLeft.x(), topLeft.y(), bar.width() - 4, 2);
    m_pBand->show();
    m_pBand->raise();
    m_ptLastTrack = globalPos;
}

void CLogBar::DrawSplitBand(const QPoint &globalPos)
{
    const QRect client(m_pClient->mapToGlobal(QPoint(0, 0)), m_pClient->size());
    // No line is shown within the margins. A release there still moves the split, and
    // SetSplitPosition brings it to the nearest allowed place.
    if (globalPos.x() - client.left() < SPLIT_MARGIN + 1 ||
        client.left() + client.width() - globalPos.x() <= SPLIT_MARGIN) {
        HideBand();
        return;
    }
    QWidget *host = window();
    if (!m_pBand || m_pBand->parentWidget() != host)
        m_pBand = new QRubberBand(QRubberBand::Line, host);
    // Two pixels to the left of the pointer and 4 wide, the band covers the same gap that Layout
    // leaves around the split.
    const QPoint topLeft = host->mapFromGlobal(QPoint(globalPos.x() - 2, client.top()));
    m_pBand->setGeometry(topLeft.x(), topLeft.y(), 4, client.height());
    m_pBand->show();
    m_pBand->raise();
    m_ptLastTrack = globalPos;
}

bool CLogBar::OnClientMouse(QEvent *event)
{
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    const QPoint global = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Tested before the splitter, so where the two zones cross, the height drag wins. A
        // floating bar has no height drag here and the press falls through to the splitter test.
        if (!isFloating() && InSizingStrip(pos)) {
            m_bHeightDrag = 1;
            m_ptDragStart = global;
            return true;
        }
        if (NearSplitter(pos)) {
            m_bSplitDrag = 1;
            m_ptDragStart = global;
            return true;
        }
        return false;
    case QEvent::MouseMove:
        // A running drag comes first, so the cursor keeps its shape while the pointer crosses
        // other zones. Qt sends moves to the widget that got the press, also when the pointer has
        // left it.
        if (m_bHeightDrag) {
            DrawHeightBand(global);
        } else if (m_bSplitDrag) {
            DrawSplitBand(global);
        } else if (!isFloating() && InSizingStrip(pos)) {
            m_pClient->setCursor(Qt::SizeVerCursor);
        } else if (NearSplitter(pos)) {
            m_pClient->setCursor(Qt::SizeHorCursor);
        } else {
            m_pClient->unsetCursor();
        }
        return m_bHeightDrag || m_bSplitDrag;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (m_bHeightDrag) {
            m_bHeightDrag = 0;
            HideBand();
            SetDockedHeight(m_nDockedHeight + (m_ptDragStart.y() - global.y()));
            return true;
        }
        if (m_bSplitDrag) {
            m_bSplitDrag = 0;
            HideBand();
            // The split is stored in client coordinates, while the drag is followed in global
            // ones.
            SetSplitPosition(m_pClient->mapFromGlobal(global).x());
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Sorts the events of the watched objects: the frame and the bar go to OnEdgeMouse, the client to
// Layout and OnClientMouse, the log text to its context menu. True ends an event here; what is not
// handled goes on to its receiver.
bool CLogBar::eventFilter(QObject *watched, QEvent *event)
{
    // The frame's separator above the bar and the bar's own margin are its top edge too.
    if (watched == m_pFrame || watched == this) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (OnEdgeMouse(static_cast<QWidget *>(watched), event))
                return true;
            break;
        default:
            break;
        }
        return QDockWidget::eventFilter(watched, event);
    }
    if (watched == m_pClient) {
        switch (event->type()) {
        case QEvent::Resize:
            Layout();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return OnClientMouse(event);
        default:
            break;
        }
        return QDockWidget::eventFilter(watched, event);
    }
    if (watched == m_pLogText || (m_pLogText && watched == m_pLogText->viewport())) {
        // Returning true below also keeps the text widget's standard menu from opening beside this
        // one.
        if (event->type() == QEvent::ContextMenu) {
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            // A request from the keyboard has no useful mouse position, so the menu opens at the
            // text's top left corner.
            ShowLogContextMenu(menuEvent->reason() == QContextMenuEvent::Mouse
                                   ? menuEvent->globalPos()
                                   : m_pLogText->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // The modifiers must be Shift alone; with Ctrl held as well, the key goes on to the
            // text widget.
            if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
                ShowLogContextMenu(m_pLogText->mapToGlobal(QPoint(0, 0)));
                return true;
            }
        }
    }
    return QDockWidget::eventFilter(watched, event);
}
