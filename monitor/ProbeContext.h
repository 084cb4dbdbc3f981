#pragma once

#include "history/HistoryRecords.h"
#include "platform/Clock.h"

#include <string>

// Collected limit notifications for one method (1 e-mail, 2 log window, 4 speech).
struct CPollNotification
{
    int nMethod = 0;
    std::string strText;
};

// What a probing stage needs from the thread it runs on: the poll thread of a map view, or
// the discovery scanner. Called on that worker thread.
class IProbeContext
{
public:
    virtual ~IProbeContext() = default;
    // True once the owner asked the thread to give up; long probes check it between steps.
    virtual bool IsCancelled() = 0;
    // The reason a service test failed ("Port %d is inactive, %s").
    virtual void ReportServiceFailure(const char *text) = 0;
    // One reading of the SNMP stage, for the history.
    virtual void ReportSnmpReading(const CSnmpReading &reading) = 0;
    virtual void ReportNotification(const CPollNotification &notification) = 0;
    // The time of the readings; the system's unless a test runs at a time of its own.
    virtual const Platform::IClock &Clock() const { return Platform::SystemClock(); }
};
