/*
 * Checks the result lists' context menu on the lists of two dialogs, filled with made-up cells so
 * that no run has to be started. MakeList builds the dialog and hands out its list and menu, and
 * Capture puts a recording callback in place of showing the menu. The tests then call the menu's
 * actions directly and compare the bytes they produce with the data row. initTestCase has to come
 * first, because it sets the environment variables on which the print checks depend.
 */
#include "tools/PingDlg.h"
#include "tools/ResultListMenu.h"
#include "tools/TraceRouteDlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <unistd.h>

// The one context menu of the tools' result lists, over every list that has it: the same
// items, enabling and positioning, each list with its own row join and print file.
class tst_ResultListMenu : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void menu_data();
    void menu();
    void positions_data();
    void positions();
    void clearAndSelectAll_data();
    void clearAndSelectAll();

private:
    // A dialog with the two pointers taken from it. They are plain pointers, so the dialog has to
    // be kept for as long as the list or the menu is used.
    struct CList
    {
        std::unique_ptr<QWidget> dialog;
        QTreeWidget *list = nullptr;
        CResultListMenu *menu = nullptr;
    };
    static CList MakeList(const QString &kind);
    static void AddRows(QTreeWidget *list, int rows);
    QTemporaryDir m_dir;
};

namespace {

// Copies of what a menu offered, so a test does not touch the QMenu after the callback has
// returned. The map goes from the action's id to its enabled state.
struct CShownMenu
{
    // Tells a menu that was not opened from one that was, whatever the other fields hold.
    bool shown = false;
    QPoint pos;
    QMap<int, bool> enabled;
    QStringList texts;
};

// The callback keeps a reference to shown, which must live as long as the menu may open. To start
// afresh, positions() assigns an empty value to the same object instead of making a new one.
void Capture(CResultListMenu *menu, CShownMenu &shown)
{
    menu->m_fnShowMenu = [&shown](QMenu *m) {
        shown.shown = true;
        shown.pos = m->pos();
        for (QAction *action : m->actions()) {
            // A separator without an id would be entered under key 0, the value toInt gives for
            // empty data.
            if (action->isSeparator())
                continue;
            shown.enabled[action->data().toInt()] = action->isEnabled();
            shown.texts << action->text();
        }
    };
}

} // namespace

void tst_ResultListMenu::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Print files go below this temporary folder; the printing program copies them here.
    qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    const QString script = m_dir.filePath("print.sh");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script copies its first argument to "printed" in the test's folder. The quotes keep
    // paths with blanks in one piece.
    file.write("#!/bin/sh\ncp \"$1\" \"" + m_dir.filePath("printed").toLocal8Bit() + "\"\n");
    // Closing writes out the buffered text. It also has to come before the script is run, as Linux
    // refuses to execute a file that is open for writing.
    file.close();
    // A newly created file has no execute permission, and without it the script could not be
    // started as a program.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KORRIMAT_PRINT", script.toLocal8Bit());
}

void tst_ResultListMenu::cleanupTestCase()
{
    qunsetenv("KORRIMAT_PRINT");
}

// The list and menu are fetched while the pointer still has the dialog's own type, since QWidget
// has no such getters. The move hands over ownership and leaves the widget where it is, so both
// pointers stay valid. A kind other than "ping" gives the trace dialog.
tst_ResultListMenu::CList tst_ResultListMenu::MakeList(const QString &kind)
{
    CList made;
    if (kind == "ping") {
        auto dialog = std::make_unique<CPingDlg>();
        made.list = dialog->GetResultList();
        made.menu = dialog->GetListMenu();
        made.dialog = std::move(dialog);
    } else {
        auto dialog = std::make_unique<CTraceRouteDlg>();
        made.list = dialog->GetHopList();
        made.menu = dialog->GetListMenu();
        made.dialog = std::move(dialog);
    }
    made.dialog->show();
    return made;
}

void tst_ResultListMenu::AddRows(QTreeWidget *list, int rows)
{
    for (int row = 0; row < rows; ++row) {
        auto *item = new QTreeWidgetItem(list);
        // The text tells the cell's place, such as "r1c2" for row 1 and column 2, so a lost column
        // or swapped rows show up in the saved bytes.
        for (int column = 0; column < list->columnCount(); ++column)
            item->setText(column, QStringLiteral("r%1c%2").arg(row).arg(column));
    }
}

// The saved text covers the whole list and the copied text just the selected rows; both end each
// line with a carriage return and a line feed. For the empty lists these two columns are not used,
// because menu() returns before it saves.
void tst_ResultListMenu::menu_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<bool>("rowItems"); // Save as, Clear, Print
    QTest::addColumn<bool>("copyItem");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QByteArray>("copied");
    QTest::addColumn<QString>("printFile");

    QTest::newRow("ping, empty list") << "ping" << 0 << QList<int>{} << false << false
                                      << QByteArray() << QByteArray() << "ping.txt";
    // Rows are enough for Save as, Clear and Print, while Copy needs a selection as well.
    QTest::newRow("ping, rows, none selected")
        << "ping" << 2 << QList<int>{} << true << false
        << QByteArray("r0c0\tr0c1\tr0c2\tr0c3\r\nr1c0\tr1c1\tr1c2\tr1c3\r\n") << QByteArray()
        << "ping.txt";
    // Three selected rows give three tab-joined lines, in row order whatever the order of
    // selecting.
    QTest::newRow("ping, three selected of four")
        << "ping" << 4 << QList<int>{3, 0, 1} << true << true
        << QByteArray("r0c0\tr0c1\tr0c2\tr0c3\r\nr1c0\tr1c1\tr1c2\tr1c3\r\n"
                      "r2c0\tr2c1\tr2c2\tr2c3\r\nr3c0\tr3c1\tr3c2\tr3c3\r\n")
        << QByteArray("r0c0\tr0c1\tr0c2\tr0c3\r\nr1c0\tr1c1\tr1c2\tr1c3\r\n"
                      "r3c0\tr3c1\tr3c2\tr3c3\r\n")
        << "ping.txt";
    // The hop list joins its five columns with two blanks.
    QTest::newRow("trace, empty list") << "trace" << 0 << QList<int>{} << false << false
                                       << QByteArray() << QByteArray() << "tracerouter.txt";
    QTest::newRow("trace, one selected of two")
        << "trace" << 2 << QList<int>{1} << true << true
        << QByteArray("r0c0  r0c1  r0c2  r0c3  r0c4\r\nr1c0  r1c1  r1c2  r1c3  r1c4\r\n")
        << QByteArray("r1c0  r1c1  r1c2  r1c3  r1c4\r\n") << "tracerouter.txt";
}

void tst_ResultListMenu::menu()
{
    QFETCH(QString, kind);
    QFETCH(int, rows);
    QFETCH(QList<int>, selected);
    QFETCH(bool, rowItems);
    QFETCH(bool, copyItem);
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, copied);
    QFETCH(QString, printFile);

    CList made = MakeList(kind);
    AddRows(made.list, rows);
    // Rows are selected in the order given, such as 3, 0, 1. The list has to allow several
    // selected rows, or selecting 1 would undo the first two.
    for (int row : selected)
        made.list->topLevelItem(row)->setSelected(true);

    CShownMenu shown;
    Capture(made.menu, shown);
    made.menu->OpenAt(QPoint(10, 10));
    QVERIFY(shown.shown);
    QCOMPARE(shown.texts, (QStringList{"&Save as", "&Clear", "&Print", "Cop&y", "Select &All"}));
    // value() gives false for an id that is not in the map, so it is the comparison of the texts
    // that proves a disabled item is there.
    QCOMPARE(shown.enabled.value(CResultListMenu::ID_SAVE_AS), rowItems);
    QCOMPARE(shown.enabled.value(CResultListMenu::ID_CLEAR), rowItems);
    QCOMPARE(shown.enabled.value(CResultListMenu::ID_PRINT), rowItems);
    QCOMPARE(shown.enabled.value(CResultListMenu::ID_COPY), copyItem);
    // Select All is expected to be enabled even for an empty list.
    QCOMPARE(shown.enabled.value(CResultListMenu::ID_SELECT_ALL), true);
    if (!rows)
        return;

    // Save as replaces the chosen file without asking.
    const QString path = m_dir.filePath(kind + "-saved.txt");
    {
        // Two ping rows make 42 bytes and this text 56, so a save that did not truncate the file
        // would leave a tail. The inner scope closes the file before SaveAs writes to it.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer file that must not show through");
    }
    made.menu->m_fnGetSavePath = [&path](QWidget *) { return path; };
    made.menu->SaveAs();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), saved);

    if (copyItem) {
        // Emptied first, so that text left by an earlier data row cannot pass for this one's.
        QApplication::clipboard()->clear();
        made.menu->Copy();
        QCOMPARE(QApplication::clipboard()->text().toUtf8(), copied);
    }

    // Print writes the rows into the user's own print folder and hands that file on.
    QFile::remove(m_dir.filePath("printed"));
    made.menu->Print();
    // The folder name holds the effective user id: for id 1000 it ends in "-1000/", so two users
    // with the same temporary folder get different ones.
    const QString folder = m_dir.path() + QStringLiteral("/korrimat-%1/").arg(geteuid());
    QCOMPARE(QString::fromStdString(made.menu->m_strLastPrintPath), folder + printFile);
    QFile printedSource(folder + printFile);
    QVERIFY(printedSource.open(QIODevice::ReadOnly));
    // The file handed to the print program is checked before the program's copy, which tells an
    // error in writing from one in handing on.
    QCOMPARE(printedSource.readAll(), saved);
    QFile printed(m_dir.filePath("printed"));
    // The print program runs on its own, and its copy can exist before it is complete. The size is
    // therefore waited for as well, before the file is opened.
    QTRY_VERIFY(printed.exists() && printed.size() == saved.size());
    QVERIFY(printed.open(QIODevice::ReadOnly));
    QCOMPARE(printed.readAll(), saved);
}

void tst_ResultListMenu::positions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("ping") << "ping";
    QTest::newRow("trace") << "trace";
}

void tst_ResultListMenu::positions()
{
    QFETCH(QString, kind);
    CList made = MakeList(kind);
    // Positions on the screen are compared below, so the window has to be up before they are
    // computed.
    QVERIFY(QTest::qWaitForWindowExposed(made.dialog.get()));
    AddRows(made.list, 3);
    CShownMenu shown;
    Capture(made.menu, shown);
    QWidget *viewport = made.list->viewport();

    // A right click in the rows opens the menu at the mouse.
    const QPoint inRows(20, 5);
    // Sent to the viewport, the widget that gets an item view's mouse events. The event carries
    // the point in both local and screen coordinates.
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, inRows, viewport->mapToGlobal(inRows));
    QApplication::sendEvent(viewport, &mouse);
    QVERIFY(shown.shown);
    QCOMPARE(shown.pos, viewport->mapToGlobal(inRows));

    // A right click on the column headers opens nothing.
    shown = CShownMenu();
    QHeaderView *header = made.list->header();
    const QPoint onHeader(15, header->height() / 2);
    QContextMenuEvent headerClick(QContextMenuEvent::Mouse, onHeader,
                                  header->viewport()->mapToGlobal(onHeader));
    QApplication::sendEvent(header->viewport(), &headerClick);
    QVERIFY(!shown.shown);

    // From the keyboard: at the first selected row, else at the top of the rows.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0),
                          made.list->mapToGlobal(QPoint(0, 0)));
    // A keyboard request goes to the list itself, and its point (0, 0) lies above the headers. The
    // menu is still expected at the viewport's corner, below them.
    QApplication::sendEvent(made.list, &key);
    QVERIFY(shown.shown);
    QCOMPARE(shown.pos, viewport->mapToGlobal(QPoint(0, 0)));
    shown = CShownMenu();
    // Row 2 is selected before row 1, so "first" has to mean the position in the list and not the
    // order of selecting.
    made.list->topLevelItem(2)->setSelected(true);
    made.list->topLevelItem(1)->setSelected(true);
    QContextMenuEvent key2(QContextMenuEvent::Keyboard, QPoint(0, 0),
                           made.list->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(made.list, &key2);
    QVERIFY(shown.shown);
    // visualItemRect gives viewport coordinates, so the point is mapped from the viewport and not
    // from the list.
    QCOMPARE(shown.pos, viewport->mapToGlobal(
                            made.list->visualItemRect(made.list->topLevelItem(1)).topLeft()));
}

void tst_ResultListMenu::clearAndSelectAll_data()
{
    // The same two kinds of list serve here, so a list added to positions_data() is covered by
    // this test too.
    positions_data();
}

void tst_ResultListMenu::clearAndSelectAll()
{
    QFETCH(QString, kind);
    CList made = MakeList(kind);
    AddRows(made.list, 3);
    made.menu->SelectAll();
    QCOMPARE(made.list->selectedItems().size(), 3);
    made.menu->Clear();
    QCOMPARE(made.list->topLevelItemCount(), 0);
}

QTEST_MAIN(tst_ResultListMenu)
#include "tst_resultlistmenu.moc"
