#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text forms of a tool's result list: a row's text, the lines saved, copied and printed,
// and writing them to a file or to the user's print folder. Core only; any thread.
class CListText
{
public:
    // The joins of the Ping list and of the Trace Route list.
    static constexpr std::string_view PING_SEPARATOR = "\t";
    static constexpr std::string_view TRACE_SEPARATOR = "  ";
    static constexpr const char *PING_PRINT_FILE = "ping.txt";
    static constexpr const char *TRACE_PRINT_FILE = "tracerouter.txt";

    // The column texts in column order with the separator between them.
    static std::string JoinRow(const std::vector<std::string> &columns, std::string_view separator);
    // Each row text followed by CR LF.
    static std::string JoinLines(const std::vector<std::string> &rowTexts);

    // Writes text into the file, replacing it; 1 when every byte was written.
    static int WriteFile(const std::string &path, const std::string &text);
    // Writes text as fileName in the user's print folder and hands it to the printing
    // program; the file stays there. 0 when there is no print folder, the file cannot be
    // written or the program cannot be started. path gets the file's path when written.
    static int PrintText(const std::string &fileName, const std::string &text,
                         std::string *path = nullptr);
};
