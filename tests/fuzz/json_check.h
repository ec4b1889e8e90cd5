// A strict JSON reader for the fuzz targets: it decides whether a text is one
// well-formed JSON value and decodes string values back to bytes, so that a
// target can check what the dashboard's builders wrote. Bytes from 0x80 up
// are taken as they stand (the documents carry input bytes unchanged); every
// other rule of the JSON grammar is enforced. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// How strict check_json_document is beyond the grammar.
struct JsonRules {
  bool compact = false;        // no blank, tab or line break outside strings
  bool unique_keys = false;    // no key twice within one object
  std::size_t max_depth = 64;  // deeper nesting counts as malformed
};

// Empty when `text` is exactly one JSON value under `rules` (nothing but
// allowed white space after it); otherwise a short description of the first
// fault and its byte offset.
std::optional<std::string> check_json_document(std::string_view text, const JsonRules& rules = {});

// The bytes of the JSON string literal that makes up the whole of `text`
// (quotes included), with every escape decoded and \u escapes written as
// UTF-8; absent when `text` is anything else.
std::optional<std::string> decode_json_string(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);
