#pragma once

#include "map/KastrelServices.h"

#include <QApplication>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CDesktopStatusPage;
class CDialogPrompts;
class CDrawingDialogs;
class CHelpLauncher;
class CKastrelView;
class CMainFrame;
namespace Platform {
class ISpeechEngine;
}
class ISpeechControl;

// The application object of Kastrel: start-up and exit, the settings access of the whole
// program, the first-File-New rule, the Program Options and About commands. One instance for
// the process; lives on the user-interface thread.
class CKastrelApp : public QApplication
{
    Q_OBJECT
public:
    CKastrelApp(int &argc, char **argv);
    ~CKastrelApp() override;

    // The running application object, or nullptr when the process has another one.
    static CKastrelApp *Instance();

    // Start-up. arguments are the program's command line without the program name (Qt has
    // taken its own options out). Returns 0 when the program is to end at once.
    int InitInstance(const QStringList &arguments);
    // Exit: ends speech (saving the voice), destroys the main frame, asks help to close.
    int ExitInstance();

    // Settings (see platform/Settings.h for the values and their defaults).
    static uint32_t GetSetting(int index, int *found = nullptr);
    static void SetSetting(int index, uint32_t value);
    static std::string GetVoiceSetting();
    static void SetVoiceSetting(const std::string &voice);
    static std::string GetDefaultCommunity();
    static void SetDefaultCommunity(const std::string &community);
    static void GetMailSettings(std::string &server, std::string &recipients, std::string &sender);
    static void SetMailSettings(const std::string &server, const std::string &recipients,
                                const std::string &sender);
    static void WriteDefaultSettings();
    // The directory of the program file, with a trailing '/'.
    static std::string GetProgramDirectory();

    // True when the low 16 bits of "PollOpt" ask not to open a new map at start-up.
    static bool NoMapAtStartUp(uint32_t pollOpt);
    // The map file named on the command line (the first argument that is not an option),
    // empty when there is none.
    static QString MapFileFromCommandLine(const QStringList &arguments);

    CMainFrame *GetMainFrame() const { return m_pMainFrame.get(); }
    // The tools, dialogs and helpers handed to the frame, every map view and every dialog
    // the application creates (InstallServices fills it at start-up).
    CKastrelServices &GetServices() { return m_services; }
    // The speech engine as the options dialog sees it; nullptr while there is no speech.
    ISpeechControl *GetSpeechControl() const;
    // Speaks a notification (asynchronously); beeps when there is no speech engine.
    void Speak(const std::string &text);
    // The status page of the open maps (serving while "WebPort" is set); null before start-up.
    CDesktopStatusPage *GetStatusPage() const { return m_pStatusPage.get(); }
    // The socket layer's description text, followed by "\r\n".
    const std::string &GetSocketDescription() const { return m_strSocketDescription; }

    // Replacements of the map document commands (tests); unset, the map documents below run.
    // Open: the map file to open (command line or the shell); 0 ends a start-up.
    std::function<int(const QString &path)> m_fnOpenMapFile;
    // New: creates a new map document, whose view runs the map wizard.
    std::function<int()> m_fnNewMap;

    // The map documents: each a sub-window of the frame's work area with its view.
    // A new map is titled "New Map%d"; an open one by its file name. 0 on failure.
    int NewMapDocument();
    int OpenMapDocument(const QString &path);
    // A map another start of the program handed over: opened (or brought to the front)
    // and the main window raised.
    void OpenHandedOverMap(const QString &path);
    // Why the map at path cannot be read, in the system's words; empty when it can. gone:
    // the file is not there at all.
    static QString MapUnreadableReason(const QString &path, bool &gone);
    // The view of the active map window, or null.
    CKastrelView *GetActiveView() const;
    // Makes the speech engine for the next start-up; unset means espeak-ng on the default
    // sound device. Tests hand in an engine that synthesises into memory.
    std::function<std::unique_ptr<Platform::ISpeechEngine>()> m_fnCreateSpeechEngine;

public slots:
    // File New ("&New Map", Ctrl+N).
    void OnFileNew();
    // View / "Program Options..." (command 32774).
    void OnProgramOptions();
    // "About Veltrax".
    void OnAppAbout();
    // "&Open...": a map file chosen in the file dialog.
    void OnFileOpen();
    // "&Save", "Save &As..." of the active map.
    void OnFileSave();
    void OnFileSaveAs();

private:
    void InstallServices();
    void ConnectCommands();
    void ShowMapView(CKastrelView *view);
    int OpenMapFile(const QString &path);
    int CreateNewMap();

    std::string m_strSocketDescription;
    int m_bFirstFileNew = 1;
    int m_nNewMapCount = 0;
    CKastrelServices m_services;
    // The map objects' property dialogs the services point to.
    std::unique_ptr<CDrawingDialogs> m_pPropertyDialogs;
    std::unique_ptr<CHelpLauncher> m_pHelpLauncher;
    // The prompts the services point to: the dialogs and the help launcher.
    std::unique_ptr<CDialogPrompts> m_pPrompts;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    struct SpeechState;
    std::unique_ptr<SpeechState> m_pSpeech;
    // The status page of the open maps.
    std::unique_ptr<CDesktopStatusPage> m_pStatusPage;
};
