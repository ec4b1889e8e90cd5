#include "readers/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(TruncateToInt64, TruncatesTowardZeroAndMapsUnrepresentableToLeast) {
  const double inf = std::numeric_limits<double>::infinity();
  const double two63 = 9223372036854775808.0;
  struct Case {
    double v;
    std::int64_t want;
  } cases[] = {
      {0.0, 0},                                             // zero
      {-0.0, 0},                                            // negative zero
      {1.9, 1},                                             // positive fraction truncates down
      {-1.5, -1},                                           // negative fraction truncates up
      {-0.999, 0},                                          // small negative goes to zero
      {1e300, kMin},                                        // far out of range
      {-1e300, kMin},                                       // far out of range, negative
      {two63, kMin},                                        // exactly 2^63
      {-two63, kMin},                                       // exactly -2^63 is a magnitude of 2^63
      {std::nextafter(two63, 0.0), 9223372036854774784},    // largest double below 2^63
      {-std::nextafter(two63, 0.0), -9223372036854774784},  // and its negative
      {inf, kMin},                                          // +infinity
      {-inf, kMin},                                         // -infinity
      {std::numeric_limits<double>::quiet_NaN(), kMin},     // NaN
      {1700000000123.0, 1700000000123},                     // a millisecond timestamp
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_to_int64(c.v), c.want) << c.v;
}

TEST(ParseInt32Prefix, ReadsLeadingDecimalLikeStrtolAndKeepsLow32Bits) {
  struct Case {
    const char* text;
    std::int32_t want;
  } cases[] = {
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
  for (const auto& c : cases) EXPECT_EQ(parse_int32_prefix(c.text), c.want) << c.text;
}

TEST(StrtodPrefix, ConvertsWhatStrtodAcceptsAndNeverReadsPastTheView) {
  struct Case {
    std::string text;
    std::optional<double> want;
  } cases[] = {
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
  };
  for (const auto& c : cases) EXPECT_EQ(strtod_prefix(c.text), c.want) << c.text;

  EXPECT_TRUE(std::isinf(*strtod_prefix("1e999")));
  EXPECT_TRUE(std::isinf(*strtod_prefix("-Infinity")));
  EXPECT_TRUE(std::isnan(*strtod_prefix("nan(0x1)")));
  EXPECT_TRUE(std::isnan(*strtod_prefix("NaN")));

  // The view ends before digits that follow in memory: they are not read.
  const std::string backing = "12345";
  EXPECT_EQ(strtod_prefix(std::string_view(backing).substr(0, 2)), 12.0);
  EXPECT_EQ(strtod_prefix(std::string_view(backing).substr(0, 0)), std::nullopt);
}

}  // namespace
