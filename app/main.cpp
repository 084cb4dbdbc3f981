/*
 * Runs the application with the program name stripped; a failed InitInstance exits with 0 and
 * skips ExitInstance.
 */
#include "app/KastrelApp.h"

int main(int argc, char *argv[])
{
    CKastrelApp app(argc, argv);
    QStringList arguments = CKastrelApp::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments))
        return 0;
    const int result = CKastrelApp::exec();
    app.ExitInstance();
    return result;
}
