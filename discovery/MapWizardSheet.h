#pragma once

#include "monitor/DeviceItem.h"
#include "prompts/DialogPrompts.h"

#include <QWizard>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDiscoveryScanner;
class CMWPage8;

// The method set of the wizard.
constexpr uint32_t MW_METHOD_RANGE = 2;
constexpr uint32_t MW_METHOD_REGISTRY = 4;
constexpr uint32_t MW_METHOD_NEIGHBORHOOD = 8;
constexpr uint32_t MW_METHOD_HOSTS = 16;

constexpr int MAP_WIZARD_HELP_TOPIC = 2;
constexpr const char *MAP_WIZARD_CAPTION = "Map Wizard";
constexpr const char *COMMUNITY_PROMPT = "Please enter SNMP READ community:";

// The map wizard: asks whether to scan, how, over which range and file and for which
// services, then runs the discovery scanner and lets the user tick the devices for the map.
// Every page reads and writes the wizard's state here. Modal; user-interface thread.
// exec() returns QDialog::Accepted for Finish; the caller then takes the result with
// TakeResult(). After Cancel the caller drops it.
class CMapWizardSheet : public QWizard
{
    Q_OBJECT
public:
    enum PageId { PAGE_START, PAGE_METHODS, PAGE_RANGE, PAGE_HOSTS, PAGE_SERVICES, PAGE_DEVICES };

    explicit CMapWizardSheet(QWidget *parent = nullptr);
    ~CMapWizardSheet() override;

    std::vector<CRefPtr<CDeviceItem>> TakeResult();
    CMWPage8 *GetDevicePage() const { return m_pDevicePage; }

    void done(int result) override;

    uint32_t m_dwMethods = MW_METHOD_RANGE;
    std::string m_strHostsPath;
    int m_nOctet1 = 0;
    int m_nOctet2 = 0;
    int m_nStartOctet3 = 0;
    int m_nStartOctet4 = 0;
    int m_nEndOctet3 = 0;
    int m_nEndOctet4 = 0;
    std::string m_strCommunity;
    // The SNMP version and credentials the SNMP service is tested with and the range's
    // devices get; version 1 unless the opener says otherwise.
    CSnmpSecurity m_snmpSecurity;
    int m_nTimeOut = 0;
    int m_bFastNetwork = 0;
    std::vector<CRefPtr<CDeviceItem>> m_result;
    std::vector<CRefPtr<CServiceEntry>> m_services; // the chosen services
    // The community new devices start with, and the community prompt's first answer.
    std::string m_strDefaultCommunity;
    // Where the services page reads and appends the catalogue; empty: services.ini beside
    // the program.
    std::string m_strCatalogPath;

    // The messages, the community prompt and help; null: the dialogs without help. Not owned.
    IPrompts *pPrompts = nullptr;
    // Seams of the dialogs the pages open, for tests; unset: the real dialogs.
    // The New Service dialog: true with name and port after OK.
    std::function<bool(QWidget *parent, std::string &name, int &port)> fnNewService;
    // The hosts-file browse dialog: the chosen path, or empty.
    std::function<QString(QWidget *parent)> fnBrowseHosts;
    // Called for every scanner the device page creates, before its thread starts.
    std::function<void(CDiscoveryScanner &scanner)> fnPrepareScanner;

    IPrompts &Prompts() const { return PromptsOrDialogs(pPrompts); }

private:
    void OnBack();
    CMWPage8 *m_pDevicePage = nullptr;
    bool m_bDone = false;
};
