// The case tables of the number conversions of outside text. The unit tests
// check every case; the fuzz target's seeds are written from the same rows
// (tests/fuzz/write_seeds.cpp), so that a case added here is a seed too.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "support/special_doubles.h"

inline constexpr std::int64_t kLeastInt64 = std::numeric_limits<std::int64_t>::min();
inline constexpr double kTwoTo63 = 9223372036854775808.0;

struct TruncateCase {
  double v;
  std::int64_t want;
};

inline const TruncateCase kTruncateCases[] = {
    {0.0, 0},                                                // zero
    {-0.0, 0},                                               // negative zero
    {1.9, 1},                                                // positive fraction truncates down
    {-1.5, -1},                                              // negative fraction truncates up
    {-0.999, 0},                                             // small negative goes to zero
    {1e300, kLeastInt64},                                    // far out of range
    {-1e300, kLeastInt64},                                   // far out of range, negative
    {kTwoTo63, kLeastInt64},                                 // exactly 2^63
    {-kTwoTo63, kLeastInt64},                                // exactly -2^63 is a magnitude of 2^63
    {std::nextafter(kTwoTo63, 0.0), 9223372036854774784},    // largest double below 2^63
    {-std::nextafter(kTwoTo63, 0.0), -9223372036854774784},  // and its negative
    {kInf, kLeastInt64},                                     // +infinity
    {-kInf, kLeastInt64},                                    // -infinity
    {kNaN, kLeastInt64},                                     // NaN
    {1700000000123.0, 1700000000123},                        // a millisecond timestamp
};

struct Int32PrefixCase {
  const char* text;
  std::int32_t want;
};

inline const Int32PrefixCase kInt32PrefixCases[] = {
    {"9470", 9470},                                            // plain
    {"  -12", -12},                                            // leading spaces and a sign
    {"+7x", 7},                                                // stops at the first non-digit
    {"abc", 0},                                                // no digits
    {"", 0},                                                   // empty
    {"0x10", 0},                                               // base 10 only
    {"4294967297", 1},                                         // 2^32 + 1 keeps its low 32 bits
    {"2147483648", std::numeric_limits<std::int32_t>::min()},  // 2^31 wraps
    {"99999999999999999999", -1},  // strtol clamps to LONG_MAX, whose low bits are all ones
};

struct StrtodPrefixCase {
  std::string text;
  std::optional<double> want;  // a NaN here asks for a NaN
};

inline const StrtodPrefixCase kStrtodPrefixCases[] = {
    {"12", 12.0},             // plain integer
    {"12abc", 12.0},          // trailing letters ignored
    {"  -2.5e1,", -25.0},     // spaces, sign, exponent, then a comma
    {"0x10", 16.0},           // hexadecimal
    {"0x1p4", 16.0},          // hexadecimal with binary exponent
    {"1e", 1.0},              // dangling exponent marker is not consumed
    {".5", 0.5},              // no digits before the point
    {"", std::nullopt},       // nothing
    {"-", std::nullopt},      // a lone sign
    {"\"1\"", std::nullopt},  // quoted
    {"true", std::nullopt},   // a word
    {"1e999", kInf},          // beyond the range of a double: an infinity
    {"-Infinity", -kInf},     // the word, with a sign
    {"nan(0x1)", kNaN},       // not a number, with its tail
    {"NaN", kNaN},            // not a number
};
