#pragma once

#include <string>

#include "historyviews/HistoryList.h"

#include <cstdint>

class CDeviceItem;
class CHistoryDatabase;

// The History tab: the shown device's up and down events from the map's history database,
// and deleting the selected ones from it. User-interface thread.
class CEventList : public CHistoryList
{
    Q_OBJECT
public:
    explicit CEventList(QWidget *parent = nullptr);

    // Both must be given: empties the list and loads the device's events.
    void SetDevice(CHistoryDatabase *database, const CDeviceItem *device);
    // Empties the list and forgets the database.
    void Clear();
    // Loads the events again when the device's rows changed since they were loaded.
    // 1 when the list was loaded again.
    int Refresh();
    // Deletes each selected event from the database, then its row; a row whose statement
    // failed stays.
    void DeleteEvents();

    CHistoryDatabase *GetDatabase() const { return m_pDatabase; }
    int GetDeviceId() const { return m_nDeviceId; }

protected:
    bool CanClear() const override { return m_pDatabase && HasSelectedRows(); }
    void ClearRows() override { DeleteEvents(); }

private:
    void Load();
    // How many event rows the device has, and the newest row's number: what Refresh compares.
    bool ReadMark(std::int64_t *count, std::int64_t *last) const;

    CHistoryDatabase *m_pDatabase = nullptr;
    int m_nDeviceId = 0;
    std::string m_strHostName; // the shown device's
    std::string m_strAddress;
    std::int64_t m_nLoadedCount = -1;
    std::int64_t m_nLoadedLast = -1;
};
