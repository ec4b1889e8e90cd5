// The text forms every JSON document is made of. Documents are compact (no
// blanks) and are built by appending these fragments; callers write the
// braces and brackets and the commas between fixed members, and
// append_separator writes those between the members or elements of a loop.
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "readers/records.h"

// `text` escaped for a JSON string, without the surrounding quotes: the
// quote, backslash, line feed, carriage return and tab get their two-character
// forms, other bytes below 0x20 the \u00XX form; every other byte, 0x80 and
// up included, is copied unchanged.
std::string json_escape(std::string_view text);

// Appends json_escape(text) to `out`.
void append_json_escaped(std::string& out, std::string_view text);

// "key":"value" with both escaped.
std::string json_string_member(std::string_view key, std::string_view value);
// "key":<integer text>: signed decimal, no leading zeros.
std::string json_int_member(std::string_view key, std::int64_t value);
// "key":true or "key":false
std::string json_bool_member(std::string_view key, bool value);
// "key":<double text>: printf's %.12g in the classic locale; NaN and
// infinities are written as 0.
std::string json_double_member(std::string_view key, double value);

// The object of a whole count map, entries in key order; "{}" when empty.
std::string counts_json(const CountMap& counts);

// Appends "," unless `out` is empty or ends with "[" or "{": called before
// each member or element of a loop, it separates each from the one before
// and leaves the first alone. No fragment here ends with either byte (a
// string value's closing quote comes after its text), so only an opening
// does.
inline void append_separator(std::string& out) {
  if (!out.empty() && out.back() != '[' && out.back() != '{') out += ',';
}

// The same fragments appended to the end of `out`, without a temporary
// string each: the documents are built from these. The returning forms above
// are made from them, so both give the same text.
void append_string_member(std::string& out, std::string_view key, std::string_view value);
void append_int_member(std::string& out, std::string_view key, std::int64_t value);
void append_bool_member(std::string& out, std::string_view key, bool value);
void append_double_member(std::string& out, std::string_view key, double value);
void append_counts_json(std::string& out, const CountMap& counts);
