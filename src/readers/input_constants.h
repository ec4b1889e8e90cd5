// What the readers of the file inputs report alike.
#pragma once

// Message of an input file that cannot be sized, opened or read as a regular
// file: the two logs, the rules files and the benchmark results.
inline constexpr const char* kFileUnreadableMessage = "file not found or not readable";
