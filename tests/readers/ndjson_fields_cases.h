// The case tables of the NDJSON field lookups. The unit tests check every
// case; the fuzz target's seeds are written from the same rows
// (tests/fuzz/write_seeds.cpp), so that a case added here is a seed too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "support/special_doubles.h"

struct FindJsonValueCase {
  const char* line;
  const char* key;
  std::optional<std::size_t> want;
};

inline const FindJsonValueCase kFindJsonValueCases[] = {
    {R"({"a":1})", "a", 5},               // plain member
    {R"({"a" :  1})", "a", 8},            // blanks around the colon
    {"{\"a\"\t:\t1}", "a", 7},            // tabs around the colon
    {R"({"a":   )", "a", 8},              // only spaces after the colon: end of line
    {R"({"a":)", "a", 5},                 // colon ends the line
    {R"({"x":"a"})", "a", std::nullopt},  // key is the last string value, no colon after
    {R"({"x":"a")", "a", std::nullopt},   // needle ends exactly at the end of the line
    {R"({"ab":1})", "a", std::nullopt},   // longer name beginning with the key
    {R"({"ba":1})", "a", std::nullopt},   // longer name ending with the key
    {R"({"a")", "a", std::nullopt},       // needle at the very end
    {R"(a:1)", "a", std::nullopt},        // unquoted key is no needle
    {R"({"x":"a","b":2})", "a", 13},      // colon of the later member b
    {"", "a", std::nullopt},              // empty line
};

struct JsonNumberFieldCase {
  const char* line;
  const char* key;
  std::optional<double> want;  // a NaN here asks for a NaN
};

inline const JsonNumberFieldCase kJsonNumberFieldCases[] = {
    {R"({"score":0.75})", "score", 0.75},   // plain double
    {R"({"n":-3,"m":1})", "n", -3.0},       // comma after the number
    {R"({"n":12abc})", "n", 12.0},          // letters after the digits
    {R"({"n":0x10})", "n", 16.0},           // hexadecimal
    {R"({"n":1e2})", "n", 100.0},           // exponent
    {R"({"n":"5"})", "n", std::nullopt},    // quoted number
    {R"({"n":true})", "n", std::nullopt},   // true
    {R"({"n":false})", "n", std::nullopt},  // false
    {R"({"n":null})", "n", std::nullopt},   // null
    {R"({"n":)", "n", std::nullopt},        // colon ends the line
    {R"({"n":  )", "n", std::nullopt},      // only spaces after the colon
    {R"({"x":"n"})", "n", std::nullopt},    // no colon after the first occurrence
    // The decision value is the word score, so its colon is the score member's.
    {R"({"decision":"score","score":0.5})", "score", 0.5},
    // First occurrence is a string value; the next colon belongs to batch_row.
    {R"({"decision":"ts_ms","batch_row":3,"ts_ms":17})", "ts_ms", 3.0},
    {R"({"my_ts_ms":5,"ts_ms_x":6})", "ts_ms", std::nullopt},  // names that only contain the key
    {R"({"n":1e999})", "n", kInf},  // beyond the range of a double: an infinity
    {R"({"n":nan})", "n", kNaN},    // not a number
    {R"({"n":-INF})", "n", -kInf},  // the word, in capitals, with a sign
};

struct JsonStringFieldCase {
  const char* line;
  const char* key;
  std::optional<std::string> want;
};

inline const JsonStringFieldCase kJsonStringFieldCases[] = {
    {R"({"s":"abc"})", "s", "abc"},        // plain string
    {R"({"s":""})", "s", ""},              // empty value is present
    {R"({"s":"a\"b"})", "s", "a\"b"},      // escaped quote inside
    {R"({"s":"a\\"})", "s", "a\\"},        // escaped backslash before the closing quote
    {R"({"s":"a\nb"})", "s", "a\nb"},      // escape decoded
    {R"({"s":"\u00e9"})", "s", "u00e9"},   // no u-escape decoding
    {R"({"s":"abc)", "s", std::nullopt},   // no closing quote
    {R"({"s":"abc\)", "s", std::nullopt},  // line ends in a backslash inside the value
    {R"({"s":")", "s", std::nullopt},      // opening quote is the last byte
    {R"({"s":null})", "s", std::nullopt},  // null
    {R"({"s":5})", "s", std::nullopt},     // number
    {R"({"s":)", "s", std::nullopt},       // colon ends the line
    {R"({"s"  :  "x"})", "s", "x"},        // spaces around the colon
    {R"({"s":"caf)"
     "\xC3\xA9"
     R"("})",
     "s", "caf\xC3\xA9"},  // UTF-8 bytes pass through
    // First occurrence of "code" is a value; the colon belongs to message.
    {R"({"column_name":"code","message":"m","code":"E1"})", "code", "m"},
};

struct JsonUnescapeCase {
  std::string text;
  std::string want;
};

inline const JsonUnescapeCase kJsonUnescapeCases[] = {
    {R"(\"\/\\)", "\"/\\"},           // quote, slash, backslash
    {R"(\b\f\n\r\t)", "\b\f\n\r\t"},  // control escapes
    {R"(\x)", "x"},                   // unknown escape gives the byte itself
    {R"(\u00e9)", "u00e9"},           // u escape is not decoded
    {R"(a\)", "a\\"},                 // a trailing lone backslash stays
    {R"(\\\)", "\\\\"},               // a pair, then a trailing lone backslash
    {"plain", "plain"},               // nothing to do
    {"", ""},                         // empty
};
