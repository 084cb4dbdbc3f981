#include "NetworkTools.h"

#include "map/KastrelView.h"
#include "monitor/DeviceItem.h"
#include "tools/FingerDlg.h"
#include "tools/PingDlg.h"
#include "tools/TraceRouteDlg.h"

void InstallNetworkTools(CMapViewTools &tools)
{
    // The help hook is read when a dialog opens: the application may set it later.
    tools.fnPing = [&tools](QWidget *parent, const CDeviceItem *device) {
        CPingDlg dialog(parent);
        if (device)
            dialog.m_arrHostList.push_back(device->m_strAddress);
        dialog.m_fnHelp = tools.fnHelp;
        dialog.exec();
    };
    tools.fnFinger = [&tools](QWidget *parent, const CDeviceItem *device) {
        CFingerDlg dialog(parent);
        if (device)
            dialog.SetHost(device->m_strAddress);
        dialog.m_fnHelp = tools.fnHelp;
        dialog.exec();
    };
    tools.fnTraceRoute = [&tools](QWidget *parent, const CDeviceItem *device) {
        CTraceRouteDlg dialog(parent);
        if (device)
            dialog.m_arrHostList.push_back(device->m_strAddress);
        dialog.m_fnHelp = tools.fnHelp;
        std::vector<CDeviceItem *> hops;
        if (dialog.exec() == QDialog::Accepted)
            hops.swap(dialog.m_arrResult);
        return hops;
    };
}
