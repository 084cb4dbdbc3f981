#pragma once

#include <QApplication>

#include <functional>
#include <memory>
#include <string>

class CHostDlg;
class CInterfaceViewerDlg;

// Dovrik's application object: writes the missing settings, takes the agent from the
// command line ("-<time-out>", host and community from "PREHOST"/"PRECOMMU") or from the host
// dialog, and runs the main window. Lives on the user-interface thread.
class CInterfaceViewerApp : public QApplication
{
    Q_OBJECT
public:
    CInterfaceViewerApp(int &argc, char **argv);
    ~CInterfaceViewerApp() override;

    // arguments: the command line without the program name. 1 when the main window is
    // made; 0 when the user cancelled the host dialog or left a field empty.
    int InitInstance(const QStringList &arguments);
    // Runs the main window until it closes.
    int Run();

    CInterfaceViewerDlg *GetMainWindow() const { return m_pMainWindow.get(); }
    const std::string &GetProgramDirectory() const { return m_strProgramDir; }

    // Test seam for the host dialog; unset, it runs modally.
    std::function<int(CHostDlg &dialog)> m_fnRunHostDialog;
    // Set up on the main window when it is made (the MIB browser, test seams).
    std::function<void(CInterfaceViewerDlg &window)> m_fnSetUpWindow;

private:
    std::string m_strProgramDir;
    std::unique_ptr<CInterfaceViewerDlg> m_pMainWindow;
};
