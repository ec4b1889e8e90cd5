/*
 * Checks the JSON text builders against fixed expectations: the shared double and escape case
 * tables, member fragments, the byte-ordered counts object and where a separator goes. The locale
 * test replaces the process-wide locale and puts the saved one back at its end, so later tests
 * format numbers under the locale they started with.
 */
#include "web/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>
#include <string>

#include "support/json_value_text.h"
#include "web/json_text_cases.h"

namespace {

TEST(JsonText, DoubleTextFollowsTheGeneralFormWithTwelveDigits) {
  for (const auto& c : kJsonDoubleCases) EXPECT_EQ(json_double_text(c.value), c.want) << c.want;
}

// A numeric punctuation with a decimal comma and digit grouping.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Grouping "\3" puts a separator after every three digits. A locale-aware writer would therefore
  // turn 1234567.25 into 1.234.567,25, and the expected texts contain neither the dots nor the
  // comma.
  std::string do_grouping() const override { return "\3"; }
};

TEST(JsonText, DoubleTextIgnoresTheGlobalLocale) {
  // std::locale::global returns the locale it replaces. Keeping that value lets the last line
  // restore it.
  const std::locale saved =
      std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  EXPECT_EQ(json_double_text(2.5), "2.5");
  EXPECT_EQ(json_double_text(1234567.25), "1234567.25");
  EXPECT_EQ(json_int_text(1234567), "1234567");
  std::locale::global(saved);
}

TEST(JsonText, EscapeUsesShortFormsForFiveBytesAndUnicodeFormsForOtherControls) {
  for (const auto& c : kJsonEscapeCases) EXPECT_EQ(json_escape(c.in), c.want) << c.want;
}

TEST(JsonText, MembersEscapeKeysAndWriteCompactValues) {
  EXPECT_EQ(json_string_member("a\"b", "c\"d"), "\"a\\\"b\":\"c\\\"d\"");
  EXPECT_EQ(json_int_member("n", -1), "\"n\":-1");
  // The most negative int64 is expected with its sign and all nineteen digits.
  EXPECT_EQ(json_int_member("n", std::numeric_limits<std::int64_t>::min()),
            "\"n\":-9223372036854775808");
  EXPECT_EQ(json_int_member("n", 0), "\"n\":0");
  EXPECT_EQ(json_bool_member("b", true), "\"b\":true");
  EXPECT_EQ(json_bool_member("b", false), "\"b\":false");
  EXPECT_EQ(json_double_member("d", 0.5), "\"d\":0.5");
}

TEST(JsonText, CountsObjectIsInByteOrderWithEscapedKeys) {
  EXPECT_EQ(counts_json({}), "{}");
  // In byte order, uppercase "B" (0x42) comes before every lowercase key. The UTF-8 key, whose
  // first byte is 0xC3, comes after every ASCII key, including the escaped one.
  const CountMap counts = {{"b", 2},  {"a", 1},        {"B", 3},      {"abc", 4},
                           {"ab", 5}, {"\xc3\xa9", 6}, {"q\"\x01", 7}};
  EXPECT_EQ(counts_json(counts),
            "{\"B\":3,\"a\":1,\"ab\":5,\"abc\":4,\"b\":2,\"q\\\"\\u0001\":7,\"\xc3\xa9\":6}");
}

// The cases expect a comma unless the text is empty or its last byte opens an object or array.
// After a string ending in "[", the last byte is the closing quote, so a comma is added.
TEST(JsonText, SeparatorGoesBeforeEveryMemberOrElementButTheFirst) {
  struct Case {
    const char* before;
    const char* want;
  } cases[] = {
      {"{", "{"},                         // first member of an object
      {"[", "["},                         // first element of an array
      {"{\"a\":1", "{\"a\":1,"},          // after a number
      {"[{}", "[{},"},                    // after an object element
      {"{\"k\":\"[\"", "{\"k\":\"[\","},  // a string ending in "[" is closed by its quote
      {"{\"k\":[]", "{\"k\":[],"},        // after an empty array
      {"", ""},                           // nothing to separate from
  };
  for (const auto& c : cases) {
    std::string out = c.before;
    append_separator(out);
    EXPECT_EQ(out, c.want) << c.before;
  }
}

}  // namespace
