#include "readers/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Trim, StripsOnlyTheSixCLocaleSpacesAtEitherEnd) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},                                            // empty text
      {" \t\n\v\f\r", ""},                                 // only spaces
      {"  a b  ", "a b"},                                  // spaces inside stay
      {"\va\f", "a"},                                      // vertical tab and form feed are spaces
      {"\xA0x\xA0", "\xA0x\xA0"},                          // non-breaking space byte is not a space
      {"\xC3\xA9 ", "\xC3\xA9"},                           // UTF-8 bytes stay
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},  // NUL is not a space
      {"x", "x"},                                          // a single byte
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text), c.want) << '[' << c.text << ']';
}

TEST(SplitLines, SplitsAtLineFeedsDroppingOneCarriageReturnPerLine) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* text;
    Lines want;
  } cases[] = {
      {"", {}},                    // empty text gives no lines
      {"\n", {""}},                // one line feed gives one empty line
      {"a\nb", {"a", "b"}},        // last line without a line feed
      {"a\nb\n", {"a", "b"}},      // final line feed gives no empty line after it
      {"a\n\nb", {"a", "", "b"}},  // two line feeds give an empty line between
      {"a\r\nb\r\n", {"a", "b"}},  // carriage-return line ends
      {"a\r\r\n", {"a\r"}},        // only one carriage return is removed
      {"a\rb\n", {"a\rb"}},        // a lone carriage return inside a line stays
      {"abc", {"abc"}},            // no line feed at all
      {"\r", {""}},                // a lone carriage return as the last line
  };
  for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.want) << c.text;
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
