#include "FileParser.h"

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
    m_strLine.clear();
    m_nRest = 0;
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
    char buffer[MIB_LINE_SIZE];
    while (std::fgets(buffer, sizeof buffer, m_pFile)) {
        // A zero byte inside a line ends what fgets gives back; the rest of the piece is lost.
        size_t end = std::strlen(buffer);
        size_t begin = 0;
        while (begin < end && IsWhite(buffer[begin]))
            ++begin;
        while (end > begin && IsWhite(buffer[end - 1]))
            --end;
        if (begin == end)
            continue;
        m_strLine.assign(buffer + begin, end - begin);
        for (char &c : m_strLine) {
            if (c == '\t')
                c = ' ';
        }
        m_nRest = 0;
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
        const size_t blank = m_strLine.find(' ', m_nRest);
        if (blank == std::string::npos) {
            token.assign(m_strLine, m_nRest, std::string::npos);
            m_nPosition = -1;
            return int(token.size());
        }
        // The rest is trimmed at its left, so the token before the blank is never empty.
        token.assign(m_strLine, m_nRest, blank - m_nRest);
        size_t next = blank + 1;
        while (next < m_strLine.size() && m_strLine[next] == ' ')
            ++next;
        m_nRest = next;
        m_nPosition = int(blank);
        if (token.size() >= 2 && token[0] == '-' && token[1] == '-') {
            m_nPosition = -1;
            continue;
        }
        return int(token.size());
    }
}
