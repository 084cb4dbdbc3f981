#pragma once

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
    // One history statement from the SNMP stage.
    virtual void ReportSql(const char *statement) = 0;
    // Collected limit notifications for one method (1 e-mail, 2 log window, 4 speech).
    virtual void ReportNotification(int method, const char *text) = 0;
};
