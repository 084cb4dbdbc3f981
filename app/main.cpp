#include "app/HeadlessMonitor.h"
#include "app/InstanceChannel.h"
#include "app/KastrelApp.h"

#include <QFileInfo>

#include <cstdlib>

int main(int argc, char *argv[])
{
    // Monitoring without a display: no main frame, no windows.
    if (CHeadlessOptions::IsHeadless(argc, argv))
        return RunHeadless(argc, argv);
    CKastrelApp app(argc, argv);
    QStringList arguments = CKastrelApp::arguments();
    arguments.removeFirst();
    // A map opened from the file manager while the program runs goes to the running
    // instance: two monitors of one map would tell every event twice.
    const QString mapFile = CKastrelApp::MapFileFromCommandLine(arguments);
    if (!mapFile.isEmpty() && CInstanceChannel::HandOver(QFileInfo(mapFile).absoluteFilePath()))
        return EXIT_SUCCESS;
    // A start-up that could not open the map it was given has told the user why; the
    // caller (a file manager, a service manager, a script) learns it from the status.
    if (!app.InitInstance(arguments))
        return EXIT_FAILURE;
    CInstanceChannel channel;
    if (channel.Listen()) {
        QObject::connect(&channel, &CInstanceChannel::MapHandedOver, &app,
                         [&app](const QString &path) { app.OpenHandedOverMap(path); });
    }
    const int result = CKastrelApp::exec();
    app.ExitInstance();
    return result;
}
