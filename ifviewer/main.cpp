/*
 * Drops the program name from the arguments and enters Run() only when InitInstance() succeeds;
 * the exit code is 0 either way.
 */
#include "ifviewer/InterfaceViewerApp.h"

int main(int argc, char *argv[])
{
    CInterfaceViewerApp app(argc, argv);
    QStringList arguments = CInterfaceViewerApp::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
        return 0;
    app.Run();
    return 0;
}
