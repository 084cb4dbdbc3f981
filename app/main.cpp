#include "app/HeadlessMonitor.h"
#include "app/KastrelApp.h"

int main(int argc, char *argv[])
{
    // Monitoring without a display: no main frame, no windows.
    if (CHeadlessOptions::IsHeadless(argc, argv))
        return RunHeadless(argc, argv);
    CKastrelApp app(argc, argv);
    QStringList arguments = CKastrelApp::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
        return 0;
    const int result = CKastrelApp::exec();
    app.ExitInstance();
    return result;
}
