#pragma once

#include "InterfaceItem.h"

#include <vector>

class CSnmpEng;

// Reading an agent's ifTable and one interface's statuses through a session. Runs on the
// thread that owns the session (the viewer's worker); every call waits for the agent.
class CInterfaceTable
{
public:
    // Interfaces read at most, whatever ifNumber says: the load makes up to 22 requests per
    // interface.
    static constexpr int IF_MAX_INTERFACES = 4096;

    // ifNumber N (0 when it cannot be read), then each column walked with at most N get-next
    // steps. A step ends its column when it fails or answers for an identifier outside the
    // column; its identifier's last arc names the interface, appended when new. items is
    // emptied first. A session in version 2c or 3 then reads each interface's ifXTable
    // columns (LoadExtended). Returns N.
    static int LoadTable(CSnmpEng &session, std::vector<CInterfaceItem> &items);
    // ifName, ifAlias, ifHCInOctets and ifHCOutOctets of the interface; m_bExtended once one
    // was read.
    static void LoadExtended(CSnmpEng &session, CInterfaceItem &item);

    struct CStatus
    {
        int bAdminRead = 0;
        int nAdminStatus = 0;
        int bOperRead = 0;
        int nOperStatus = 0;
    };
    // ifAdminStatus and ifOperStatus of the interface with that ifIndex; a value is read only
    // from a good answer.
    static CStatus PollStatus(CSnmpEng &session, int index);
    // Every column of the interface with that ifIndex, one get each, into item; a column that
    // fails keeps its old value; in version 2c or 3 the ifXTable columns too (LoadExtended).
    // The number of ifTable columns read.
    static int ReadInterface(CSnmpEng &session, int index, CInterfaceItem &item);
    // Stores what was read; a failed read keeps the old status.
    static void ApplyStatus(CInterfaceItem &item, const CStatus &status);
};
