#pragma once

#include "historyviews/HistoryList.h"

#include <QIcon>

#include <vector>

class CDeviceItem;

// The Current Status tab: the shown device and each of its services with its state and the
// time of its last answer. Filled from the map's own device record, never from the database.
// User-interface thread.
class CStatusList : public CHistoryList
{
    Q_OBJECT
public:
    // Pictures of the log bar's state image list.
    enum StateImage : int { IMAGE_MISSED = 0, IMAGE_UP = 1, IMAGE_WARNING = 2, IMAGE_UNKNOWN = 3 };

    explicit CStatusList(QWidget *parent = nullptr);

    void SetStateImages(const std::vector<QIcon> &images) { m_arrImages = images; }
    // Fills the list from the device; null empties it.
    void ShowDevice(const CDeviceItem *device);
    // The state picture of a row.
    int GetRowImage(int row) const;

private:
    void AddRow(const QString &subject, const QString &status, const QString &time, int image);

    std::vector<QIcon> m_arrImages;
};
