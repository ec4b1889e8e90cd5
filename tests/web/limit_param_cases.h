// The case table of the "limit" parameter. The unit tests check every
// case; the numbers fuzz target's seeds are written from the same rows
// (tests/fuzz/write_seeds.cpp), so that a case added here is a seed too.
#pragma once

#include <cstdint>

// Texts of the "limit" parameter, with the limit each gives when the
// fallback is 500.
struct LimitTextCase {
  const char* text;
  std::int32_t want;
};

inline const LimitTextCase kLimitTextCases[] = {
    {"3", 3},
    {"5000", 5000},
    {"5001", 5000},  // capped
    {"99999", 5000},
    {"10abc", 10},  // conversion stops at the first non-digit
    {"  7", 7},     // leading blanks accepted
    {"+8", 8},
    {"0", 500},  // not positive: fallback
    {"-5", 500},
    {"abc", 500},                   // no digits
    {"", 500},                      // "limit" written without "="
    {"4294967297", 1},              // low 32 bits of 2^32 + 1
    {"99999999999999999999", 500},  // strtol saturates; its low 32 bits are -1
};
