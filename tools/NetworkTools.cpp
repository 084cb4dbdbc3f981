/*
 * Sets three callbacks on the services object, each of which builds its dialog on the stack, fills
 * in the device's address and the prompts, and blocks in exec until the user closes it. Ping and
 * Finger return nothing, while the trace route callback hands back the devices its dialog
 * collected.
 */
#include "tools/NetworkTools.h"

#include "map/KastrelServices.h"
#include "monitor/DeviceItem.h"
#include "tools/FingerDlg.h"
#include "tools/PingDlg.h"
#include "tools/TraceRouteDlg.h"

void InstallNetworkTools(CKastrelServices &services)
{
    // The services outlive every view and dialog; members set later are read at each opening.
    services.fnPing = [&services](QWidget *parent, const CDeviceItem *device) {
        CPingDlg dialog(parent);
        if (device)
            dialog.m_arrHostList.push_back(device->m_strAddress);
        dialog.m_pPrompts = services.pPrompts;
        dialog.exec();
    };
    services.fnFinger = [&services](QWidget *parent, const CDeviceItem *device) {
        CFingerDlg dialog(parent);
        if (device)
            dialog.SetHost(device->m_strAddress);
        dialog.m_pPrompts = services.pPrompts;
        dialog.exec();
    };
    services.fnTraceRoute = [&services](QWidget *parent, const CDeviceItem *device) {
        CTraceRouteDlg dialog(parent);
        if (device)
            dialog.m_arrHostList.push_back(device->m_strAddress);
        dialog.m_pPrompts = services.pPrompts;
        dialog.m_strDefaultCommunity = services.GetDefaultCommunity();
        std::vector<CRefPtr<CDeviceItem>> hops;
        // Any other way of closing leaves hops empty, so the caller gets devices only from an
        // accepted dialog.
        if (dialog.exec() == QDialog::Accepted)
            hops.swap(dialog.m_arrResult);
        return hops;
    };
}
