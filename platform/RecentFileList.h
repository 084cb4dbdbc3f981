#pragma once

#include <QString>
#include <QStringList>

// The four most recently opened or saved map files, newest first, kept as the class library
// keeps its profile: HKEY_CURRENT_USER "Software\Korrimat\Veltrax\Recent File List", values
// "File1" to "File4" (full paths). Every change is written at once, so a program that ends
// without its exit step keeps the list too. Core only: the menu that shows it is in app/.
// Lives on the user-interface thread.

namespace Platform {

class CRecentFileList
{
public:
    static constexpr int RECENT_FILE_COUNT = 4;
    static constexpr const char *RECENT_FILE_KEY = "Software\\Korrimat\\Veltrax\\Recent File List";
    // Menu entries longer than this are shortened in the middle.
    static constexpr int RECENT_FILE_DISPLAY_LENGTH = 40;

    // Reads the list from the registry; empty and duplicate values are left out.
    CRecentFileList();

    const QStringList &GetFiles() const { return m_files; }
    // Puts the file first (made absolute), drops an older entry of it and the oldest beyond
    // four, and writes the list.
    void Add(const QString &path);
    // Drops the file (a map that can no longer be opened) and writes the list.
    void Remove(const QString &path);
    void Load();

    // "&1 path" for index 0: the number is the entry's mnemonic, an '&' in the path is shown
    // as itself, and a path longer than maxLength keeps its first folder and as many of its
    // last parts as fit, with "..." between (at least the file name).
    static QString MenuText(int index, const QString &path,
                            int maxLength = RECENT_FILE_DISPLAY_LENGTH);
    static QString AbbreviatePath(const QString &path, int maxLength);

    // Where the file dialogs start: the folder of the map opened or saved last when it still
    // exists, else the user's documents folder (else the home folder).
    static QString StartFolder();

private:
    void Save() const;

    QStringList m_files;
};

} // namespace Platform
