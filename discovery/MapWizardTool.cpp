#include "MapWizardTool.h"

#include "MapWizardSheet.h"
#include "map/KastrelView.h"

void InstallMapWizard(CMapViewTools &tools)
{
    tools.fnMapWizard = [&tools](QWidget *parent, std::vector<CDeviceItem *> &result) {
        CMapWizardSheet sheet(parent);
        sheet.fnHelp = tools.fnHelp;
        const int finished = sheet.exec() == QDialog::Accepted ? 1 : 0;
        result = sheet.TakeResult();
        return finished;
    };
}
