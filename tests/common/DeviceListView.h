#pragma once

#include "monitor/DeviceItem.h"
#include "monitor/MapMonitorView.h"

#include <memory>
#include <string>
#include <vector>

// A map as the monitor sees it: a plain list of devices, polled in list order. Tests and
// benchmarks derive from it for what they record of the rest of the view.
class CDeviceListView : public IMapMonitorView
{
public:
    std::vector<std::unique_ptr<CDeviceItem>> devices;

    CDeviceItem *FindDeviceByName(const std::string &hostName) override
    {
        for (auto &device : devices) {
            if (device->m_strHostName == hostName)
                return device.get();
        }
        return nullptr;
    }
    CDeviceItem *GetNextDevice(int &pollCursor) override
    {
        if (devices.empty())
            return nullptr;
        if (pollCursor < 0 || pollCursor >= int(devices.size()))
            pollCursor = 0;
        return devices[size_t(pollCursor++)].get();
    }
};
