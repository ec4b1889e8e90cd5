// The case tables of the JSON text builders. The unit tests check every
// case; the fuzz target's seeds are written from the same rows
// (tests/fuzz/write_seeds.cpp), so that a case added here is a seed too.
#pragma once

#include <limits>
#include <string>

#include "support/special_doubles.h"

struct JsonDoubleCase {
  double value;
  const char* want;
};

inline const JsonDoubleCase kJsonDoubleCases[] = {
    {0.1, "0.1"},
    {0.5, "0.5"},
    {100, "100"},
    {1000, "1000"},
    {2.0 / 3.0, "0.666666666667"},
    {0.0001, "0.0001"},
    {0.00001, "1e-05"},  // below 1e-4: exponent form
    {1234567890123.0, "1.23456789012e+12"},
    {1e12, "1e+12"},
    {1e300, "1e+300"},
    {std::numeric_limits<double>::denorm_min(), "4.94065645841e-324"},
    {-0.0, "-0"},
    {-2.5, "-2.5"},
    {999999999999.5, "1e+12"},         // rounds up to the next power of ten
    {99999999999.5, "99999999999.5"},  // twelve digits still fit
    {kNaN, "0"},
    {kInf, "0"},
    {-kInf, "0"},
    {std::numeric_limits<double>::max(), "1.79769313486e+308"},
};

struct JsonEscapeCase {
  std::string in;
  std::string want;
};

inline const JsonEscapeCase kJsonEscapeCases[] = {
    {"\"", "\\\""},
    {"\\", "\\\\"},
    {"\n", "\\n"},
    {"\r", "\\r"},
    {"\t", "\\t"},
    {std::string(1, '\0'), "\\u0000"},
    {"\b", "\\u0008"},
    {"\f", "\\u000c"},
    {"\x1b", "\\u001b"},
    {"\x1f", "\\u001f"},
    {"/\x7f", "/\x7f"},                     // solidus and DEL copied
    {"\xc3\xa9\xff", "\xc3\xa9\xff"},       // UTF-8 and a lone 0xFF copied
    {std::string("a\0b", 3), "a\\u0000b"},  // nothing stops at a NUL
    {"", ""},
};
