/*
 * Drives the graph panel and its setting dialog through their public calls and looks at table
 * rows, statistics, database rows and painted pixels. Before a test runs, a fresh copy of the
 * template database, a device with two services and one SNMP object, and a panel on a fixed clock
 * are built. A test then typically writes records, gives database and device to SetDevice, picks
 * an item in the list and checks what the panel loaded. Records have to be written before
 * SetDevice, an item change or Refresh, since those are the points where the tests expect them to
 * be picked up. Pixel tests paint into an image and find their coordinates with a mapping rebuilt
 * from the panel's plot rectangle and range.
 */
#include "history/GraphAxis.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryFiles.h"
#include "history/HistoryStatements.h"
#include "historyviews/GraphPanel.h"
#include "historyviews/GraphSettingDlg.h"
#include "historyviews/SampleTableModel.h"
#include "monitor/DeviceItem.h"
#include "platform/Clock.h"
#include "tests/common/TestDatabase.h"
#include "tests/common/TestPrompts.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTreeWidget>

#include <memory>

// The graph panel of the Statistics tab and its Graph Setting dialog.

namespace {

// 2026-12-18 00:00:00 in UTC, the tests' time zone.
constexpr std::time_t T0 = 1797552000;
// The id used for nearly all records here. It also appears as a literal 9 in expected query
// results and in one raw insert, so changing it means changing those too.
constexpr int DEVICE = 9;

// Paints without showing the widget, so pixel tests need no exposed window. The image takes the
// panel's size, which makes the panel's plot coordinates valid in it unchanged. A new QImage has
// undefined contents, hence the white fill before painting.
QImage Paint(const CGraphPanel &panel)
{
    QImage image(panel.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    panel.PaintGraph(painter);
    return image;
}

// Anything paler than mid-grey counts as not drawn, so only strong lines and dots are found. The
// coordinates must lie inside the image, as pixel() gives no meaningful colour outside it.
bool Dark(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

// Lets a test turn a time and value into the pixel where the panel should have drawn it. It copies
// the range at the moment of the call, so call it after the device, item and settings are in
// place; a later change of range makes the mapping stale.
CGraphMapping MappingOf(const CGraphPanel &panel)
{
    const QRect plot = panel.GetPlotRect();
    CGraphMapping mapping;
    mapping.m_nLeft = plot.left();
    mapping.m_nTop = plot.top();
    mapping.m_nWidth = plot.width();
    // The plot's height less 5 pixels is used for the value scale. This has to agree with how the
    // panel scales values, or the expected rows shift against the drawn ones.
    mapping.m_nHeight = plot.height() - 5;
    mapping.m_timeStart = panel.GetRange().m_timeStart;
    mapping.m_timeEnd = panel.GetRange().m_timeEnd;
    mapping.m_fMinimum = panel.GetRange().m_fMinimum;
    mapping.m_fMaximum = panel.GetRange().m_fMaximum;
    return mapping;
}

} // namespace

// The test data row functions ending in _data feed the function of the same name, and init and
// cleanup run around each row, so rows share no database, device or panel.
class tst_GraphPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The expected texts and T0 as midnight hold only in UTC. Setting the variable alone isn't
        // enough for the C library: tzset makes it read the zone again, and this has to happen
        // before times are formatted.
        qputenv("TZ", "UTC");
        tzset();
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        // The database lives in a temporary directory of its own, so the copy never meets an
        // existing file and goes away with the directory.
        m_path = m_dir->filePath(QStringLiteral("map.mdb")).toStdString();
        std::string error;
        QVERIFY2(CopyFileExclusive(HISTORY_TEMPLATE_PATH, m_path, &error), error.c_str());
        m_database.reset(new CHistoryDatabase);
        QVERIFY(m_database->Open(m_path));
        m_device.reset(new CDeviceItem);
        m_device->m_nDeviceId = DEVICE;
        m_device->m_strHostName = "web";
        // The order matters: tests pick items by index, with 0 for the echo time, 1 for http, 2
        // for smtp and 3 for the SNMP object.
        m_device->AddService("http", 80, 1);
        m_device->AddService("smtp", 25, 1);
        CSnmpObjectSettings settings;
        // In this mode a row holds the difference between two successive readings, not the reading
        // itself, so readings 5 and 8 give one row of 3.
        settings.nDataMode = SNMP_MODE_CHANGE;
        m_device->AddSnmpObject("1.3.6.1.2.1.2.2.1.10.1", "ifInOctets.1", settings);
        m_panel.reset(new CGraphPanel(nullptr, &m_clock));
        // The splitter limits and the pixel tests depend on this size. With 1000 pixels across,
        // the right-hand splitter stop is expected at 850.
        m_panel->resize(1000, 400);
    }
    void cleanup()
    {
        // The panel goes first because it was given a plain pointer to the database. The database
        // goes before the directory, so that the file is closed by the time it is removed.
        m_panel.reset();
        m_database.reset();
        m_dir.reset();
    }

    void itemList()
    {
        m_panel->SetDevice(m_database.get(), m_device.get());
        QTreeWidget *items = m_panel->GetItemList();
        QStringList names;
        for (int i = 0; i < items->topLevelItemCount(); ++i)
            names << items->topLevelItem(i)->text(0);
        QCOMPARE(names,
                 (QStringList{"ICMP echo time", "http status", "smtp status", "ifInOctets.1"}));
        // SetDevice selects the first item by itself, which is why the echo tests never touch the
        // item list.
        QCOMPARE(items->currentItem(), items->topLevelItem(0));
        QCOMPARE(m_panel->HasRows(), 0);
    }

    void itemColumnsFit()
    {
        // Appended as a fifth item to put a long name in the first column; the item selected below
        // is still the one at index 3.
        m_device->AddSnmpObject("1.3.6.1.2.1.25.5.1.1.2.1234", "hrSWRunPerfMem.1234",
                                CSnmpObjectSettings());
        // Two readings are the least that give a change row, and without a row the item would have
        // no time range to show in its second column.
        Write(CSnmpReading{DEVICE, "5", At(T0 + 60), "ifInOctets.1", 1, 2});
        Write(CSnmpReading{DEVICE, "8", At(T0 + 120), "ifInOctets.1", 1, 2});
        m_panel->SetDevice(m_database.get(), m_device.get());
        QTreeWidget *items = m_panel->GetItemList();
        items->setCurrentItem(items->topLevelItem(3));
        QVERIFY(!items->topLevelItem(3)->text(1).isEmpty());
        // The range's two time texts and the long item name are shown whole.
        for (int column = 0; column < 2; ++column) {
            // The cast is needed to compile: QTreeView overrides sizeHintForColumn as protected,
            // while the base class QAbstractItemView has it public. The call is virtual, so the
            // tree's own version still runs.
            QVERIFY2(items->columnWidth(column) >=
                         static_cast<QAbstractItemView *>(items)->sizeHintForColumn(column),
                     qPrintable(QString::number(column)));
        }
        QVERIFY(items->columnWidth(1) > 220);
    }

    void snmpChangeRowsAndTable()
    {
        // The value also sets the time: 5, 8 and 12 are read 300, 480 and 720 seconds after T0,
        // that is at 00:05, 00:08 and 00:12.
        for (const char *value : {"5", "8", "12"})
            Write(
                CSnmpReading{DEVICE, value, At(T0 + 60 * std::atoi(value)), "ifInOctets.1", 1, 2});
        m_panel->SetDevice(m_database.get(), m_device.get());
        m_panel->GetItemList()->setCurrentItem(m_panel->GetItemList()->topLevelItem(3));
        CSampleTableModel *model = m_panel->GetSampleModel();
        // Three readings give two rows, as the first has nothing to be compared with: 8 - 5 = 3 at
        // 00:08 and 12 - 8 = 4 at 00:12. The item's range therefore starts at 00:08, not at 00:05.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->RowText(0), QStringLiteral("3.0000\t") + Q(At(T0 + 480)) + "\tYes");
        QCOMPARE(model->RowText(1), QStringLiteral("4.0000\t") + Q(At(T0 + 720)) + "\tYes");
        QCOMPARE(m_panel->GetItemList()->topLevelItem(3)->text(1),
                 QStringLiteral("2026-12-18 00:08:00 - 2026-12-18 00:12:00"));

        m_panel->SetTableMode(1);
        m_panel->show();
        QVERIFY(m_panel->GetSampleTable()->isVisible());
        // Header clicks sort by text, the first click descending.
        m_panel->GetSampleTable()->horizontalHeader()->sectionClicked(0);
        // The signal is emitted directly in place of a mouse click. After the first one 3.0000 is
        // on top and after the second 4.0000, so a repeated click on the same column reverses the
        // order.
        QCOMPARE(model->Text(0, 0), QStringLiteral("3.0000"));
        m_panel->GetSampleTable()->horizontalHeader()->sectionClicked(0);
        QCOMPARE(model->Text(0, 0), QStringLiteral("4.0000"));
    }

    // Two echo rows of the same device in the same second stay apart from other devices'.
    void deleteSamplesRemovesExactlyThose()
    {
        Write(CResponseSample{DEVICE, 10, T0 + 60});
        Write(CResponseSample{DEVICE, 20, T0 + 120});
        Write(CResponseSample{DEVICE, 30, T0 + 180});
        // Same second as the sample deleted below but another device. A delete that went by time
        // alone would take this row as well.
        Write(CResponseSample{DEVICE + 1, 40, T0 + 120});
        m_panel->SetDevice(m_database.get(), m_device.get());
        m_panel->show();
        QCOMPARE(m_panel->GetSampleModel()->rowCount(), 3);
        QCOMPARE(m_panel->CanDelete(), 0); // not in table mode
        m_panel->SetTableMode(1);
        QTableView *table = m_panel->GetSampleTable();
        // Row 1 is the sample of 20 at T0 + 120. Deleting needs both table mode and a selected
        // row.
        table->selectRow(1);
        QCOMPARE(m_panel->CanDelete(), 1);
        m_panel->DeleteSamples();
        QCOMPARE(m_panel->GetSampleModel()->rowCount(), 2);
        // Read through the file path and not through the model, to show that the row left the
        // database and not just the table.
        QCOMPARE(QueryRows(m_path, "select device_id, rtt from performdata order by rowid"),
                 (QStringList{"9|10.0000", "9|30.0000", "10|40.0000"}));

        // Service events are not samples to delete.
        Write(CStatusChange{DEVICE, "http", "Down", At(T0 + 60)});
        // Changing the item loads the event written just above. Table mode stays on and a row is
        // selected, so the item's kind is the only thing left that can forbid deleting.
        m_panel->GetItemList()->setCurrentItem(m_panel->GetItemList()->topLevelItem(1));
        table->selectRow(0);
        QCOMPARE(m_panel->CanDelete(), 0);
        // The test owns the menu and frees it before the panel. A QObject that is deleted early
        // takes itself off its parent's list, so there is no second delete.
        std::unique_ptr<QMenu> menu(m_panel->CreateContextMenu(m_panel.get()));
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("&Clear"))
                QVERIFY(!action->isEnabled());
    }

    void echoPixels()
    {
        // A saved range with Auto off fixes the scale; otherwise the limits would come from the
        // data and 200 would not lie above the range. It has to be stored before SetDevice, which
        // reads it.
        SaveRange("ICMP echo time", T0, T0 + 1000, 0, 100);
        Write(CResponseSample{DEVICE, 50, T0 + 100});
        Write(CResponseSample{DEVICE, 50, T0 + 400});
        Write(CResponseSample{DEVICE, 200, T0 + 700}); // above the range: drawn at its top
        Write(CResponseSample{DEVICE, -1, T0 + 900});  // unanswered: not drawn
        m_panel->SetDevice(m_database.get(), m_device.get());
        // The table has all four rows, including the unanswered one and the one above the range;
        // only the drawing treats them differently.
        QCOMPARE(m_panel->GetSampleModel()->rowCount(), 4);
        const QImage image = Paint(*m_panel);
        const CGraphMapping m = MappingOf(*m_panel);
        const QRect plot = m_panel->GetPlotRect();
        const int y50 = m.Y(50);
        QVERIFY(Dark(image, m.X(T0 + 250), y50));     // line between the two 50s
        QVERIFY(Dark(image, m.X(T0 + 100), y50 + 1)); // the dot under the first sample
        QVERIFY(!Dark(image, m.X(T0 + 100), y50 + 3));
        QVERIFY(!Dark(image, m.X(T0 + 100) - 4, y50));       // nothing before the first sample
        QVERIFY(Dark(image, m.X(T0 + 700), plot.top() + 5)); // clipped to the maximum
        QVERIFY(!Dark(image, m.X(T0 + 700), plot.top() + 2));
        // T0 + 850 lies between the sample at 700 and the unanswered one at 900. The whole column
        // is searched because a line towards -1 would slope and could cross it at any height. The
        // bottom row is left out, as the axis runs there.
        for (int y = plot.top() + 1; y < plot.bottom(); ++y)
            QVERIFY2(!Dark(image, m.X(T0 + 850), y), qPrintable(QString::number(y)));
        // The axes.
        QVERIFY(Dark(image, plot.left(), plot.center().y()));
        QVERIFY(Dark(image, plot.center().x(), plot.bottom()));
    }

    void serviceSteps()
    {
        SaveRange("http status", T0, T0 + 1000, 0, 1);
        Write(CStatusChange{DEVICE, "http", "Down", At(T0 + 200)});
        Write(CStatusChange{DEVICE, "http", "Up", At(T0 + 600)});
        m_panel->SetDevice(m_database.get(), m_device.get());
        m_panel->GetItemList()->setCurrentItem(m_panel->GetItemList()->topLevelItem(1));
        // The last event is at T0 + 600 and the saved range ends at T0 + 1000, long before the
        // clock's T0 + 86400, so the tail is 1000 - 600 = 400 seconds.
        QCOMPARE(m_panel->GetStatistics().m_nTail, std::int64_t(400));
        // The saved limits 0 and 1 are not used for a service: its range is -1 to 2, which keeps
        // the two levels 0 and 1 off the edges of the plot.
        QCOMPARE(m_panel->GetRange().m_fMinimum, -1.0f);
        QCOMPARE(m_panel->GetRange().m_fMaximum, 2.0f);
        const QImage image = Paint(*m_panel);
        const CGraphMapping m = MappingOf(*m_panel);
        const int down = m.Y(0), up = m.Y(1);
        QVERIFY(Dark(image, m.X(T0 + 400), down));            // down between the events
        // Halfway between the levels at the moment of the event, a pixel is dark only if the
        // change is drawn as a vertical line.
        QVERIFY(Dark(image, m.X(T0 + 600), (down + up) / 2)); // the step up
        QVERIFY(Dark(image, m.X(T0 + 800), up));              // the tail
        QVERIFY(!Dark(image, m.X(T0 + 100), down));           // nothing before the first
        QVERIFY(!Dark(image, m.X(T0 + 400), up));
    }

    // Where monitoring paused (a day without samples between readings a minute apart) the
    // line stops. A row whose time cannot be read is in the table, not on the graph.
    void gapWhereMonitoringPaused()
    {
        SaveRange("ICMP echo time", T0, T0 + 3 * 86400, 0, 100);
        // One transaction around the inserts, since otherwise each of the 1200 or so would be
        // committed by itself, which is slow.
        QVERIFY(m_database->Execute("begin"));
        for (int i = 0; i < 600; ++i)
            Write(CResponseSample{DEVICE, 50, T0 + 60 * i});
        // The batch before ends at minute 599, so this sample follows after 4 minutes. The line
        // must bridge that but not the day and a half up to the next batch.
        Write(CResponseSample{DEVICE, 50, T0 + 60 * 603}); // a few minutes later
        for (int i = 0; i < 600; ++i)
            Write(CResponseSample{DEVICE, 50, T0 + 2 * 86400 + 60 * i});
        // Written as raw SQL because CResponseSample takes a numeric time and cannot carry an
        // unreadable one.
        Exec("insert into performdata values (9, '80.0000', 'the day the clock broke')");
        QVERIFY(m_database->Execute("commit"));
        m_panel->SetDevice(m_database.get(), m_device.get());
        CSampleTableModel *model = m_panel->GetSampleModel();
        // 600 + 1 + 600 timed rows and the untimed one.
        QCOMPARE(model->rowCount(), 1202);
        QStringList untimed;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->Text(row, 1) == QLatin1String("the day the clock broke"))
                untimed << model->RowText(row);
        QCOMPARE(untimed, QStringList{"80.0000\tthe day the clock broke\tYes"});
        // The untimed row's 80 is left out of the statistics too, or the maximum would be 80.
        QCOMPARE(m_panel->GetStatistics().m_fMaximum, 50.0f);

        // Both ways of drawing must find the gap, so the same checks run with thinning on and off.
        for (bool decimate : {true, false}) {
            m_panel->SetDecimation(decimate);
            const QImage image = Paint(*m_panel);
            const CGraphMapping m = MappingOf(*m_panel);
            const int y50 = m.Y(50);
            QVERIFY(Dark(image, m.X(T0 + 60 * 300), y50));
            QVERIFY(Dark(image, m.X(T0 + 60 * 500), y50));
            QVERIFY(Dark(image, m.X(T0 + 2 * 86400 + 60 * 300), y50));
            // Looks once an hour from half an hour after the last sample before the pause to half
            // an hour before the first one after it. The margins keep the dark ends of the two
            // lines out of the check.
            for (std::time_t t = T0 + 60 * 603 + 1800; t < T0 + 2 * 86400 - 1800; t += 3600)
                QVERIFY2(!Dark(image, m.X(t), y50), qPrintable(QString::number(t - T0)));
            // Nothing of the untimed row, drawn at 80 if it were anywhere.
            for (int x = m.X(T0) + 1; x < m.X(T0 + 3 * 86400); ++x)
                QVERIFY(!Dark(image, x, m.Y(80)));
        }
    }

    // Thinning to one column of points per pixel draws exactly what drawing every sample
    // draws.
    void decimatedEqualsWhole_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("pauses");
        // 20000 samples over seven days are about 30 seconds apart, so over twenty share a pixel
        // column. The 120 of the next row are 5040 seconds apart, several pixels, so thinning has
        // little to merge there.
        QTest::newRow("echo, dense") << 0 << 20000 << false;
        QTest::newRow("echo, sparse with dots") << 0 << 120 << false;
        QTest::newRow("echo, with pauses") << 0 << 3000 << true;
        QTest::newRow("service events") << 1 << 5000 << false;
    }
    void decimatedEqualsWhole()
    {
        QFETCH(int, item);
        QFETCH(int, samples);
        QFETCH(bool, pauses);
        // The fixed seed gives the same samples on each run, so a difference between the images
        // can be reproduced.
        QRandomGenerator random(17);
        QVERIFY(m_database->Execute("begin"));
        for (int i = 0; i < samples; ++i) {
            // The cast comes before the multiplication so that it is done in time_t: 20000 *
            // 604800 is about 12 billion, too much for a 32-bit int.
            std::time_t t = T0 + std::time_t(i) * 86400 * 7 / samples;
            // Every fifth hundred samples comes after a pause of six hours.
            if (pauses)
                t += std::time_t(i / 500) * 6 * 3600;
            if (item == 0) {
                // About one sample in twenty is unanswered and breaks the line; the others run
                // from 0.0 to 99.9. Breaks inside a pixel column are where thinning could most
                // easily differ.
                const double rtt = random.bounded(20) == 0 ? -1 : random.bounded(1000) / 10.0;
                Write(CResponseSample{DEVICE, rtt, t});
            } else {
                Write(CStatusChange{DEVICE, "http", i % 2 ? "Up" : "Down", At(t)});
            }
        }
        QVERIFY(m_database->Execute("commit"));
        m_panel->SetDevice(m_database.get(), m_device.get());
        if (item == 1)
            m_panel->GetItemList()->setCurrentItem(m_panel->GetItemList()->topLevelItem(1));
        QCOMPARE(m_panel->GetSampleModel()->rowCount(), samples);
        // Painted with the panel's initial setting, so this also relies on thinning being on
        // unless it is switched off.
        const QImage thinned = Paint(*m_panel);
        m_panel->SetDecimation(false);
        const QImage whole = Paint(*m_panel);
        if (qEnvironmentVariableIsSet("GRAPH_TEST_IMAGES"))
            thinned.save(QStringLiteral("/tmp/graph-%1.png").arg(QTest::currentDataTag()));
        // Something was drawn inside the plot besides the axes.
        const QRect plot = m_panel->GetPlotRect();
        int dark = 0;
        for (int x = plot.left() + 1; x < plot.right(); ++x)
            for (int y = plot.top(); y < plot.bottom(); ++y)
                dark += Dark(thinned, x, y);
        // Two empty plots would be equal as well. Requiring more dark pixels than the plot is
        // wide, with the axes left out of the count, rules that out.
        QVERIFY(dark > plot.width());
        QVERIFY(thinned == whole);
    }

    void settingsRefusals_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("message");
        const QString endMessage = CGraphSettingDlg::END_MESSAGE;
        const QString maxMessage = CGraphSettingDlg::MAXIMUM_MESSAGE;
        QTest::newRow("end equal to start") << "2003-05-01 10:00:00"
                                            << "2003-05-01 10:00:00"
                                            << "0"
                                            << "10" << endMessage;
        // The end has the later time of day but the earlier date, so the refusal shows that date
        // and time are compared together.
        QTest::newRow("end before start") << "2003-05-02 10:00:00"
                                          << "2003-05-01 11:00:00"
                                          << "0"
                                          << "10" << endMessage;
        QTest::newRow("maximum equal to minimum") << "2003-05-01 10:00:00"
                                                  << "2003-05-01 10:00:01"
                                                  << "5"
                                                  << "5" << maxMessage;
        // The one accepted row: its empty message stands for no refusal. An end one second after
        // the start and a maximum 0.01 above the minimum are enough.
        QTest::newRow("maximum just above") << "2003-05-01 10:00:00"
                                            << "2003-05-01 10:00:01"
                                            << "5"
                                            << "5.01" << QString();
        // "many" is read as 0, which is not above the minimum of 0, so the ordinary maximum
        // message appears.
        QTest::newRow("no number counts as 0") << "2003-05-01 10:00:00"
                                               << "2003-05-01 11:00:00"
                                               << "0"
                                               << "many" << maxMessage;
    }
    void settingsRefusals()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, minimum);
        QFETCH(QString, maximum);
        QFETCH(QString, message);
        CGraphSettingDlg dialog;
        CTestPrompts prompts;
        dialog.SetPrompts(&prompts);
        // The last argument is Auto, here off. With Auto on the dialog accepts an end before the
        // start, so the refusals could not be tested.
        dialog.SetValues(T0, T0 + 60, 0, 1, 0);
        const QDateTime from = QDateTime::fromString(start, "yyyy-MM-dd HH:mm:ss");
        const QDateTime to = QDateTime::fromString(end, "yyyy-MM-dd HH:mm:ss");
        dialog.GetStartDate()->setDate(from.date());
        dialog.GetStartTime()->setTime(from.time());
        dialog.GetEndDate()->setDate(to.date());
        dialog.GetEndTime()->setTime(to.time());
        dialog.GetMinimumEdit()->setText(minimum);
        dialog.GetMaximumEdit()->setText(maximum);
        // Shown first so that isVisible below can tell a refused accept, which leaves the dialog
        // open, from one that closed it.
        dialog.show();
        dialog.accept();
        if (message.isEmpty()) {
            QCOMPARE(prompts.Messages(), QStringList());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.m_timeStart, std::time_t(from.toSecsSinceEpoch()));
            QCOMPARE(dialog.m_fMaximum, 5.01f);
        } else {
            QCOMPARE(prompts.Messages(), QStringList{message});
            QVERIFY(dialog.isVisible());
        }
    }

    void settingsHelp()
    {
        CGraphSettingDlg dialog;
        CTestPrompts prompts;
        dialog.SetPrompts(&prompts);
        dialog.show();
        // F1 and the Help button must lead to the same topic, so the list holds its number twice.
        QTest::keyClick(&dialog, Qt::Key_F1);
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Help"))
                button->click();
        QCOMPARE(prompts.HelpTopics(), (QList<int>{5, 5}));
    }

    void settingsFieldsFollowAuto()
    {
        CGraphSettingDlg dialog;
        // With Auto on the values are still filled in, with two decimals, but the fields are
        // disabled until the box is cleared.
        dialog.SetValues(T0, T0 + 60, 1.5f, 2.25f, 1);
        QCOMPARE(dialog.GetMinimumEdit()->text(), QStringLiteral("1.50"));
        QCOMPARE(dialog.GetMaximumEdit()->text(), QStringLiteral("2.25"));
        QVERIFY(!dialog.GetStartDate()->isEnabled());
        dialog.GetAutoCheck()->setChecked(false);
        QVERIFY(dialog.GetStartDate()->isEnabled() && dialog.GetMaximumEdit()->isEnabled());
    }

    // With Auto an end before the start is accepted, saved with autom 1, and the graph takes
    // its ranges from the data again.
    void settingsSavedAndReadBack()
    {
        Write(CResponseSample{DEVICE, 10, T0 + 60});
        Write(CResponseSample{DEVICE, 20, T0 + 3600});
        m_panel->SetDevice(m_database.get(), m_device.get());
        // The runner stands in for showing the dialog modally, which would block the test. It
        // fills in the fields, accepts and returns the result, from which OpenSettings learns
        // whether to save.
        m_panel->SetSettingsRunner([](CGraphSettingDlg &dialog) {
            dialog.GetAutoCheck()->setChecked(false);
            dialog.GetStartDate()->setDate(QDate(2026, 12, 18));
            dialog.GetStartTime()->setTime(QTime(0, 30));
            dialog.GetEndDate()->setDate(QDate(2026, 12, 18));
            dialog.GetEndTime()->setTime(QTime(2, 0));
            dialog.GetMinimumEdit()->setText("0");
            dialog.GetMaximumEdit()->setText("50");
            dialog.accept();
            return dialog.result();
        });
        m_panel->OpenSettings();
        QCOMPARE(QueryRows(m_path, "select s_date, e_date, itemname, device_id, fmin, fmax, autom "
                                   "from persettings"),
                 QStringList{"2026-12-18, 00:30:00|2026-12-18, 02:00:00|ICMP echo time|9|0.0|"
                             "50.0|0"});
        // The fixed range leaves out the sample before it.
        QCOMPARE(m_panel->GetSampleModel()->rowCount(), 1);
        QCOMPARE(m_panel->GetRange().m_fMaximum, 50.0f);

        m_panel->SetSettingsRunner([](CGraphSettingDlg &dialog) {
            dialog.GetAutoCheck()->setChecked(true);
            dialog.GetEndDate()->setDate(QDate(2000, 1, 1));
            dialog.accept();
            return dialog.result();
        });
        m_panel->OpenSettings();
        // A single row comes back, so saving again replaced the item's earlier settings and did
        // not add a second set.
        QCOMPARE(QueryRows(m_path, "select autom from persettings"), QStringList{"1"});
        QCOMPARE(m_panel->GetSampleModel()->rowCount(), 2);
        QCOMPARE(m_panel->GetRange().m_timeStart, T0 + 60);
        QCOMPARE(m_panel->GetRange().m_fMaximum, 20.0f);
    }

    // Rows written while the panel shows the item appear without choosing it again.
    void followsNewRows()
    {
        Write(CResponseSample{DEVICE, 10, T0 + 60});
        m_panel->SetDevice(m_database.get(), m_device.get());
        QCOMPARE(m_panel->GetSampleModel()->rowCount(), 1);
        Write(CResponseSample{DEVICE, 30, T0 + 120});
        // The write alone changes nothing in the panel; Refresh picks up the new row and computes
        // the average again, (10 + 30) / 2 = 20.
        m_panel->Refresh(m_device.get());
        QCOMPARE(m_panel->GetSampleModel()->rowCount(), 2);
        QCOMPARE(m_panel->GetStatistics().m_fAverage, 20.0f);

        // A new service keeps the selected item.
        m_panel->GetItemList()->setCurrentItem(m_panel->GetItemList()->topLevelItem(2));
        m_device->AddService("ftp", 21, 1);
        m_panel->Refresh(m_device.get());
        QCOMPARE(m_panel->GetItemList()->topLevelItemCount(), 5);
        // Adding ftp rebuilds the list to five items. The selection is checked by name, since
        // positions can shift when a service is added.
        QCOMPARE(m_panel->GetCurrentItem()->m_strName, std::string("smtp status"));
    }

    void splitterDragStops_data()
    {
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("expected");
        QTest::newRow("far left") << 3 << 150;
        QTest::newRow("far right") << 995 << 850;
        QTest::newRow("between") << 400 << 400;
    }
    void splitterDragStops()
    {
        QFETCH(int, to);
        QFETCH(int, expected);
        m_panel->show();
        // The splitter position is read and the mouse events sent only once the window is up, so
        // that the layout is final and the press lands on the splitter.
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        const int at = m_panel->GetSplitterPosition();
        QTest::mousePress(m_panel.get(), Qt::LeftButton, {}, QPoint(at, 200));
        QTest::mouseMove(m_panel.get(), QPoint(to, 200));
        QTest::mouseRelease(m_panel.get(), Qt::LeftButton, {}, QPoint(to, 200));
        // A drag to 3 stops at 150 and one to 995 at 850, so either side keeps at least 150 of the
        // 1000 pixels. A target between the stops is taken as it is.
        QCOMPARE(m_panel->GetSplitterPosition(), expected);
        QCOMPARE(m_panel->GetItemList()->width(), expected - 2 * CGraphPanel::DEFAULT_MARGIN);
    }

private:
    static std::string At(std::time_t t) { return FormatHistoryTime(t); }
    static QString Q(const std::string &s) { return QString::fromStdString(s); }
    // QVERIFY2 in a helper records the failure and by default returns from the helper only, so the
    // calling test goes on to its next line. The same holds for Write.
    void Exec(const std::string &sql) { QVERIFY2(m_database->Execute(sql), sql.c_str()); }
    template<typename Record>
    void Write(const Record &record)
    {
        QVERIFY(WriteRecord(*m_database, record));
    }
    // Stores settings for one item of the device with Auto off, the final 0, so the panel uses the
    // given limits. Call it before SetDevice.
    void SaveRange(const std::string &item, std::time_t start, std::time_t end, double minimum,
                   double maximum)
    {
        Exec(GraphSettingsInsertStatement(start, end, item, DEVICE, minimum, maximum, 0));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_path;
    std::unique_ptr<CHistoryDatabase> m_database;
    std::unique_ptr<CDeviceItem> m_device;
    // The tail of a service runs to now, or the range's end when that is earlier.
    Platform::CFixedClock m_clock{T0 + 86400};
    // Declared after the clock, whose address the panel is given, so the clock is built first and
    // outlives it.
    std::unique_ptr<CGraphPanel> m_panel;
};

QTEST_MAIN(tst_GraphPanel)
#include "tst_graphpanel.moc"
