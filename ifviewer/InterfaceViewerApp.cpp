/*
 * Starts the viewer: settles the host, community and time-out, creates the main window and runs
 * it. InitInstance must come first; it returns 0 when there is nothing to run, and Run then finds
 * no window and returns at once. The connection values come from the stored settings or from the
 * host dialog, depending on the command line.
 */
#include "InterfaceViewerApp.h"

#include "HostDlg.h"
#include "InterfaceViewerDlg.h"
#include "ViewerSettings.h"
#include "platform/ProgramDirectory.h"
#include "platform/SocketError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcViewer, "dovrik.app")

CInterfaceViewerApp::CInterfaceViewerApp(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Korrimat"));
    setApplicationName(QStringLiteral("Dovrik"));
    setDesktopFileName(QStringLiteral("dovrik"));
    setWindowIcon(QIcon(QStringLiteral(":/dovrik/dovrik.svg")));
}

CInterfaceViewerApp::~CInterfaceViewerApp()
{
    // The window is destroyed while the QApplication base still exists, which widgets require.
    m_pMainWindow.reset();
}

int CInterfaceViewerApp::InitInstance(const QStringList &arguments)
{
    // Where the MIB file is read from: beside the program, or the installed copy's data.
    m_strProgramDir = Platform::WritableProgramDirectory();
    // Written before the first read below, so the settings can be found on a first start. A
    // failure is only logged, as the reads pass their own defaults.
    if (!CViewerSettings::WriteDefaults())
        qCWarning(lcViewer) << "not every default setting could be written";

    std::vector<std::string> args;
    for (const QString &argument : arguments)
        args.push_back(argument.toStdString());
    int timeout = 0;
    std::string host, community;
    // A command line that parses supplies the time-out and skips the dialog; host and community
    // are then the stored ones.
    if (CViewerSettings::ParseCommandLine(args, timeout)) {
        host = CViewerSettings::GetText("PREHOST", {});
        community = CViewerSettings::GetText("PRECOMMU", CViewerSettings::DEFAULT_COMMUNITY);
    } else {
        CHostDlg dialog(CViewerSettings::GetText("PREHOST", {}),
                        CViewerSettings::GetText("PRECOMMU", CViewerSettings::DEFAULT_COMMUNITY),
                        static_cast<int>(CViewerSettings::GetDword(
                            "TimeOut", CViewerSettings::DEFAULT_TIMEOUT)));
        const int result = m_fnRunHostDialog ? m_fnRunHostDialog(dialog) : dialog.exec();
        // Cancel, an empty host or an empty community ends the start before anything is stored.
        if (result != QDialog::Accepted || dialog.m_strHost.empty() ||
            dialog.m_strCommunity.empty())
            return 0;
        host = dialog.m_strHost;
        community = dialog.m_strCommunity;
        timeout = dialog.m_nTimeout;
        CViewerSettings::SetDword("TimeOut", static_cast<uint32_t>(timeout));
        CViewerSettings::SetText("PREHOST", host);
        CViewerSettings::SetText("PRECOMMU", community);
    }

    Platform::StartSocketLayer();
    m_pMainWindow =
        std::make_unique<CInterfaceViewerDlg>(host, community, timeout, m_strProgramDir);
    // The hook sees the finished window before Run shows it.
    if (m_fnSetUpWindow)
        m_fnSetUpWindow(*m_pMainWindow);
    return 1;
}

int CInterfaceViewerApp::Run()
{
    if (!m_pMainWindow)
        return 0;
    // The window's exec serves as the program's event loop, so closing the window ends Run.
    const int result = m_pMainWindow->exec();
    m_pMainWindow.reset();
    return result;
}
