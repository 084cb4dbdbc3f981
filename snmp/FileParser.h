#pragma once

#include "snmp/VarnothExport.h"

#include <cstdio>
#include <string>

// Characters of one line of a MIB file; a longer line is read in pieces of this size less one,
// each taken as a line of its own.
constexpr int MIB_LINE_SIZE = 1200;

// Cuts a MIB text file into blank-separated tokens, dropping empty lines and "--" comments.
// One object per file read; used on one thread.
//
//   file    := line*
//   line    := blank* (token (blank+ token)*)? blank*      tabs count as blanks
//   comment := a token that begins with "--" and has a blank after it: it and the rest of
//              its line are dropped (a "--" word that ends its line comes back as a token)
class VARNOTH_EXPORT CFileParser
{
public:
    CFileParser();
    // Does not close the file: the reader closes it with CloseFile.
    ~CFileParser();
    CFileParser(const CFileParser &) = delete;
    CFileParser &operator=(const CFileParser &) = delete;

    // 1 when the file was opened for reading, else 0.
    int Initialize(const char *path);
    // The next token's length; 0 (and an empty token) at the end of the file.
    int GetToken(std::string &token);
    void CloseFile();

private:
    // Reads the next line that is not empty into m_strLine; false at the end of the file.
    bool ReadLine();

    FILE *m_pFile = nullptr;
    // The current line; the unread rest is m_szLine[m_nRest .. m_nEnd), trimmed at both ends.
    char m_szLine[MIB_LINE_SIZE] = {};
    size_t m_nRest = 0;
    size_t m_nEnd = 0;
    // -1 when a new line must be read; otherwise where the last blank was found.
    int m_nPosition = -1;
};
