#pragma once

#include <string>

// Lines on standard error in the journal's conventions: one message a line, led by its
// syslog priority as "<N>" when standard error is the journal (JOURNAL_STREAM names it), so
// journald files each line at its level; plain lines on a terminal.
namespace JournalLog {

// Priorities of syslog(3).
constexpr int LOG_PRIORITY_ERR = 3;
constexpr int LOG_PRIORITY_WARNING = 4;
constexpr int LOG_PRIORITY_NOTICE = 5;
constexpr int LOG_PRIORITY_INFO = 6;
constexpr int LOG_PRIORITY_DEBUG = 7;

// Whether standard error is the journal's stream.
bool IsJournalStream();
// Writes one line (line breaks inside become spaces) in one write, so lines of threads never
// mix.
void Write(int priority, const std::string &text);
// Qt's messages go the same way.
void InstallMessageHandler();

} // namespace JournalLog
