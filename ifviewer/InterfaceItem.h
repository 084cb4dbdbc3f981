#pragma once

#include <string>

// The object identifier of ifTable's entry; column c of interface i is "<entry>.c.i".
constexpr const char *IF_ENTRY_OID = "1.3.6.1.2.1.2.2.1";
// ifNumber.0: how many interfaces the agent says it has.
constexpr const char *IF_NUMBER_OID = "1.3.6.1.2.1.2.1.0";
// The columns ifIndex (1) to ifSpecific (22).
constexpr int IF_COLUMN_COUNT = 22;
constexpr int IF_COLUMN_INDEX = 1;
constexpr int IF_COLUMN_ADMIN_STATUS = 7;
constexpr int IF_COLUMN_OPER_STATUS = 8;
constexpr int IF_STATUS_UP = 1;
// ifXEntry; columns ifName (1), ifHCInOctets (6), ifHCOutOctets (10), ifAlias (18).
constexpr const char *IF_X_ENTRY_OID = "1.3.6.1.2.1.31.1.1.1";

// One interface of the agent as its ifTable row was read: the 22 columns, numbers taken from
// the value texts the session gave. Core only.
struct CInterfaceItem
{
    int m_nIndex = 0;
    std::string m_strDescription;
    int m_nType = 0;
    int m_nMtu = 0;
    double m_dSpeed = 0;
    std::string m_strPhysAddress;
    int m_nAdminStatus = 0;
    int m_nOperStatus = 0;
    std::string m_strLastChange;
    // ifInOctets to ifOutErrors (columns 10 to 20), in column order.
    double m_dCounters[11] = {};
    double m_dOutQLen = 0;
    std::string m_strSpecific;
    // From ifXTable, read when the agent speaks version 2c or 3: the name, the alias and the
    // 64-bit octet counters, as the session's texts.
    bool m_bExtended = false;
    std::string m_strName;
    std::string m_strAlias;
    std::string m_strHCInOctets;
    std::string m_strHCOutOctets;

    // Stores the value text of a column (2 to 22); column 1 and others are ignored.
    void SetColumn(int column, const char *value);

    // The value text's leading decimal integer (blanks and a sign allowed) or leading
    // floating-point number; 0 for a text without one, such as an error text.
    static int LeadingInt(const char *text);
    static double LeadingDouble(const char *text);
};
