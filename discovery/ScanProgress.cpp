/*
 * Turns sweep counts and elapsed time into a remaining time by simple proportion, then into text.
 */
#include "discovery/ScanProgress.h"

int64_t EstimateMillisecondsLeft(int done, int total, int64_t elapsedMs)
{
    if (done <= 0 || total <= done || elapsedMs < SCAN_ESTIMATE_AFTER_MS)
        return -1;
    // For example, 256 of 1024 addresses after 2000 ms give 2000 * 768 / 256 = 6000 ms left.
    return elapsedMs * (total - done) / done;
}

std::string FormatTimeLeft(int64_t millisecondsLeft)
{
    if (millisecondsLeft < 0)
        return {};
    // Rounds to the nearest second: 1499 ms becomes 1, and 499 ms becomes 0.
    const int64_t seconds = (millisecondsLeft + 500) / 1000;
    if (seconds < 1)
        return "Less than a second left";
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds / 60 % 60;
    const int64_t rest = seconds % 60;
    std::string text = "About ";
    if (hours)
        text += std::to_string(hours) + " h " + std::to_string(minutes) + " min left";
    else if (minutes)
        text += std::to_string(minutes) + " min " + std::to_string(rest) + " s left";
    else
        text += std::to_string(rest) + " s left";
    return text;
}
