// Shows the main window as it looks while a map is open in edit mode, with a few log lines in
// the colours the map views write them, for the screenshot in docs/. Not a test: run it under
// Xvfb and take a picture of the screen (see README.md, "Screenshots").
#include "app/LogBar.h"
#include "app/MainFrame.h"
#include "app/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    CMainFrame frame;
    ApplyMainWindowPlacement(&frame);
    // What an active map view in edit mode turns on.
    for (int id : {ID_FILE_SAVE, ID_DELETE, ID_EDIT_COPY, ID_MIB_BROWSER, ID_SNMP_INTERFACE,
                   ID_SNMP_COMMAND, ID_MONITOR, ID_POLL, ID_MODIFY_MAP, ID_ZOOM_OUT, ID_ADD_HOST,
                   ID_INSERT_LINE, ID_INSERT_ARROW, ID_INSERT_RECT, ID_INSERT_CIRCLE,
                   ID_INSERT_TEXT, ID_SELECT_ALL, ID_SELECT})
        frame.GetCommand(id)->setEnabled(true);
    frame.GetCommand(ID_MONITOR)->setChecked(true);
    frame.GetCommand(ID_MODIFY_MAP)->setChecked(true);
    frame.ShowDrawingToolBar(true);
    frame.OnMapActivated(true, QStringLiteral("office.ksm"));

    CLogBar *bar = frame.GetLogBar();
    const struct
    {
        const char *text;
        uint32_t color;
    } lines[] = {
        {"26-12-18, 09:59:48 Checking gateway http \r\n", CLogBar::COLOR_CHECKING},
        {"26-12-18, 10:00:00 Checking mail1 smtp pop3 \r\n", CLogBar::COLOR_CHECKING},
        {"Port 110 is inactive, Error10061: Connection refused\r\n", CLogBar::COLOR_FAILURE},
        {"26-12-18, 10:00:12 Checking web1 http https \r\n", CLogBar::COLOR_CHECKING},
        {"web1 is down since 2026-12-18, 10:00:12\r\n", 0},
        {"26-12-18, 10:00:24 Checking printer2 \r\n", CLogBar::COLOR_CHECKING},
        {"26-12-18, 10:00:36 Checking web1 http https \r\n", CLogBar::COLOR_CHECKING},
        {"web1 is up since 2026-12-18, 10:00:36\r\n", 0},
    };
    for (const auto &line : lines) {
        const QString text = QString::fromLatin1(line.text);
        bar->AppendLine(text, line.color ? line.color : CLogBar::NotificationColor(text));
    }
    bar->SetDockedHeight(160);
    frame.show();
    return app.exec();
}
