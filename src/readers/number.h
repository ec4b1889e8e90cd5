// Number conversions shared by every reader of outside text, and the powers
// of ten that the JSON double text scales by too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// 10^0 to 10^16, each exactly a double (every power of ten up to 10^22 is):
// the conversions between decimal text and doubles scale by them.
inline constexpr double kExactPowersOfTen[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                               1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
inline constexpr std::size_t kExactPowersOfTenCount =
    sizeof kExactPowersOfTen / sizeof kExactPowersOfTen[0];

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
