/*
 * Checks the number conversions against the shared case tables: truncation to int64, the int32
 * prefix read and strtod_prefix. A NaN row needs isnan, because a NaN compares unequal to itself.
 */
#include "readers/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "readers/number_cases.h"

namespace {

TEST(TruncateToInt64, TruncatesTowardZeroAndMapsUnrepresentableToLeast) {
  for (const auto& c : kTruncateCases) EXPECT_EQ(truncate_to_int64(c.v), c.want) << c.v;
}

TEST(ParseInt32Prefix, ReadsLeadingDecimalLikeStrtolAndKeepsLow32Bits) {
  for (const auto& c : kInt32PrefixCases) EXPECT_EQ(parse_int32_prefix(c.text), c.want) << c.text;
}

TEST(StrtodPrefix, ConvertsWhatStrtodAcceptsAndNeverReadsPastTheView) {
  for (const auto& c : kStrtodPrefixCases) {
    const std::optional<double> got = strtod_prefix(c.text);
    if (c.want && std::isnan(*c.want)) {
      EXPECT_TRUE(got && std::isnan(*got)) << c.text;
    } else {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }

  // The view ends before digits that follow in memory: they are not read.
  const std::string backing = "12345";
  // Only "12" of "12345" is in view, so a read that ran past the view would give 12345. The empty
  // view must give no value, not zero.
  EXPECT_EQ(strtod_prefix(std::string_view(backing).substr(0, 2)), 12.0);
  EXPECT_EQ(strtod_prefix(std::string_view(backing).substr(0, 0)), std::nullopt);
}

}  // namespace
