#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// The texts the web server writes: JSON strings, HTML, colours, states and times. Names and
// texts come from devices and maps, so every one is escaped where it lands.
namespace WebText {

// A JSON string literal, quotes included. Bytes that are not UTF-8 become U+FFFD; '<', '>'
// and '&' are written as \u escapes, so the text cannot end a script or a comment when a
// page embeds it.
std::string JsonString(std::string_view text);
// Text for HTML element content and quoted attribute values.
std::string HtmlEscape(std::string_view text);

// "#rrggbb" of a 0x00BBGGRR colour.
std::string ColourText(uint32_t colour);
// "unknown" (not checked yet), "up", "degraded" (answers, but not everything does) or "down".
const char *StateOfColour(uint32_t colour);

// ISO 8601 local time with its offset from UTC, "2027-01-04T18:30:05+01:00".
std::string IsoLocalTime(std::time_t time);
// A time parameter: ISO 8601 ("2027-01-04T18:30:05", with "Z" or an offset, else local
// time; a date alone is midnight), seconds since 1970, or a history time text
// ("2027-01-04, 18:30:05"). False for anything else.
bool ParseTime(std::string_view text, std::time_t *time);
// The history's time text of a time, "%Y-%m-%d, %H:%M:%S" in local time.
std::string HistoryTime(std::time_t time);

} // namespace WebText
