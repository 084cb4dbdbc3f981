#pragma once

#include <string>

class CDeviceItem;
class IProbeContext;
struct CSnmpObjectEntry;

// The SNMP stage of a device poll: reads every SNMP object of the working copy, sends one
// history statement per object read and the collected limit sentences per method.
// Runs on the poll thread; changes only the working copy.
void PollSnmpObjects(IProbeContext *context, CDeviceItem &device, int timeoutMs);

// Compares one reading with the object's limits. Returns 1 and appends the sentence when a
// limit was crossed and no sentence was produced at the previous evaluation.
int CheckThreshold(std::string &sentence, CSnmpObjectEntry &object, float value);

// The leading decimal number of a value text, read with a point whatever the locale; 0 when
// it does not start with one.
double LeadingNumber(const char *text);
