#pragma once

#include <string>

class CDeviceItem;
class QWidget;

// Opens the MIB browser for a device, owned by the map view that asks; the view keeps it
// until it closes (the window deletes itself then).
QWidget *OpenMibBrowser(QWidget *owner, const CDeviceItem &device, int timeout,
                        const std::string &programDir);
