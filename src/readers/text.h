// Cutting text into lines, stripping it and comparing it. Bytes only: a
// space is one of the six "C"-locale isspace bytes, and bytes from 0x80 up
// never are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A copy of `text` without leading and trailing spaces.
std::string trim(std::string_view text);

// The same stripped text as trim gives, as a view into `text`: for callers
// that go through many lines and need no copy of them.
std::string_view trim_view(std::string_view text);

// Whether `a` and `b` hold the same bytes when the letters A to Z are taken
// for a to z; every other byte, 0x80 and up included, only matches itself.
// The comparison of HTTP tokens and host names, whatever the locale.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// The lines of `text`, split at "\n" with one trailing "\r" removed per line,
// empty lines kept; text after the last "\n" forms a last line when it is
// not empty. One pass.
std::vector<std::string> split_lines(std::string_view text);

// The line of `text` that begins at `pos`, cut as split_lines cuts it (up to
// the next "\n", without one trailing "\r"), as a view into `text`; moves
// `pos` past that "\n". Returns false, and sets nothing, once `pos` has
// reached the end. Walking a text with it yields exactly the lines of
// split_lines, without copying them.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line);

// True for the six bytes isspace accepts in the "C" locale.
inline bool is_space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
