/*
 * Fills a new MIB browser window from a device's address and SNMP settings, then opens it.
 */
#include "app/MibBrowserTool.h"

#include "monitor/DeviceItem.h"
#include "snmp/MibViewer.h"
#include "platform/ProgramDirectory.h"

QWidget *OpenMibBrowser(QWidget *owner, const CDeviceItem &device, int timeout,
                        const std::string &programDir)
{
    auto *browser = new CMibViewer;
    browser->m_strTitle = device.m_strHostName;
    browser->m_strHost = device.m_strAddress;
    // Copied when the window opens.
    browser->m_pszCommunity = device.m_strCommunity.c_str();
    browser->m_security = device.m_snmpSecurity;
    browser->m_dwTimeout = static_cast<unsigned long>(timeout);
    browser->m_strMibFile = Platform::FindProgramFile(programDir, "mib.txt");
    browser->m_strProgramDir = programDir;
    // Must follow the assignments above: until this call the community is only a pointer into the
    // device's own string.
    browser->Create(owner);
    return browser;
}
