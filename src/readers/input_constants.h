// What the readers of the inputs share: the message of an unreadable file and
// the cap of one input text.
#pragma once

#include <cstddef>

// Message of an input file that cannot be sized, opened or read as a regular
// file: the two logs, the rules files and the benchmark results.
inline constexpr const char* kFileUnreadableMessage = "file not found or not readable";

// The most bytes of one input text that a reader takes whole (a rules file,
// the results file, a decoded metrics body): far above real inputs (a few
// MB), far below the machine.
inline constexpr std::size_t kInputTextCapBytes = std::size_t{64} << 20;
