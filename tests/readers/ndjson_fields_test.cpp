/*
 * Runs the NDJSON field lookups over the shared case tables, row by row. Each failure message
 * shows the row's line or text.
 */
#include "readers/ndjson_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "readers/ndjson_fields_cases.h"

namespace {

TEST(FindJsonValue, UsesFirstQuotedOccurrenceAndFirstColonAfterIt) {
  for (const auto& c : kFindJsonValueCases) {
    EXPECT_EQ(find_json_value(c.line, c.key), c.want) << c.line;
  }
}

TEST(JsonNumberField, ReadsStrtodSyntaxAtTheValuePosition) {
  for (const auto& c : kJsonNumberFieldCases) {
    const std::optional<double> got = json_number_field(c.line, c.key);
    // A NaN never equals itself, so a row that asks for a NaN is checked with isnan instead of
    // EXPECT_EQ.
    if (c.want && std::isnan(*c.want)) {
      EXPECT_TRUE(got && std::isnan(*got)) << c.line;
    } else {
      EXPECT_EQ(got, c.want) << c.line;
    }
  }
}

TEST(JsonNumberField, NeverReadsPastTheLine) {
  // The digits after the view's end must not extend the number.
  const std::string backing = R"({"n":12)"
                              "345";
  // The view stops before "345". A read that ran on to the string's terminator would give 12345
  // instead of 12.
  const std::string_view line = std::string_view(backing).substr(0, backing.size() - 3);
  EXPECT_EQ(json_number_field(line, "n"), 12.0);
}

TEST(JsonStringField, ReadsQuotedValueUpToTheUnescapedQuote) {
  for (const auto& c : kJsonStringFieldCases) {
    EXPECT_EQ(json_string_field(c.line, c.key), c.want) << c.line;
  }
}

TEST(JsonUnescape, ReplacesEachBackslashPairByOneByte) {
  for (const auto& c : kJsonUnescapeCases) EXPECT_EQ(json_unescape(c.text), c.want) << c.text;
}

}  // namespace
