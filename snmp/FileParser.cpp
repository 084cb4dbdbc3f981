/*
 * Reads a text file line by line into one fixed buffer and hands it out as blank-separated words.
 * Initialize opens the file and marks the buffer as used up. GetToken has ReadLine fill, trim and
 * untab the buffer whenever that mark is set, and otherwise cuts the next word from the unread
 * rest. Initialize must come first, since without an open file GetToken reports the end at once.
 */
#include "snmp/FileParser.h"

#include <cstring>

namespace {

bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

CFileParser::CFileParser() = default;

CFileParser::~CFileParser() = default;

int CFileParser::Initialize(const char *path)
{
    CloseFile();
    m_nPosition = -1;
    m_nRest = m_nEnd = 0;
    if (!path)
        return 0;
    m_pFile = std::fopen(path, "r");
    return m_pFile ? 1 : 0;
}

void CFileParser::CloseFile()
{
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

bool CFileParser::ReadLine()
{
    if (!m_pFile)
        return false;
    while (std::fgets(m_szLine, sizeof m_szLine, m_pFile)) {
        // A zero byte inside a line ends what fgets gives back; the rest of the piece is lost.
        size_t end = std::strlen(m_szLine);
        size_t begin = 0;
        while (begin < end && IsWhite(m_szLine[begin]))
            ++begin;
        while (end > begin && IsWhite(m_szLine[end - 1]))
            --end;
        if (begin == end)
            continue;
        // With tabs turned into blanks, GetToken has a single separator character to search for.
        for (char *tab = static_cast<char *>(std::memchr(m_szLine + begin, '\t', end - begin)); tab;
             tab =
                 static_cast<char *>(std::memchr(tab + 1, '\t', size_t(m_szLine + end - tab - 1))))
            *tab = ' ';
        m_nRest = begin;
        m_nEnd = end;
        return true;
    }
    return false;
}

int CFileParser::GetToken(std::string &token)
{
    for (;;) {
        if (m_nPosition < 0) {
            if (!ReadLine()) {
                token.clear();
                return 0;
            }
            m_nPosition = 0;
        }
        const char *rest = m_szLine + m_nRest;
        const auto *blank = static_cast<const char *>(std::memchr(rest, ' ', m_nEnd - m_nRest));
        if (!blank) {
            token.assign(rest, m_nEnd - m_nRest);
            m_nPosition = -1;
            return int(token.size());
        }
        // The rest is trimmed at its left, so the token before the blank is never empty.
        token.assign(rest, size_t(blank - rest));
        // The whole run of blanks is skipped so that the rest starts at a word again: in "a  b"
        // the blank is at 1 and the rest begins at 3.
        size_t next = size_t(blank - m_szLine) + 1;
        while (next < m_nEnd && m_szLine[next] == ' ')
            ++next;
        m_nRest = next;
        m_nPosition = int(blank - m_szLine);
        if (token.size() >= 2 && token[0] == '-' && token[1] == '-') {
            // A negative position discards what is left of the line, so the next pass reads a new
            // one.
            m_nPosition = -1;
            continue;
        }
        return int(token.size());
    }
}
