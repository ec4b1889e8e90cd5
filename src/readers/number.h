// Number conversions shared by every reader of outside text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// `v` truncated toward zero; NaN, infinities and magnitudes of 2^63 or more,
// which have no signed 64-bit equivalent, give the least 64-bit value.
// Defined for every double.
std::int64_t truncate_to_int64(double v);

// `text` converted as strtol in base 10 does (leading white space and one
// sign accepted, stops at the first non-digit, no digits give 0), cut to its
// low 32 bits. Never fails.
std::int32_t parse_int32_prefix(const char* text);

// The number at the start of `text` as strtod reads it in the "C" locale
// (leading spaces, sign, decimal or hexadecimal digits, exponent, inf,
// infinity, nan); never reads past `text`. Absent when no byte converts.
std::optional<double> strtod_prefix(std::string_view text);
