#pragma once

#include <QList>
#include <QPixmap>

// Images of the device types, index = device type (0 "Workstation" .. 8 "Printer"), drawn
// from the artwork in the map resources; size is 32 (large list) or 16 (small list).
// Transparent where the status colour of a host shows through.
QList<QPixmap> LoadDeviceImageList(int size);

// Resource path of one image.
QString DeviceImagePath(int type, int size);
