/*
 * Turns the value texts of one ifTable row into typed fields. SetColumn picks the field by column
 * number and passes number texts through LeadingInt or LeadingDouble, which report no failure: a
 * text without a leading number becomes 0.
 */
#include "InterfaceItem.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

int CInterfaceItem::LeadingInt(const char *text)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // The cap of 2^40 stops overflow on long digit strings yet lies above the int range, so the
    // clamp below still saturates: "99999999999" gives 2147483647, and "-12abc" gives -12.
    long long number = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        number = std::min<long long>(number * 10 + (*p - '0'), 1LL << 40);
    return static_cast<int>(std::clamp<long long>(negative ? -number : number, INT_MIN, INT_MAX));
}

double CInterfaceItem::LeadingDouble(const char *text)
{
    // The C locale's reading, whatever the user's number format.
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char *start = p;
    if (*p == '-' || *p == '+')
        ++p;
    // Takes in each character that could belong to a number, even too many; the loop further down
    // drops them from the end until the rest parses, so "1.2.3" gives 1.2. A sign at the start is
    // already consumed, so p[-1] never reaches before start.
    while ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' ||
           ((*p == '-' || *p == '+') && (p[-1] == 'e' || p[-1] == 'E')))
        ++p;
    bool ok = false;
    double value = QByteArray(start, static_cast<int>(p - start)).toDouble(&ok);
    // A number cut short ("12e") still gives its leading part.
    while (!ok && p > start) {
        --p;
        value = QByteArray(start, static_cast<int>(p - start)).toDouble(&ok);
    }
    return ok && std::isfinite(value) ? value : 0;
}

void CInterfaceItem::SetColumn(int column, const char *value)
{
    switch (column) {
    case 2:
        m_strDescription = value;
        break;
    case 3:
        m_nType = LeadingInt(value);
        break;
    case 4:
        m_nMtu = LeadingInt(value);
        break;
    case 5:
        m_dSpeed = LeadingDouble(value);
        break;
    case 6:
        m_strPhysAddress = value;
        break;
    case IF_COLUMN_ADMIN_STATUS:
        m_nAdminStatus = LeadingInt(value);
        break;
    case IF_COLUMN_OPER_STATUS:
        m_nOperStatus = LeadingInt(value);
        break;
    case 9:
        m_strLastChange = value;
        break;
    case 21:
        m_dOutQLen = LeadingDouble(value);
        break;
    case 22:
        m_strSpecific = value;
        break;
    default:
        // Column 10 lands in element 0 and column 20 in element 10, the last of the 11.
        if (column >= 10 && column <= 20)
            m_dCounters[column - 10] = LeadingDouble(value);
        break;
    }
}
