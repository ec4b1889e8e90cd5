#include "readers/text.h"

#include <gtest/gtest.h>

#include "readers/text_cases.h"

namespace {

TEST(Trim, StripsOnlyTheSixCLocaleSpacesAtEitherEnd) {
  for (const auto& c : kTrimCases) EXPECT_EQ(trim(c.text), c.want) << '[' << c.text << ']';
}

TEST(SplitLines, SplitsAtLineFeedsDroppingOneCarriageReturnPerLine) {
  for (const auto& c : kSplitLinesCases) EXPECT_EQ(split_lines(c.text), c.want) << c.text;
}

}  // namespace
