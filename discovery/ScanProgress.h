#pragma once

#include <cstdint>
#include <string>

// The progress of a range sweep as the device page shows it: how far, and how long it is
// still likely to take. Pure functions; any thread.

// A range is large, and gets a time estimate, from this many addresses on.
constexpr int SCAN_LARGE_RANGE = 1024;
// No estimate before the sweep has run this long: the first answers say little.
constexpr int64_t SCAN_ESTIMATE_AFTER_MS = 1000;

// Milliseconds left at the pace so far, or -1 when there is no estimate yet.
int64_t EstimateMillisecondsLeft(int done, int total, int64_t elapsedMs);

// "About 3 min 20 s left", "About 45 s left", "Less than a second left"; empty for -1.
std::string FormatTimeLeft(int64_t millisecondsLeft);
