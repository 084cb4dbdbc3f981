#include "app/MainFrame.h"
#include "monitor/DeviceItem.h"
#include "platform/Registry.h"

#include <QApplication>

namespace {

// New devices take the default community of the program's settings.
std::string DefaultCommunity()
{
    std::string community;
    Platform::CRegistry::GetString(Platform::RegHive::CurrentUser,
                                   "Software\\Korrimat\\Kastrel\\Settings", "PRECOMMU", community);
    return community;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kastrel"));
    QApplication::setOrganizationName(QStringLiteral("Korrimat"));
    CDeviceItem::SetDefaultCommunitySource(&DefaultCommunity);
    CMainFrame frame;
    frame.show();
    return app.exec();
}
