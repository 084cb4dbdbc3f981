#pragma once

#include <cstdint>

// The BER tags of SNMPv1 (with the SNMPv2 application types and exceptions that newer agents
// answer with) and the fixed sizes that bound every encoded or decoded message.

constexpr unsigned char ASN_INTEGER = 0x02;
constexpr unsigned char ASN_BIT_STR = 0x03;
constexpr unsigned char ASN_OCTET_STR = 0x04;
constexpr unsigned char ASN_NULL = 0x05;
constexpr unsigned char ASN_OBJECT_ID = 0x06;
constexpr unsigned char ASN_SEQUENCE = 0x30;

constexpr unsigned char ASN_IPADDRESS = 0x40;
constexpr unsigned char ASN_COUNTER = 0x41;
constexpr unsigned char ASN_GAUGE = 0x42;
constexpr unsigned char ASN_TIMETICKS = 0x43;
constexpr unsigned char ASN_OPAQUE = 0x44;
constexpr unsigned char ASN_NSAP = 0x45;
constexpr unsigned char ASN_COUNTER64 = 0x46;
constexpr unsigned char ASN_UINTEGER = 0x47;

constexpr unsigned char SNMP_NOSUCHOBJECT = 0x80;
constexpr unsigned char SNMP_NOSUCHINSTANCE = 0x81;
constexpr unsigned char SNMP_ENDOFMIBVIEW = 0x82;

constexpr unsigned char SNMP_MSG_GET = 0xA0;
constexpr unsigned char SNMP_MSG_GETNEXT = 0xA1;
constexpr unsigned char SNMP_MSG_RESPONSE = 0xA2;
constexpr unsigned char SNMP_MSG_SET = 0xA3;
constexpr unsigned char SNMP_MSG_TRAP = 0xA4;

constexpr int SNMP_VERSION_1 = 0;

// Bindings one PDU holds, request and reply together.
constexpr int SNMP_MAX_BINDINGS = 25;
// Octets of an encoded request (one Ethernet datagram).
constexpr int SNMP_MAX_MESSAGE = 1500;
// Octets of a packed object identifier, from text or from the wire.
constexpr int SNMP_MAX_OID_LEN = 500;
// Octets of a reply's community.
constexpr int SNMP_MAX_COMMUNITY = 256;
// Decimal digits of one arc of an object identifier text (fits 32 bits).
constexpr int SNMP_MAX_ARC_DIGITS = 9;
// Length octets after 0x8n in a BER length (lengths up to 2^31 - 1).
constexpr int ASN_MAX_LENGTH_OCTETS = 4;
// Characters of the codec's failure text, terminator not counted.
constexpr int ASN_MAX_ERROR_TEXT = 200;
