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

TEST(EqualsAsciiIgnoringCase, FoldsOnlyTheLettersAToZ) {
  struct Case {
    std::string a;
    std::string b;
    bool want;
  } cases[] = {
      {"", "", true},                    // two empty texts
      {"LocalHost", "localhost", true},  // upper and lower case letters
      {"BR", "br", true},                // a short token
      {"br", "brx", false},              // a prefix is not equal
      {"[", "{", false},                 // '[' is 'Z' + 1, '{' is 'z' + 1: not letters
      {"@", "`", false},                 // the bytes just before 'A' and 'a'
      {"\xC9", "\xE9", false},           // Latin-1 letters are not folded
      {std::string("a\0", 2), std::string("A\0", 2), true},  // NUL compares as itself
      {std::string("a\0", 2), "a", false},                   // and counts in the length
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ascii_ignoring_case(c.a, c.b), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(equals_ascii_ignoring_case(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

}  // namespace
