// Single fields of one compact NDJSON line, found by searching the quoted
// key; the line is never parsed as JSON. Pure functions: no state, no
// messages, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Position of the value of `key` (given without quotes): the first byte that
// is not a space after the first colon that follows the first occurrence of
// "key" in the line. Only that first occurrence is tried; the colon may belong
// to a later member. Absent when the needle or the colon is missing. May be
// line.size() when only spaces follow the colon.
std::optional<std::size_t> find_json_value(std::string_view line, std::string_view key);

// The number at the value position, as strtod reads it in the "C" locale
// (hex, inf and nan included), never reading past the line. Absent when no
// byte converts.
std::optional<double> json_number_field(std::string_view line, std::string_view key);

// The string at the value position, unescaped. Absent when the value does not
// start with a quote or the closing quote is missing.
std::optional<std::string> json_string_field(std::string_view line, std::string_view key);

// Sets `out` to json_string_field(line, key), or empties it where that is
// absent, in the block `out` already has: a reader that refills its rows
// every cycle allocates nothing for a value that fits. A block far larger
// than the new value (more than twice its size plus 64 bytes) is given back,
// so a long value once seen is not kept for good.
void assign_json_string_field(std::string_view line, std::string_view key, std::string& out);

// `text` with each backslash pair replaced by one byte (\" \/ \\ \b \f \n \r
// \t, any other byte for itself); no \u decoding; a trailing lone backslash
// stays.
std::string json_unescape(std::string_view text);
