#pragma once

#include <QString>

// The text the viewer shows for a value, made from net-snmp's own reading of it
// ("snmpget -On"): strings without their quotes, Hex-STRING octets as the session renders an
// octet string (all hex after a leading zero octet, else printable characters as they are
// and the others in hex), TimeTicks as days and hours, identifiers without the leading dot.
// column: the ifTable column the value belongs to, for the names of types and states.
QString ViewerTextOf(const QString &netSnmpValue, int column);
