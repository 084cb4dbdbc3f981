#pragma once

#include "prompts/DialogPrompts.h"
#include "snmp/SnmpSecurity.h"

#include <QColor>
#include <QString>

#include <functional>
#include <string>

class CDeviceItem;
class QWidget;

// Help topics of the device settings: the General and Service pages, and the SNMP page with
// its settings dialog.
constexpr int DEVICE_SHEET_HELP_TOPIC = 3;
constexpr int SNMP_SETTINGS_HELP_TOPIC = 4;

// What the SNMP page hands to the object picker (the MIB browser) it opens.
struct CSnmpPickerRequest
{
    std::string strTitle;
    std::string strHost;
    std::string strCommunity;
    // The version and v3 user the SNMP page shows.
    CSnmpSecurity security;
    unsigned long dwTimeout = 200;
    std::string strMibFile;
    std::string strProgramDir;
};

// How the picker answers: the picked object (name and identifier), then its description;
// closed when the window goes without a pick.
struct CSnmpPickerReplies
{
    std::function<void(const QString &name, const QString &objId)> fnObject;
    std::function<void(const QString &name, const QString &description)> fnDescription;
    std::function<void()> fnClosed;
};

// What the device settings dialogs need from the program around them. Every member may be
// unset: help is then disabled, the prompts are the dialogs. Tests answer them without windows.
struct CDeviceSheetHooks
{
    // Help, the one-line prompt, the colour dialog and the messages; null: the dialogs without
    // help. Not owned.
    IPrompts *pPrompts = nullptr;
    IPrompts &Prompts() const { return PromptsOrDialogs(pPrompts); }
    // The "E-mail Address" dialog, run when a Send Mail box becomes checked while the mail
    // server setting still holds its default; it stores the settings on OK.
    std::function<void(QWidget *parent)> fnMailAddressDialog;
    // "New Service": true with name and port after OK. Unset: the New Service dialog.
    std::function<bool(QWidget *parent, std::string &name, int &port)> fnNewService;

    // The community a new device starts with. Unset: empty.
    std::function<std::string()> fnDefaultCommunity;
    // Opens the object picker as a window owned by owner and returns it (it deletes itself
    // once closed). Unset: Add SNMP Object is disabled.
    std::function<QWidget *(QWidget *owner, const CSnmpPickerRequest &request,
                            CSnmpPickerReplies replies)>
        fnOpenSnmpPicker;

    // Keeps an existing device's SNMP version and v3 user (history database, secret store)
    // when the sheet's OK changed them; false keeps the sheet open. Unset: not kept.
    std::function<bool(const CDeviceItem &device)> fnSaveSnmpSecurity;

    // The catalogues; empty: services.ini and snmpconf.ini in the program directory.
    std::string strServicesPath;
    std::string strSnmpConfPath;
};

// Runs the mail settings prompt when the stored mail server still reads its default.
void RunMailPrompt(const CDeviceSheetHooks &hooks, QWidget *parent);
