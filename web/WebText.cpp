/*
 * Turns untrusted text, device colours and times into what the web pages and JSON carry, and reads
 * time parameters back. The writers return finished text and cannot report failure; ParseTime is
 * the one that refuses input, and it sets its result only on success. Time texts without an offset
 * are taken in the machine's local zone in both directions. No function keeps state between calls.
 */
#include "web/WebText.h"

#include <QString>

#include <charconv>
#include <cstdio>

namespace WebText {

namespace {

// Reads exactly count decimal digits at position at. The length is checked first, so callers may
// ask beyond the end and simply get false; value is written only on success.
bool Digits(std::string_view text, size_t at, size_t count, int *value)
{
    if (at + count > text.size())
        return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

} // namespace

std::string JsonString(std::string_view text)
{
    // Through QString: invalid UTF-8 turns into replacement characters instead of a
    // document no parser takes.
    const QByteArray utf8 = QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8();
    std::string out;
    out.reserve(size_t(utf8.size()) + 2);
    out += '"';
    for (const char c : utf8) {
        // Plain char may be signed: without the cast the bytes of "é" would be negative, fall
        // below 0x20 and be escaped as control characters.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '<':
        case '>':
        case '&': {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(u));
            out += escaped;
            break;
        }
        default:
            if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(u));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string ColourText(uint32_t colour)
{
    char text[8];
    // Red is the lowest byte, so 0x0000FF gives "#ff0000". Bits above the lower 24 are dropped.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

const char *StateOfColour(uint32_t colour)
{
    // The values are in the same byte order as in ColourText: 0x0000FF is red, not blue. The whole
    // number must match, so a colour with anything in its top byte counts as degraded.
    switch (colour) {
    case 0x818181:
        return "unknown";
    case 0x00FF00:
        return "up";
    case 0x0000FF:
        return "down";
    default:
        // Yellow (some services fail), purple (every service fails) and any other colour a
        // device answers in.
        return "degraded";
    }
}

std::string IsoLocalTime(std::time_t time)
{
    tm local{};
    localtime_r(&time, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // Seconds east of UTC. The sign is split off before dividing, so that hours and minutes both
    // come out positive: -12600 is 210 minutes and prints as "-03:30".
    const long offset = local.tm_gmtoff;
    // Offsets are within a day.
    const int minutes = int((offset < 0 ? -offset : offset) / 60 % (24 * 60));
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text, n) + zone;
}

std::string HistoryTime(std::time_t time)
{
    tm local{};
    localtime_r(&time, &local);
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d, %H:%M:%S", &local);
    return std::string(text, n);
}

bool ParseTime(std::string_view text, std::time_t *time)
{
    if (text.empty())
        return false;
    // Seconds since 1970.
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        // A text of digits alone is always seconds, so "20270104" is not read as a date.
        // from_chars reports a number too large for the type, which is refused rather than
        // wrapped.
        long long seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc() || end != text.data() + text.size())
            return false;
        *time = std::time_t(seconds);
        return true;
    }
    tm t{};
    int year = 0, month = 0, day = 0;
    // The order matters: the length test must come before text[4] and text[7] are read.
    if (!Digits(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !Digits(text, 5, 2, &month) || !Digits(text, 8, 2, &day))
        return false;
    size_t at = 10;
    int hour = 0, minute = 0, second = 0;
    if (at < text.size()) {
        // "T" of ISO 8601, or ", " of the history's texts.
        if (text[at] == 'T' || text[at] == ' ')
            at += 1;
        else if (text.substr(at, 2) == ", ")
            at += 2;
        else
            return false;
        // Once a separator follows the date, hour and minute are both required; "2027-01-04T18" is
        // refused. Seconds may be left out and stay 0.
        if (!Digits(text, at, 2, &hour) || at + 2 >= text.size() || text[at + 2] != ':' ||
            !Digits(text, at + 3, 2, &minute))
            return false;
        at += 5;
        if (at < text.size() && text[at] == ':') {
            if (!Digits(text, at + 1, 2, &second))
                return false;
            at += 3;
        }
        // Fractions of a second are dropped.
        if (at < text.size() && text[at] == '.') {
            ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
        }
    }
    // Second 60 is let through for leap seconds; mktime and timegm carry it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    if (at == text.size()) {
        // -1 lets mktime work out whether daylight saving time applies on that date; the 0 left by
        // the initializer would claim standard time all year.
        t.tm_isdst = -1;
        const std::time_t local = mktime(&t);
        if (local == std::time_t(-1))
            return false;
        *time = local;
        return true;
    }
    long offset = 0;
    if (text[at] == 'Z' && at + 1 == text.size()) {
        offset = 0;
    } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() &&
               text[at + 3] == ':') {
        // The zone must be the last six characters, colon included: "+01:00" is taken, "+0100" is
        // not.
        int oh = 0, om = 0;
        if (!Digits(text, at + 1, 2, &oh) || !Digits(text, at + 4, 2, &om) || oh > 23 || om > 59)
            return false;
        offset = (oh * 60 + om) * 60;
        if (text[at] == '-')
            offset = -offset;
    } else {
        return false;
    }
    // timegm reads the fields as UTC, and the offset is then taken away: 18:30:05+01:00 becomes
    // 17:30:05 UTC.
    const std::time_t utc = timegm(&t);
    if (utc == std::time_t(-1))
        return false;
    *time = utc - offset;
    return true;
}

} // namespace WebText
