#pragma once

#include <QString>

#include <vector>

// Starts the external help program with a topic number and, when asked, ends the copies it
// started. Lives on the user-interface thread.
//
// The help program is "MorvellHelp" in the program directory, given one argument "-" followed
// by the topic ("MorvellHelp -3"). Each started copy is remembered by a process descriptor,
// so the SIGTERM sent by CloseHelp can only reach that copy, never a later process that
// happened to get the same id.
class CHelpLauncher
{
public:
    static constexpr const char *HELP_PROGRAM = "MorvellHelp";

    // directory: where the help program lives, with a trailing '/'; empty means the program
    // directory.
    explicit CHelpLauncher(const QString &directory = QString());
    ~CHelpLauncher();
    CHelpLauncher(const CHelpLauncher &) = delete;
    CHelpLauncher &operator=(const CHelpLauncher &) = delete;

    // 1 when the program started; 0 when it is missing or could not be started.
    int StartHelp(int topic);
    // Asks every started copy that still runs to end (SIGTERM). Nothing when none runs.
    void CloseHelp();

private:
    QString m_strDirectory;
    std::vector<int> m_arrProcessFds;
};
