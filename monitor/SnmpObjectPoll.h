#pragma once

#include "platform/Archive.h"

#include <string>

class CDeviceItem;
class IProbeContext;
struct CSnmpObjectEntry;

// The SNMP stage of a device poll: reads every SNMP object of the working copy, sends one
// history statement per object read and the collected limit sentences per method.
// Runs on the poll thread; changes only the working copy.
void PollSnmpObjects(IProbeContext *context, CDeviceItem &device, int timeoutMs);

// With the alert options in use, a limit sentence names the device and the value read, and
// repeats while the value stays beyond the limit at most once per reminder interval.
struct CThresholdNotice
{
    const char *pszHost = nullptr;
    int nRemindMinutes = 0;
    // In: when the object last told its limit (0: never); out: updated when it tells.
    time32 *pTimeTold = nullptr;
    time32 now = 0;
    // Out: the value is beyond a limit the object watches.
    bool bBeyond = false;
};

// Compares one reading with the object's limits. Returns 1 and appends the sentence when a
// limit was crossed and no sentence was produced at the previous evaluation (with notice:
// "host: the value of name is value, greater than limit", repeated as it says).
int CheckThreshold(std::string &sentence, CSnmpObjectEntry &object, float value,
                   CThresholdNotice *notice = nullptr);

// The leading decimal number of a value text, read with a point whatever the locale; 0 when
// it does not start with one.
double LeadingNumber(const char *text);
