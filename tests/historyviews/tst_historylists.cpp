/*
 * Checks the status and event lists on their own, against a hand-built device and a new copy of
 * the history database for each test. A test writes records through the database object that the
 * event list reads. It then compares the list's rows as text, the state of the context menu and,
 * after a delete, what the database file holds. The device is one member shared by the whole run,
 * and init puts its identity and services back before each test.
 */
#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryStatements.h"
#include "historyviews/EventList.h"
#include "historyviews/HistoryListActions.h"
#include "historyviews/StatusList.h"
#include "monitor/DeviceItem.h"
#include "tests/common/TestDatabase.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The Current Status and History lists of the log bar.

namespace {

// Joins the first three columns of each row with bars, so an empty column still shows: a service
// that never answered gives "smtp||".
QStringList Texts(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        rows << item->text(0) + '|' + item->text(1) + '|' + item->text(2);
    }
    return rows;
}

// Maps each entry's text, ampersand included, to whether it is enabled. Separators are left out.
// Looking up an entry that is not in the menu also gives false, so a check for "disabled" alone
// does not prove the entry exists.
QMap<QString, bool> MenuState(QMenu *menu)
{
    QMap<QString, bool> state;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            state[action->text()] = action->isEnabled();
    return state;
}

struct Service
{
    QString name;
    QString lastUp;
    int wasUp;
};

} // namespace

class tst_HistoryLists : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // records written by another.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_path = m_dir->filePath(QStringLiteral("map.mdb")).toStdString();
        std::string error;
        QVERIFY2(CopyFileExclusive(HISTORY_TEMPLATE_PATH, m_path, &error), error.c_str());
        m_database.reset(new CHistoryDatabase);
        QVERIFY(m_database->Open(m_path));
        // Records written with id 7 belong to this device, and those with another id must not
        // show. Status and last response are not reset here, so a test that depends on them sets
        // them itself, as statusRows does.
        m_device.m_nDeviceId = 7;
        m_device.m_strHostName = "files";
        // deviceNamedOneWay sets an address. Left in place, it would let later tests match event
        // names against it.
        m_device.m_strAddress.clear();
        m_device.RemoveAllServices();
    }
    // The database object goes before the directory, because QTemporaryDir deletes the files in it
    // when it is destroyed.
    void cleanup()
    {
        m_database.reset();
        m_dir.reset();
    }

    void statusRows_data()
    {
        // Values streamed into a row must have exactly the column's type, hence the casts of the
        // status constants to uint below.
        QTest::addColumn<uint>("status");
        QTest::addColumn<QString>("lastResponse");
        QTest::addColumn<QList<Service>>("services");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("images");
        // Image 1 goes with Up, 0 with Missed and 3 with a blank status. The service smtp has
        // neither an up flag nor a time, so its last two columns stay empty and its image is 3.
        QTest::newRow("up, with a service up and one that never answered")
            << uint(STATUS_GREEN) << "2026-12-18, 10:00:00"
            << QList<Service>{{"http", "2026-12-18, 10:00:01", 1}, {"smtp", "", 0}}
            << QStringList{"files|Up|2026-12-18, 10:00:00", "http|Up|2026-12-18, 10:00:01",
                           "smtp||"}
            << QList<int>{1, 1, 3};
        // The up flag is 0 as for smtp above, but there is a last answer, so the service counts as
        // missed instead of never seen.
        QTest::newRow("red shows missed whatever its last answer")
            << uint(STATUS_RED) << "2026-12-18, 10:00:00"
            << QList<Service>{{"http", "2026-12-18, 09:00:00", 0}}
            << QStringList{"files|Missed|2026-12-18, 10:00:00", "http|Missed|2026-12-18, 09:00:00"}
            << QList<int>{0, 0};
        QTest::newRow("never polled") << uint(STATUS_GREY) << "" << QList<Service>{}
                                      << QStringList{"files||"} << QList<int>{3};
    }
    void statusRows()
    {
        QFETCH(uint, status);
        QFETCH(QString, lastResponse);
        QFETCH(QList<Service>, services);
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, images);
        m_device.m_crStatus = status;
        m_device.m_strLastResponse = lastResponse.toStdString();
        // GetService(i) must return the service just added, so this relies on services keeping the
        // order in which they were added. The ports 80, 81 and so on only keep them apart.
        for (int i = 0; i < services.size(); ++i) {
            m_device.AddService(services[i].name.toStdString(), 80 + i, services[i].wasUp);
            m_device.GetService(i)->m_strLastUp = services[i].lastUp.toStdString();
        }
        CStatusList list;
        list.ShowDevice(&m_device);
        QCOMPARE(Texts(&list), rows);
        QList<int> got;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            got << list.GetRowImage(i);
        QCOMPARE(got, images);
        QCOMPARE(list.headerItem()->text(0), QStringLiteral("Host / Sevice"));
        // Seven entries and two separators make nine actions.
        QCOMPARE(list.CreateContextMenu(&list)->actions().size(), 9);
        // The entries in their groups; the status list has rows but nothing to clear.
        std::unique_ptr<QMenu> menu(list.CreateContextMenu(&list));
        QStringList entries;
        for (const QAction *action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(entries, (QStringList{"&Save as", "&Clear", "-", "&Print", "Cop&y", "Select &All",
                                       "-", "Background Color", "Text Color"}));
        // Saving and printing need only rows, while copying needs a selection, and nothing is
        // selected yet.
        const QMap<QString, bool> state = MenuState(menu.get());
        QVERIFY(state["&Save as"] && state["&Print"] && !state["&Clear"] && !state["Cop&y"]);
        // "Select &All" selects every row, after which "Cop&y" is offered.
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Select &All"))
                action->trigger();
        QCOMPARE(list.selectedItems().size(), list.topLevelItemCount());
        // The states are read from a second menu, created after the selection was made.
        menu.reset(list.CreateContextMenu(&list));
        QVERIFY(MenuState(menu.get())["Cop&y"]);
    }

    // What the graph panel saves: each row with CR LF, in UTF-8, replacing the file.
    void rowsFile()
    {
        // The first text is longer than the second, so bytes left over from it would show up in
        // the comparison if the file were not truncated.
        const QString path = m_dir->filePath(QStringLiteral("rows.txt"));
        QVERIFY(HistoryViews::WriteRowsFile(path, QStringLiteral("an older and longer text")));
        // The second row holds two non-ASCII letters given as UTF-8 bytes. The same bytes must
        // come back from the file, each row followed by CR LF.
        const QString rows = HistoryViews::RowsText(
            {QStringLiteral("1.5\tYes"), QString::fromUtf8("Gr\xC3\xBC\xC3\x9F")});
        QCOMPARE(HistoryViews::WriteRowsFile(path, rows), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("1.5\tYes\r\nGr\xC3\xBC\xC3\x9F\r\n"));
        // The directory "none" does not exist, so the file cannot be opened and the result is 0
        // instead of 1.
        QCOMPARE(
            HistoryViews::WriteRowsFile(m_dir->filePath(QStringLiteral("none/rows.txt")), rows), 0);
    }

    void menuRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("opens");
        QTest::newRow("right click on the rows") << "rows" << true;
        QTest::newRow("right click on the headers") << "headers" << false;
        QTest::newRow("menu key") << "keyboard" << true;
        QTest::newRow("shift F10") << "shift-f10" << true;
    }
    void menuRequests()
    {
        QFETCH(QString, request);
        QFETCH(bool, opens);
        CStatusList list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Shift+F10 is sent as a key press, so the list has to turn it into a menu request. The
        // menu key case delivers a ready-made context menu event.
        if (request == QStringLiteral("shift-f10")) {
            QTest::keyClick(&list, Qt::Key_F10, Qt::ShiftModifier);
        } else {
            // Mouse events in a scroll area arrive at its viewport, and the header is a scroll
            // area with a viewport of its own. A keyboard request goes to the list itself.
            QWidget *target = request == QStringLiteral("rows")      ? list.viewport()
                              : request == QStringLiteral("headers") ? list.header()->viewport()
                                                                     : &list;
            const auto reason = request == QStringLiteral("keyboard") ? QContextMenuEvent::Keyboard
                                                                      : QContextMenuEvent::Mouse;
            QContextMenuEvent event(reason, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(target, &event);
        }
        // This line is reached only if the list opens its menu without blocking. With
        // QMenu::exec() the event call above would not return until the menu was closed.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QCOMPARE(menu != nullptr, opens);
        if (menu) {
            QCOMPARE(menu->actions().size(), 9);
            // At the mouse; from the keyboard, without a selected row, at the list's corner.
            QCOMPARE(menu->pos(), request == QStringLiteral("rows")
                                      ? list.viewport()->mapToGlobal(QPoint(5, 5))
                                      : list.mapToGlobal(QPoint(0, 0)));
            // A popup left open could be taken for the next row's menu by activePopupWidget().
            menu->close();
        }
    }

    void eventsLoadAndMenu()
    {
        CEventList list;
        list.SetDevice(m_database.get(), &m_device);
        QCOMPARE(list.topLevelItemCount(), 0);
        std::unique_ptr<QMenu> menu(list.CreateContextMenu(&list));
        const QMap<QString, bool> empty = MenuState(menu.get());
        QVERIFY(!empty["&Save as"] && !empty["&Print"] && !empty["Cop&y"] && !empty["&Clear"]);
        QVERIFY(empty["Select &All"] && empty["Background Color"] && empty["Text Color"]);

        // Two records are for the shown device and one for device 8, which must stay out of the
        // list. "Down" is the stored word; the list shows it as "Missed".
        Write(CStatusChange{7, "10.0.0.7", "Down", "2026-12-18, 10:00:00"});
        Write(CStatusChange{7, "http", "Up", "2026-12-18, 10:05:00"});
        Write(CStatusChange{8, "other", "Up", "2026-12-18, 10:06:00"});
        // Two rows are added but the result is 1, so it tells whether anything was new and not how
        // many rows came.
        QCOMPARE(list.Refresh(), 1);
        QCOMPARE(Texts(&list), (QStringList{"10.0.0.7|Missed|2026-12-18, 10:00:00",
                                            "http|Up|2026-12-18, 10:05:00"}));
        // Nothing new: the rows stay as they are.
        QTreeWidgetItem *first = list.topLevelItem(0);
        // The same item pointer afterwards proves that the rows were kept and not rebuilt with
        // equal text.
        QCOMPARE(list.Refresh(), 0);
        QCOMPARE(list.topLevelItem(0), first);

        list.topLevelItem(1)->setSelected(true);
        menu.reset(list.CreateContextMenu(&list));
        const QMap<QString, bool> rows = MenuState(menu.get());
        QVERIFY(rows["&Save as"] && rows["&Print"] && rows["Cop&y"] && rows["&Clear"]);
        // Only the selected row is copied, with tabs between the columns and CR LF at the end.
        list.CopyRows();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("http\tUp\t2026-12-18, 10:05:00\r\n"));
        // "&Clear" deletes the selected event from the database, not the whole list.
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("&Clear"))
                action->trigger();
        QCOMPARE(Texts(&list), QStringList{"10.0.0.7|Missed|2026-12-18, 10:00:00"});
        // The deleted event neither comes back nor counts as news.
        QCOMPARE(list.Refresh(), 0);

        // Clear() empties the view. The "&Clear" entry used above is something else: it deletes
        // selected events from the database.
        list.Clear();
        QCOMPARE(list.topLevelItemCount(), 0);
        list.DeleteEvents(); // no database: nothing happens
    }

    // Placing names the device by its host name, polling by its address: one name shows.
    void deviceNamedOneWay()
    {
        m_device.m_strHostName = "plainhost.lan";
        m_device.m_strAddress = "10.77.2.12";
        Write(CStatusChange{7, "plainhost.lan", "Up", "2026-12-18, 10:00:00"});
        Write(CStatusChange{7, "10.77.2.12", "Down", "2026-12-18, 10:01:00"});
        Write(CStatusChange{7, "http", "Down", "2026-12-18, 10:01:00"});
        CEventList list;
        list.SetDevice(m_database.get(), &m_device);
        QCOMPARE(Texts(&list), (QStringList{"plainhost.lan|Up|2026-12-18, 10:00:00",
                                            "plainhost.lan|Missed|2026-12-18, 10:01:00",
                                            "http|Missed|2026-12-18, 10:01:00"}));
        // The row shown by name still deletes the row stored by address.
        list.topLevelItem(1)->setSelected(true);
        list.DeleteEvents();
        // The http event has the same time as the deleted one, 10:01:00, and has to survive. The
        // query shows the names as stored, not as displayed.
        QCOMPARE(QueryRows(m_path, "select sevice, event_des from eventdata"),
                 (QStringList{"plainhost.lan|Up", "http|Down"}));
    }

    // Two services went down in the same second; deleting one leaves the other.
    void deleteRemovesExactlyTheSelected()
    {
        // These two events differ in nothing but the service name, so a delete that matched on
        // device, time and status would take both.
        Write(CStatusChange{7, "http", "Down", "2026-12-18, 10:00:00"});
        Write(CStatusChange{7, "smtp", "Down", "2026-12-18, 10:00:00"});
        // The apostrophe would end a quoted SQL string early if the name were put into the
        // statement unescaped.
        Write(CStatusChange{7, "it's", "Up", "2026-12-18, 10:01:00"});
        CEventList list;
        list.SetDevice(m_database.get(), &m_device);
        QCOMPARE(list.topLevelItemCount(), 3);
        list.topLevelItem(0)->setSelected(true);
        list.topLevelItem(2)->setSelected(true);
        list.DeleteEvents();
        QCOMPARE(Texts(&list), QStringList{"smtp|Missed|2026-12-18, 10:00:00"});
        // Reading the table as well proves that the rows left the database and not just the list.
        QCOMPARE(QueryRows(m_path, "select sevice, event_des, event_time from eventdata"),
                 QStringList{"smtp|Down|2026-12-18, 10:00:00"});
    }

    void sortByHeader()
    {
        // Written in an order that is not alphabetical, so the first row can only be "Alpha" if
        // the click sorted the list.
        Write(CStatusChange{7, "beta", "Up", "2026-12-18, 10:00:02"});
        Write(CStatusChange{7, "Alpha", "Down", "2026-12-18, 10:00:03"});
        Write(CStatusChange{7, "gamma", "Up", "2026-12-18, 10:00:01"});
        CEventList list;
        list.SetDevice(m_database.get(), &m_device);
        QCOMPARE(list.GetSortDescending(), 1);
        // Calling the header's signal directly stands in for a click and works without showing the
        // list.
        list.header()->sectionClicked(0);
        QCOMPARE(list.GetSortColumn(), 0);
        QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("Alpha"));
        QCOMPARE(list.topLevelItem(2)->text(0), QStringLiteral("gamma"));
        // A second click on the same column turns the order round, which brings "gamma" to the
        // top.
        list.header()->sectionClicked(0);
        QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("gamma"));
        list.header()->sectionClicked(2);
        QCOMPARE(list.topLevelItem(0)->text(2), QStringLiteral("2026-12-18, 10:00:01"));
    }

private:
    // QVERIFY returns from this helper only: a failed write marks the test as failed, but the
    // calling test runs on.
    template<typename Record>
    void Write(const Record &record)
    {
        QVERIFY(WriteRecord(*m_database, record));
    }

    // Declared before the database so that, even without cleanup, the directory would be destroyed
    // after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_path;
    std::unique_ptr<CHistoryDatabase> m_database;
    CDeviceItem m_device;
};

// Supplies a main() with a QApplication, which widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_HistoryLists)
#include "tst_historylists.moc"
