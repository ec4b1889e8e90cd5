// Wall-clock readings on the program's one time scale: whole milliseconds
// since the Unix epoch, truncated toward zero.
#pragma once

#include <cstdint>
#include <filesystem>

// The system clock's current time in milliseconds since the Unix epoch.
std::int64_t unix_now_ms();

// A file-system time moved onto the system clock's scale (by the difference
// of the two clocks' current readings, system clock read first, rounded to
// whole milliseconds), in milliseconds since the Unix epoch, truncated toward
// zero. Defined for every file time. Any thread.
std::int64_t file_time_to_unix_ms(std::filesystem::file_time_type t);
