#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Dovrik"));
    QApplication::setOrganizationName(QStringLiteral("Korrimat"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Interface Viewer"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
