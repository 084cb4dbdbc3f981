/*
 * Drives the log bar of a real, shown main frame with mouse, keys and direct calls, and checks
 * what the widgets, saved files, clipboard and stored settings then hold. Before each test
 * function and data row, init() makes a new temporary folder, points the settings and print
 * folders into it and builds the frame; cleanup() destroys the frame. Appended lines wait for the
 * next turn of the event loop, while reading through the bar's own accessors brings them in at
 * once. Settings are read when a frame is built and stored when it is destroyed, so tests of
 * stored values release m_frame first.
 */
#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "app/WindowPlacement.h"
#include "historyviews/EventList.h"
#include "historyviews/GraphPanel.h"
#include "historyviews/StatusList.h"
#include "platform/PrintAction.h"
#include "platform/Settings.h"
#include "tests/common/TestMain.h"
#include "tests/common/TestPeers.h"
#include "tests/common/TestPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRubberBand>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <sys/stat.h>
#include <unistd.h>

using Platform::CSettings;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void AppendLines(CLogBar *bar, int count, int first = 0)
{
    for (int i = first; i < first + count; ++i)
        bar->AppendLine(QStringLiteral("line %1\r\n").arg(i), CLogBar::COLOR_NOTICE);
}

// The enabled state of the context menu's entries, by text.
QMap<QString, bool> MenuState(QMenu *menu)
{
    // QMap keeps its keys sorted, so the result does not depend on the order of the entries in the
    // menu; "&Clear" comes before "Cop&y" because & sorts ahead of letters.
    QMap<QString, bool> state;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            state[action->text()] = action->isEnabled();
    return state;
}

} // namespace

class tst_LogBar : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // The previous test's folder is deleted here and not in cleanup(), so it outlives the
        // frame that stores its settings there.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // Settings and print files stay inside the test's own folder.
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("TMPDIR", m_dir->path().toLocal8Bit());
        // Built after the variables are set, so that the frame finds no stored settings and starts
        // with the built-in values.
        m_frame.reset(new CMainFrame);
        m_frame->resize(900, 600);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        // The bar belongs to this frame; m_bar must not be used once m_frame has been reset.
        m_bar = m_frame->GetLogBar();
    }
    void cleanup()
    {
        // The frame goes first, while the folders it may write to are still set. The print command
        // is taken back so that it does not reach the next test.
        m_frame.reset();
        qunsetenv("KORRIMAT_PRINT");
        qunsetenv("TMPDIR");
    }

    void tabsAndPanels()
    {
        QTabBar *tabs = m_bar->GetTabBar();
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Current Status"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("History"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Statistics"));
        QCOMPARE(tabs->tabText(3), QStringLiteral("Help..."));
        QCOMPARE(tabs->tabRect(1).width(), CLogBar::TAB_WIDTH);
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(m_bar->GetStatusList()->isVisible());
        QVERIFY(m_bar->GetLogText()->isVisible());
        QVERIFY(m_bar->GetEventList()->isHidden());
        QVERIFY(m_bar->GetGraphPanel()->isHidden());
        QCOMPARE(m_bar->GetStatusList()->headerItem()->text(0), QStringLiteral("Host / Sevice"));
        QCOMPARE(m_bar->GetStatusList()->headerItem()->text(2),
                 QStringLiteral("Last Respond Time"));
        QCOMPARE(m_bar->GetEventList()->headerItem()->text(1), QStringLiteral("Event"));
        QCOMPARE(m_bar->GetStateImages().size(), size_t(4));
        QVERIFY(m_bar->GetButton(CLogBar::IDC_GRAPH_SETTINGS)->isHidden());
        QVERIFY(m_bar->GetButton(CLogBar::IDC_TABLE_MODE)->isHidden());

        // The buttons sit at the bottom right, right to left in their order, 2 pixels apart.
        const QWidget *client = m_bar->GetClient();
        const QRect print = m_bar->GetButton(CLogBar::IDC_LOG_PRINT)->geometry();
        const QRect clear = m_bar->GetButton(CLogBar::IDC_LOG_CLEAR)->geometry();
        QCOMPARE(print.size(), QSize(CLogBar::BUTTON_SIZE, CLogBar::BUTTON_SIZE));
        // x() + width() gives the edge just past the widget, as QRect::right() is one less. In a
        // client 900 wide the print button ends at 895, and the clear button ends 2 pixels before
        // the print button starts.
        QCOMPARE(print.x() + print.width(), client->width() - 5);
        QCOMPARE(print.y() + print.height(), client->height() - 3);
        QCOMPARE(clear.x() + clear.width(), print.x() - 2);
        // The log text starts 2 pixels right of the split and ends 5 pixels before the client's
        // edge: with a width of 900 and a split at 300, it runs from 302 over 593 pixels to 895.
        // The 30 pixels taken from the height are 5 above it and 25 below, for the button row.
        QCOMPARE(m_bar->GetLogText()->geometry(),
                 QRect(m_bar->GetSplitPosition() + 2, 5,
                       client->width() - m_bar->GetSplitPosition() - 7, client->height() - 30));

        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(m_bar->GetCurrentTab(), 1);
        QVERIFY(m_bar->GetEventList()->isVisible());
        QVERIFY(m_bar->GetStatusList()->isHidden());
        QVERIFY(m_bar->GetLogText()->isVisible());

        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        QCOMPARE(m_bar->GetCurrentTab(), 2);
        QVERIFY(m_bar->GetGraphPanel()->isVisible());
        QVERIFY(m_bar->GetLogText()->isHidden());
        QVERIFY(m_bar->GetEventList()->isHidden());
        QVERIFY(m_bar->GetButton(CLogBar::IDC_GRAPH_SETTINGS)->isVisible());
        QVERIFY(m_bar->GetButton(CLogBar::IDC_TABLE_MODE)->isVisible());

        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        QVERIFY(m_bar->GetGraphPanel()->isHidden());
        QVERIFY(m_bar->GetStatusList()->isVisible());
        QVERIFY(m_bar->GetButton(CLogBar::IDC_TABLE_MODE)->isHidden());
    }

    void helpTabStartsHelpAndKeepsTheTab()
    {
        CTestPrompts prompts;
        m_bar->SetPrompts(&prompts);
        // The guard is destroyed before prompts, so the bar lets go of the pointer while the
        // object still exists, even when a check leaves the function early.
        auto forget = qScopeGuard([this] { m_bar->SetPrompts(nullptr); });
        QTabBar *tabs = m_bar->GetTabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
        QCOMPARE(prompts.HelpTopics(), QList<int>{5});
        QCOMPARE(tabs->currentIndex(), 2);
        QCOMPARE(m_bar->GetCurrentTab(), 2);
        QVERIFY(m_bar->GetGraphPanel()->isVisible());
    }

    // The tool tip names the view that the next click brings: "Table" in mode 0, "Graph" in mode
    // 1.
    void tableModeButtonTurnsOver()
    {
        QTabBar *tabs = m_bar->GetTabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        QAbstractButton *button = m_bar->GetButton(CLogBar::IDC_TABLE_MODE);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Table"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_bar->GetTableMode(), 1);
        QCOMPARE(button->toolTip(), QStringLiteral("Graph"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_bar->GetTableMode(), 0);
    }

    void lineLimit_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("firstAfter");
        QTest::addColumn<int>("linesAfter");
        // A text ending in a line break has an empty last line: n lines count n + 1.
        QTest::newRow("999 lines: the 1000th is added") << 999 << "line 0" << 1001;
        QTest::newRow("1000 lines: the 1001st drops the first") << 1000 << "line 1" << 1001;
        QTest::newRow("1001 lines: still 1000 kept") << 1001 << "line 2" << 1001;
    }
    void lineLimit()
    {
        QFETCH(int, before);
        QFETCH(QString, firstAfter);
        QFETCH(int, linesAfter);
        AppendLines(m_bar, before);
        AppendLines(m_bar, 1, before);
        // No wait is needed here: asking the bar for its log text writes the waiting lines first.
        QTextDocument *document = m_bar->GetLogText()->document();
        QCOMPARE(document->firstBlock().text(), firstAfter);
        QCOMPARE(m_bar->GetLineCount(), linesAfter);
        // The last block is the empty one after the final break, so the newest line is the block
        // before it.
        QCOMPARE(document->lastBlock().previous().text(), QStringLiteral("line %1").arg(before));
    }

    void lineColours_data()
    {
        QTest::addColumn<uint>("colorRef");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("checking, blue") << uint(CLogBar::COLOR_CHECKING) << QColor(0, 0, 255);
        QTest::newRow("failure, red") << uint(CLogBar::COLOR_FAILURE) << QColor(255, 0, 0);
        QTest::newRow("notice, green") << uint(CLogBar::COLOR_NOTICE) << QColor(0, 255, 0);
        // Red is the lowest byte: 0x56, then green 0x34, then blue 0x12. Three different values
        // catch any two channels being exchanged.
        QTest::newRow("0x00BBGGRR order") << 0x00123456u << QColor(0x56, 0x34, 0x12);
    }
    void lineColours()
    {
        QFETCH(uint, colorRef);
        QFETCH(QColor, shown);
        m_bar->AppendLine(QStringLiteral("first\r\n"), CLogBar::COLOR_CHECKING);
        m_bar->AppendLine(QStringLiteral("second\r\n"), colorRef);
        const QTextBlock second = m_bar->GetLogText()->document()->firstBlock().next();
        QCOMPARE(second.text(), QStringLiteral("second"));
        QCOMPARE(second.begin().fragment().charFormat().foreground().color(), shown);
        // The text typed after the line is in the default colour again.
        QVERIFY(m_bar->GetLogText()->currentCharFormat().foreground().style() == Qt::NoBrush);
    }

    // The lines of one turn of the event loop go in together on the next turn, each in its own
    // colour, the limit holding over the whole batch, the last line scrolled into view.
    void batchOfLines_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("batch");
        QTest::addColumn<QString>("firstAfter");
        QTest::addColumn<int>("linesAfter");
        QTest::newRow("a round of 10 into an empty log") << 0 << 10 << "line 0" << 11;
        QTest::newRow("a round of 300 after 900 lines") << 900 << 300 << "line 200" << 1001;
        QTest::newRow("a round of 2,500, more than the limit") << 0 << 2500 << "line 1500" << 1001;
    }
    void batchOfLines()
    {
        QFETCH(int, before);
        QFETCH(int, batch);
        QFETCH(QString, firstAfter);
        QFETCH(int, linesAfter);
        AppendLines(m_bar, before);
        QCOMPARE(m_bar->GetLineCount(), before + 1);
        // The widget itself, which does not write what waits when it is looked at.
        auto *text = m_bar->findChild<CLogText *>(QStringLiteral("LogText"));
        QVERIFY(text);
        // The colour changes from line to line, by the line's number modulo 3, so a format applied
        // to more than one line would be noticed.
        const uint colours[] = {CLogBar::COLOR_CHECKING, CLogBar::COLOR_FAILURE,
                                CLogBar::COLOR_NOTICE};
        for (int i = before; i < before + batch; ++i)
            m_bar->AppendLine(QStringLiteral("line %1\r\n").arg(i), colours[i % 3]);
        QVERIFY(text->GetPendingCount() > 0);
        QTRY_COMPARE(text->GetPendingCount(), 0);

        QTextDocument *document = text->document();
        QCOMPARE(document->blockCount(), linesAfter);
        QCOMPARE(document->firstBlock().text(), firstAfter);
        QCOMPARE(document->lastBlock().previous().text(),
                 QStringLiteral("line %1").arg(before + batch - 1));
        // A block's length includes its separator, so the empty last block has length 1 and ends
        // the loop. mid(5) cuts off "line ", which leaves the number.
        for (QTextBlock block = document->firstBlock(); block.length() > 1; block = block.next()) {
            const int number = block.text().mid(5).toInt();
            const QColor wanted = number < before ? CLogText::ColorFromRef(CLogBar::COLOR_NOTICE)
                                                  : CLogText::ColorFromRef(colours[number % 3]);
            QCOMPARE(block.begin().fragment().charFormat().foreground().color(), wanted);
            // One fragment spans the whole text of the line, so the colour holds to its end; the 1
            // is the separator.
            QCOMPARE(block.begin().fragment().length(), block.length() - 1);
        }
        QVERIFY(text->currentCharFormat().foreground().style() == Qt::NoBrush);
        QScrollBar *bar = text->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Colours are given with red in the low byte, so 0x0000FF is red and 0x00FF00 green. The last
    // row holds the rule that the match looks at case.
    void notificationColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("color");
        QTest::newRow("down") << "web1 is down since 2026-12-18, 10:00:00" << 0x0000FFu;
        QTest::newRow("greater than") << "ifInOctets is greater than 1000" << 0x0000FFu;
        QTest::newRow("up") << "web1 is up since 2026-12-18, 10:05:00" << 0x00FF00u;
        QTest::newRow("Down with a capital is not down") << "Down" << 0x00FF00u;
    }
    void notificationColour()
    {
        QFETCH(QString, text);
        QFETCH(uint, color);
        QCOMPARE(uint(CLogBar::NotificationColor(text)), color);
    }

    // lineCommands covers save, print, clear and select all, which need at least one line break in
    // the log; copy needs a selection and nothing more, as the selected "abc" without a break
    // shows.
    void enabling_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("lineCommands");
        QTest::addColumn<bool>("copy");
        QTest::newRow("empty") << QStringList{} << false << false << false;
        QTest::newRow("one line without a break") << QStringList{"abc"} << false << false << false;
        QTest::newRow("one line without a break, selected")
            << QStringList{"abc"} << true << false << true;
        QTest::newRow("a line with its break") << QStringList{"abc\r\n"} << false << true << false;
        QTest::newRow("two lines, selected")
            << QStringList{"abc\r\n", "def\r\n"} << true << true << true;
    }
    void enabling()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, select);
        QFETCH(bool, lineCommands);
        QFETCH(bool, copy);
        for (const QString &line : lines)
            m_bar->AppendLine(line, CLogBar::COLOR_NOTICE);
        if (select)
            m_bar->SelectAllLog();

        QCOMPARE(m_bar->GetButton(CLogBar::IDC_LOG_SAVE)->isEnabled(), lineCommands);
        QCOMPARE(m_bar->GetButton(CLogBar::IDC_LOG_PRINT)->isEnabled(), lineCommands);
        QCOMPARE(m_bar->GetButton(CLogBar::IDC_LOG_CLEAR)->isEnabled(), lineCommands);
        QCOMPARE(m_bar->GetButton(CLogBar::IDC_LOG_COPY)->isEnabled(), copy);

        // The real menu, opened by a right-button press in the log text.
        QWidget *viewport = m_bar->GetLogText()->viewport();
        const QPoint at(20, 10);
        // The event is sent straight to the viewport with both positions. sendEvent() comes back
        // while the menu is still open, which is what lets the test look at it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->pos(), viewport->mapToGlobal(at));
        const QMap<QString, bool> state = MenuState(menu);
        QCOMPARE(state.keys(),
                 (QStringList{"&Clear", "&Print", "&Save as", "Cop&y", "Select &All"}));
        QCOMPARE(state.value("&Save as"), lineCommands);
        QCOMPARE(state.value("&Clear"), lineCommands);
        QCOMPARE(state.value("&Print"), lineCommands);
        QCOMPARE(state.value("Select &All"), lineCommands);
        QCOMPARE(state.value("Cop&y"), copy);
        menu->close();
    }

    void menuFromTheKeyboard()
    {
        AppendLines(m_bar, 3);
        QPlainTextEdit *text = m_bar->GetLogText();
        // Shift+F10 is the usual key for a context menu; there being no mouse position, the menu
        // opens at the corner of the text.
        QTest::keyClick(text, Qt::Key_F10, Qt::ShiftModifier);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->pos(), text->mapToGlobal(QPoint(0, 0)));
        // Select All from the menu selects everything.
        const QList<QAction *> actions = menu->actions();
        auto all = std::find_if(actions.begin(), actions.end(),
                                [](QAction *a) { return a->text() == "Select &All"; });
        QVERIFY(all != actions.end());
        (*all)->trigger();
        menu->close();
        // Lengths are compared and not the texts, since selectedText() has U+2029 where
        // toPlainText() has a newline. Three lines of 7 characters give 21 on both sides.
        QCOMPARE(text->textCursor().selectedText().size(), text->toPlainText().size());
    }

    void copyAndClear()
    {
        m_bar->AppendLine(QStringLiteral("10:00 Checking web1 http\r\n"), CLogBar::COLOR_CHECKING);
        m_bar->AppendLine(QStringLiteral("Port 80 is inactive, refused\r\n"),
                          CLogBar::COLOR_FAILURE);
        QApplication::clipboard()->clear();
        m_bar->SelectAllLog();
        QTest::mouseClick(m_bar->GetButton(CLogBar::IDC_LOG_COPY), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("10:00 Checking web1 http\nPort 80 is inactive, refused\n"));

        QTest::mouseClick(m_bar->GetButton(CLogBar::IDC_LOG_CLEAR), Qt::LeftButton);
        QVERIFY(m_bar->GetLogText()->toPlainText().isEmpty());
        QVERIFY(!m_bar->GetButton(CLogBar::IDC_LOG_CLEAR)->isEnabled());
        QVERIFY(!m_bar->GetButton(CLogBar::IDC_LOG_SAVE)->isEnabled());
    }

    // The case of the extension does not matter, but it must match whole: log.rtfx is written as
    // plain text.
    void saveChoosesTheFormatByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rtf");
        QTest::newRow("rtf") << "log.rtf" << true;
        QTest::newRow("RTF in capitals") << "LOG.RTF" << true;
        QTest::newRow("txt") << "log.txt" << false;
        QTest::newRow("other extension") << "log.rtfx" << false;
        QTest::newRow("no extension") << "log" << false;
    }
    void saveChoosesTheFormatByExtension()
    {
        QFETCH(QString, name);
        QFETCH(bool, rtf);
        AppendLines(m_bar, 2);
        const QString path = m_dir->filePath(name);
        // SaveLogText() gives 1 on success and 0 when the file cannot be written, as
        // saveTruncatesAnOldFile() checks with a missing folder.
        QCOMPARE(m_bar->SaveLogText(path), 1);
        const QByteArray content = ReadAll(path);
        if (rtf)
            QVERIFY(content.startsWith("{\\rtf1"));
        else
            QCOMPARE(content, QByteArray("line 0\nline 1\n"));
    }

    void saveTruncatesAnOldFile()
    {
        const QString path = m_dir->filePath(QStringLiteral("old.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is far longer than the new text: if it were not cut off, 4993 of the 5000
        // bytes would remain after the 7 of the new line.
        old.write(QByteArray(5000, 'x'));
        old.close();
        AppendLines(m_bar, 1);
        QCOMPARE(m_bar->SaveLogText(path), 1);
        QCOMPARE(ReadAll(path), QByteArray("line 0\n"));
        QCOMPARE(m_bar->SaveLogText(m_dir->filePath(QStringLiteral("no/such/folder.txt"))), 0);
    }

    void rtfReadsBackThroughAnotherReader()
    {
        const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
        REQUIRE_PROVIDED(!unrtf.isEmpty(),
                         "unrtf is not installed (scripts/install-deps.sh installs it)");
        m_bar->AppendLine(QStringLiteral("26-12-18, 10:00:00 Checking web1 http smtp \r\n"),
                          CLogBar::COLOR_CHECKING);
        m_bar->AppendLine(QStringLiteral("Port 25 is inactive, Error10061: refused\r\n"),
                          CLogBar::COLOR_FAILURE);
        m_bar->AppendLine(QStringLiteral("{braces} and back\\slash in caf\u00e9\r\n"),
                          CLogBar::COLOR_NOTICE);
        const QString path = m_dir->filePath(QStringLiteral("log.rtf"));
        QCOMPARE(m_bar->SaveLogText(path), 1);

        const QByteArray rtf = ReadAll(path);
        // Colour table in order of first use: blue, red, green.
        QVERIFY2(rtf.contains("{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green0\\blue0;"
                              "\\red0\\green255\\blue0;}"),
                 rtf.constData());
        // The empty entry at the head of the colour table is number 0, so blue is 1, red 2 and
        // green 3; the second line therefore starts with \cf2.
        QVERIFY(rtf.contains("\\cf2 Port 25 is inactive"));
        // Braces and backslashes are RTF's own syntax and need a backslash before them; the
        // accented letter becomes its Latin-1 byte in hex, e9.
        QVERIFY(rtf.contains("\\{braces\\} and back\\\\slash in caf\\'e9\\par"));
        QCOMPARE(rtf.count("\\par\n"), 3);

        QProcess reader;
        reader.start(unrtf, {QStringLiteral("--text"), path});
        QVERIFY(reader.waitForFinished(10000));
        QCOMPARE(reader.exitCode(), 0);
        // The raw bytes are kept next to the decoded text because a lone Latin-1 byte is not valid
        // UTF-8 and would be lost in decoding.
        const QByteArray raw = reader.readAllStandardOutput();
        const QString text = QString::fromUtf8(raw);
        QVERIFY2(text.contains(QStringLiteral("26-12-18, 10:00:00 Checking web1 http smtp")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Port 25 is inactive, Error10061: refused")));
        QVERIFY2(text.contains(QStringLiteral("{braces} and back\\slash in caf")),
                 qPrintable(text));
        // The reader writes the accented letter as UTF-8 or as the single byte of Latin-1.
        QVERIFY2(text.contains(QStringLiteral("caf\u00e9")) || raw.contains("caf\xe9\n"),
                 raw.toHex().constData());
    }

    void saveAsDialogWritesTheChosenFile()
    {
        AppendLines(m_bar, 2);
        const QString path = m_dir->filePath(QStringLiteral("chosen.txt"));
        bool seen = false;
        // Set up before the click, since the click does not return until the modal dialog closes;
        // the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("rtf"));
            QCOMPARE(dialog->nameFilters(),
                     (QStringList{"Rich Text Files (*.rtf)", "Text Files (*.txt)"}));
            QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, the file
            // dialog's version still runs.
            static_cast<QDialog *>(dialog)->accept();
        });
        QTest::mouseClick(m_bar->GetButton(CLogBar::IDC_LOG_SAVE), Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(ReadAll(path), QByteArray("line 0\nline 1\n"));
    }

    void printHandsTheFileToThePrintCommand()
    {
        const QString script = m_dir->filePath(QStringLiteral("print.sh"));
        const QString printed = m_dir->filePath(QStringLiteral("printed.txt"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script insists on exactly one argument, and copies to a .part name before renaming.
        // A rename puts the whole file in place in one step, so once the test sees the final name
        // it can read the full text.
        file.write("#!/bin/sh\n[ $# -eq 1 ] || exit 2\ncp \"$1\" \"" + printed.toLocal8Bit() +
                   ".part\" && mv \"" + printed.toLocal8Bit() + ".part\" \"" +
                   printed.toLocal8Bit() + "\"\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("KORRIMAT_PRINT", script.toLocal8Bit());

        m_bar->AppendLine(QStringLiteral("web1 is down since 2026-12-18, 10:00:00\r\n"),
                          CLogBar::COLOR_FAILURE);
        m_bar->AppendLine(QStringLiteral("web1 is up since 2026-12-18, 10:05:00\r\n"),
                          CLogBar::COLOR_NOTICE);
        QTest::mouseClick(m_bar->GetButton(CLogBar::IDC_LOG_PRINT), Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(printed));
        QCOMPARE(ReadAll(printed), QByteArray("web1 is down since 2026-12-18, 10:00:00\n"
                                              "web1 is up since 2026-12-18, 10:05:00\n"));

        // The print file lives in a folder only this user can enter.
        const QString folder = QString::fromStdString(Platform::CPrintAction::UserTempDirectory());
        // The folder lies below TMPDIR, which init() set, and carries the effective user number:
        // for user 1000 it ends in /korrimat-1000/.
        QCOMPARE(folder, m_dir->path() + QStringLiteral("/korrimat-%1/").arg(geteuid()));
        QVERIFY(QFile::exists(folder + QStringLiteral("log.txt")));
        struct stat st = {};
        QCOMPARE(lstat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    // With a link already standing under the folder's name, UserTempDirectory() returns an empty
    // string rather than a path through the link.
    void printFolderThatIsALinkIsRefused()
    {
        QTemporaryDir elsewhere;
        const QString folder = m_dir->path() + QStringLiteral("/korrimat-%1").arg(geteuid());
        QVERIFY(QFile::link(elsewhere.path(), folder));
        QVERIFY(Platform::CPrintAction::UserTempDirectory().empty());
        QCOMPARE(Platform::CPrintAction::PrintFile(
                     m_dir->filePath(QStringLiteral("missing.txt")).toStdString()),
                 0);
    }

    // The low 16 bits hold the height and the high 16 the graph splitter: 0x00B40064 is 0x64 = 100
    // and 0xB4 = 180. The height is held within 20 to 400, while the splitter value passes
    // unchanged in these rows.
    void logPosRead_data()
    {
        QTest::addColumn<uint>("logPos");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("graphSplitter");
        QTest::newRow("the default") << 0x00B40064u << 100 << 180;
        QTest::newRow("height 5 becomes 20") << 0x00C80005u << 20 << 200;
        QTest::newRow("height 1000 becomes 400") << 0x00FA03E8u << 400 << 250;
        QTest::newRow("height 250") << 0x010000FAu << 250 << 256;
    }
    void logPosRead()
    {
        QFETCH(uint, logPos);
        QFETCH(int, height);
        QFETCH(int, graphSplitter);
        // The first frame stores its own LOGPOS when it is destroyed, so it must be gone before
        // the test's value is written.
        m_frame.reset();
        QVERIFY(CSettings::SetSetting(CSettings::LOGPOS, logPos));
        CMainFrame frame;
        frame.resize(900, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        CLogBar *bar = frame.GetLogBar();
        QCOMPARE(bar->GetDockedHeight(), height);
        QCOMPARE(bar->GetGraphSplitter(), graphSplitter);
        // The docked height is known at once; the widget reaches it when the layout has run, hence
        // the retry.
        QTRY_COMPARE(bar->height(), height);
    }

    void missingSettingsKeepTheBuiltInValues()
    {
        QCOMPARE(m_bar->GetDockedHeight(), CLogBar::DEFAULT_DOCKED_HEIGHT);
        QCOMPARE(m_bar->GetGraphSplitter(), CLogBar::DEFAULT_GRAPH_SPLITTER);
        QCOMPARE(m_bar->GetBackColor(), 0xFFFFFFu);
        QCOMPARE(m_bar->GetTextColor(), 0u);
        QCOMPARE(m_bar->GetSplitPosition(), CLogBar::DEFAULT_SPLIT_POSITION);
    }

    void coloursReadAndSaved()
    {
        m_frame.reset();
        QVERIFY(CSettings::SetSetting(CSettings::LOGCOLOR, 0x00303030));
        QVERIFY(CSettings::SetSetting(CSettings::LOGTEXTCOLOR, 0x0000FFFF));
        {
            // The inner block ends the frame's life, and with it the new values are stored; the
            // checks after the block depend on that.
            CMainFrame frame;
            CLogBar *bar = frame.GetLogBar();
            QCOMPARE(bar->GetBackColor(), 0x00303030u);
            QCOMPARE(bar->GetTextColor(), 0x0000FFFFu);
            QCOMPARE(bar->GetLogText()->palette().color(QPalette::Base), QColor(0x30, 0x30, 0x30));
            // 0x0000FFFF has red and green full and no blue, which is yellow.
            QCOMPARE(bar->GetStatusList()->palette().color(QPalette::Text), QColor(255, 255, 0));
            bar->SetBackColor(0x00E0F0FF);
            bar->SetTextColor(0x00102030);
            bar->SetDockedHeight(150);
        }
        QCOMPARE(CSettings::GetSetting(CSettings::LOGCOLOR), 0x00E0F0FFu);
        QCOMPARE(CSettings::GetSetting(CSettings::LOGTEXTCOLOR), 0x00102030u);
        // The height changed to 150 and the splitter kept its default of 180, packed as
        // 0x00B40096.
        QCOMPARE(CSettings::GetSetting(CSettings::LOGPOS), PackHalves(150, 180));
    }

    // Moving up makes the bar taller: from 100, a dy of -30 gives 130. A dy of -2000 would give
    // 2100 and is held at 400; 2000 would give -1900 and is held at 20.
    void heightDrag_data()
    {
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("height");
        QTest::newRow("up by 30") << -30 << 130;
        QTest::newRow("far up stops at 400") << -2000 << 400;
        QTest::newRow("far down stops at 20") << 2000 << 20;
    }
    void heightDrag()
    {
        QFETCH(int, dy);
        QFETCH(int, height);
        QWidget *client = m_bar->GetClient();
        const QPoint start(60, 2);
        QTest::mouseMove(client, QPoint(80, 40));
        QTest::mouseMove(client, start);
        QCOMPARE(client->cursor().shape(), Qt::SizeVerCursor);
        QTest::mousePress(client, Qt::LeftButton, {}, start);
        // The band follows the mouse, but not farther than 100 pixels above the bar.
        QTest::mouseMove(client, start + QPoint(0, -20));
        // The band is looked for in the frame, not the bar, because it has to be drawn outside the
        // bar, and not before the drag has begun.
        auto *band = m_frame->findChild<QRubberBand *>();
        QVERIFY(band);
        QVERIFY(band->isVisible());
        QCOMPARE(band->height(), 2);
        // Beyond the reach the band hides, but the drag goes on: a release far outside still sets
        // the height, as the row that stops at 400 shows.
        QTest::mouseMove(client, start + QPoint(0, -150));
        QVERIFY(band->isHidden());
        QTest::mouseRelease(client, Qt::LeftButton, {}, start + QPoint(0, dy));
        QVERIFY(band->isHidden());
        QCOMPARE(m_bar->GetDockedHeight(), height);
        QTRY_COMPARE(m_bar->height(), height);
    }

    // As a user drags: the press goes to whatever is under the mouse at the bar's top edge,
    // and the new height is kept for the next start.
    void heightDragAtTheTopEdge_data()
    {
        QTest::addColumn<int>("below"); // pixels below the bar's top edge
        QTest::newRow("on the frame's separator above it") << -2;
        QTest::newRow("on the edge") << 0;
        QTest::newRow("two pixels in") << 2;
    }
    // Events go to the window and Qt picks the widget below the point, unlike heightDrag(), which
    // sends them to the client directly.
    void heightDragAtTheTopEdge()
    {
        QFETCH(int, below);
        QWindow *window = m_frame->windowHandle();
        // Mapped through global coordinates because the point may lie outside the bar: with below
        // = -2 it is on the frame's separator.
        const QPoint top = m_frame->mapFromGlobal(m_bar->mapToGlobal(QPoint(60, below)));
        QTest::mouseMove(window, top);
        // childAt() gives null where the frame itself is under the mouse, and then the frame's own
        // cursor counts.
        QTRY_COMPARE(m_frame->childAt(top) ? m_frame->childAt(top)->cursor().shape()
                                           : m_frame->cursor().shape(),
                     Qt::SizeVerCursor);
        QTest::mousePress(window, Qt::LeftButton, {}, top);
        QTest::mouseMove(window, top + QPoint(0, -20));
        QTest::mouseMove(window, top + QPoint(0, -40));
        QTest::mouseRelease(window, Qt::LeftButton, {}, top + QPoint(0, -40));
        QTRY_COMPARE(m_bar->GetDockedHeight(), CLogBar::DEFAULT_DOCKED_HEIGHT + 40);
        QTRY_COMPARE(m_bar->height(), CLogBar::DEFAULT_DOCKED_HEIGHT + 40);
        m_frame.reset();
        QCOMPARE(LowHalf(CSettings::GetSetting(CSettings::LOGPOS)),
                 CLogBar::DEFAULT_DOCKED_HEIGHT + 40);
    }

    void splitterDrag_data()
    {
        QTest::addColumn<int>("toX");
        QTest::addColumn<int>("fromRight");
        QTest::addColumn<int>("split");
        // -1 in fromRight means that toX is used as it stands, and -1 in split that the expected
        // place depends on the width.
        QTest::newRow("to 300") << 300 << -1 << 300;
        QTest::newRow("far left gives 150") << -500 << -1 << 150;
        QTest::newRow("far right gives width - 150") << 0 << 20 << -1;
    }
    void splitterDrag()
    {
        QFETCH(int, toX);
        QFETCH(int, fromRight);
        QFETCH(int, split);
        QWidget *client = m_bar->GetClient();
        const int width = client->width();
        // The split is held between the margin and the width less the margin; a narrower client
        // would leave no room between the two.
        QVERIFY(width > 2 * CLogBar::SPLIT_MARGIN);
        // The client's width is known only now. At 900, 20 from the right is x = 880, and with a
        // margin of 150 the split stops at 750.
        if (fromRight >= 0)
            toX = width - fromRight;
        if (split < 0)
            split = width - CLogBar::SPLIT_MARGIN;
        const QPoint start(m_bar->GetSplitPosition(), 30);
        QTest::mouseMove(client, QPoint(80, 40));
        QTest::mouseMove(client, start);
        QCOMPARE(client->cursor().shape(), Qt::SizeHorCursor);
        QTest::mousePress(client, Qt::LeftButton, {}, start);
        QTest::mouseMove(client, QPoint(width / 2, 30));
        auto *band = m_frame->findChild<QRubberBand *>();
        QVERIFY(band);
        QVERIFY(band->isVisible());
        QCOMPARE(band->width(), 4);
        QTest::mouseMove(client, QPoint(toX, 30));
        QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(toX, 30));
        QVERIFY(band->isHidden());
        QCOMPARE(m_bar->GetSplitPosition(), split);
        // A split at 300 leaves 288 pixels for the status list and starts the log text at 302.
        QCOMPARE(m_bar->GetStatusList()->width(), split - 12);
        QCOMPARE(m_bar->GetLogText()->x(), split + 2);
    }

    // Until the history views fill them, the Current Status, History and Statistics panes
    // say in a line that there is nothing to show, rather than staying blank.
    void emptyPanesSaySo_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("Current Status") << int(CLogBar::TAB_STATUS);
        QTest::newRow("History") << int(CLogBar::TAB_HISTORY);
        QTest::newRow("Statistics") << int(CLogBar::TAB_STATISTICS);
    }

    void emptyPanesSaySo()
    {
        QFETCH(int, tab);
        m_bar->GetTabBar()->setCurrentIndex(tab);
        QWidget *pane = tab == CLogBar::TAB_STATUS    ? m_bar->GetStatusList()->viewport()
                        : tab == CLogBar::TAB_HISTORY ? m_bar->GetEventList()->viewport()
                                                      : m_bar->GetGraphPanel();
        QTRY_VERIFY(pane->isVisible());
        const QImage image = pane->grab().toImage();
        // The pixel near the corner is taken as background; each pixel that differs counts 1.
        // Asking for more than 20 keeps a few stray ones from passing for a line of text.
        const QRgb background = image.pixel(1, 1);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixel(x, y) != background;
        }
        QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
        // Rows of their own replace the line.
        if (tab != CLogBar::TAB_STATISTICS) {
            QTreeWidget *list = tab == CLogBar::TAB_STATUS
                                    ? static_cast<QTreeWidget *>(m_bar->GetStatusList())
                                    : static_cast<QTreeWidget *>(m_bar->GetEventList());
            // Giving the list as parent adds the row to it, and deleting the row takes it out
            // again.
            auto *row = new QTreeWidgetItem(list, {QStringLiteral("web")});
            QVERIFY(list->viewport()->grab().toImage() != image);
            delete row;
        }
    }

private:
    // Declared before m_frame and so destroyed after it: the folder is still there when the frame
    // stores its settings.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CMainFrame> m_frame;
    CLogBar *m_bar = nullptr;
};

int main(int argc, char *argv[])
{
    return TestMain::Run<tst_LogBar, QApplication>(argc, argv);
}

#include "tst_logbar.moc"
