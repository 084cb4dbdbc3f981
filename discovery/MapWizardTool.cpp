/*
 * Installs a callback that runs the wizard modally on the stack, returns 1 for Finish and 0
 * otherwise, and fills result in both cases.
 */
#include "discovery/MapWizardTool.h"

#include "discovery/MapWizardSheet.h"
#include "map/KastrelServices.h"

void InstallMapWizard(CKastrelServices &services)
{
    // Prompts and the community function are captured now, so later changes to services don't
    // reach the wizard; the community itself is fetched at each opening.
    services.fnMapWizard = [prompts = services.pPrompts, community = services.fnDefaultCommunity](
                               QWidget *parent, std::vector<CRefPtr<CDeviceItem>> &result) {
        CMapWizardSheet sheet(parent);
        sheet.pPrompts = prompts;
        sheet.m_strDefaultCommunity = community ? community() : std::string();
        const int finished = sheet.exec() == QDialog::Accepted ? 1 : 0;
        result = sheet.TakeResult();
        return finished;
    };
}
