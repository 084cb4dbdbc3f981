#include "app/MainFrame.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kastrel"));
    QApplication::setOrganizationName(QStringLiteral("Korrimat"));
    CMainFrame frame;
    frame.show();
    return app.exec();
}
