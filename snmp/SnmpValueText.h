#pragma once

#include "snmp/SnmpBinding.h"

#include <string>

// Texts of values for people and for comparing with net-snmp's tools.
namespace SnmpValueText {

// A value as net-snmp's tools print it without MIB modules ("STRING: \"name\"",
// "INTEGER: 1", "Counter64: 81985529216486895", "Timeticks: (123) 0:00:01.23", the texts of
// the three exceptions).
std::string NetSnmp(const CSnmpBinding &binding);
// One output line of a tool: ".1.3.6.1.2.1.1.5.0 = STRING: \"name\"".
std::string NetSnmpLine(const CSnmpBinding &binding);

// The text of an exception value, or nullptr for another tag.
const char *ExceptionText(int nType);

} // namespace SnmpValueText
