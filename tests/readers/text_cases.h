// The case tables of the line helpers. The unit tests check every
// case; the fuzz target's seeds are written from the same rows
// (tests/fuzz/write_seeds.cpp), so that a case added here is a seed too.
#pragma once

#include <string>
#include <vector>

struct TrimCase {
  std::string text;
  std::string want;
};

inline const TrimCase kTrimCases[] = {
    {"", ""},                                            // empty text
    {" \t\n\v\f\r", ""},                                 // only spaces
    {"  a b  ", "a b"},                                  // spaces inside stay
    {"\va\f", "a"},                                      // vertical tab and form feed are spaces
    {"\xA0x\xA0", "\xA0x\xA0"},                          // non-breaking space byte is not a space
    {"\xC3\xA9 ", "\xC3\xA9"},                           // UTF-8 bytes stay
    {std::string("\0x\0", 3), std::string("\0x\0", 3)},  // NUL is not a space
    {"x", "x"},                                          // a single byte
};

struct SplitLinesCase {
  const char* text;
  std::vector<std::string> want;
};

inline const SplitLinesCase kSplitLinesCases[] = {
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
