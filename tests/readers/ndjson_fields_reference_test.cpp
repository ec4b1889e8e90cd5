// The field lookups search many positions at once, take values without a
// backslash as they stand and copy runs of bytes whole; these cases hold them
// to plain reference versions of the same rules on lines full of quotes,
// near-miss keys and backslashes, at every alignment of the line in memory
// and at every length around the search's block size.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "readers/ndjson_fields.h"
#include "readers/text.h"

namespace {

// find_json_value by its rule, with the plainest search.
std::optional<std::size_t> reference_find(std::string_view line, std::string_view key) {
  const std::string needle = "\"" + std::string(key) + "\"";
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos || at + needle.size() >= line.size()) return std::nullopt;
  const std::size_t colon = line.find(':', at + needle.size());
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t pos = colon + 1;
  while (pos < line.size() && is_space_byte(line[pos])) ++pos;
  return pos;
}

// json_unescape by its rule, one byte at a time.
std::string reference_unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        out += next;
        break;
    }
  }
  return out;
}

// json_string_field by its rule: the value position, an opening quote, then a
// scan in which a backslash takes the byte after it and a quote ends it.
std::optional<std::string> reference_string(std::string_view line, std::string_view key) {
  const auto pos = reference_find(line, key);
  if (!pos || *pos >= line.size() || line[*pos] != '"') return std::nullopt;
  const std::size_t start = *pos + 1;
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == '\\') {
      if (i + 1 >= line.size()) return std::nullopt;
      ++i;
    } else if (line[i] == '"') {
      return reference_unescape(line.substr(start, i - start));
    }
  }
  return std::nullopt;
}

// A line of pieces that make near misses likely: quotes, keys and their
// prefixes, colons, blanks and backslashes.
std::string random_line(std::mt19937& rng, std::size_t pieces) {
  static const char* const kPieces[] = {
      "\"", "\"", "\"ts_ms\"", "ts_ms", "\"ts_m", "\"t",  "\"score\"", "\"sc", ":", ": ",
      ",",  "1",  "\\",        "\\\"",  "x",      "\"\"", " ",         "{",    "}", "\"a\":"};
  std::string line;
  for (std::size_t i = 0; i < pieces; ++i)
    line += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
  return line;
}

TEST(FindJsonValue, AgreesWithAPlainSearchAtEveryAlignmentAndLength) {
  const char* const keys[] = {"ts_ms", "score", "t", "", "a", "ts_m", "\"", "winning_rule_id"};
  std::mt19937 rng(7);
  // The line is placed at every offset of a larger buffer, so that every
  // alignment and every position of the line's end meets the search.
  std::string buffer(4096, '#');
  for (int round = 0; round < 400; ++round) {
    const std::string line = random_line(rng, rng() % 40);
    for (std::size_t offset = 0; offset < 17; ++offset) {
      buffer.replace(offset, line.size(), line);
      const std::string_view view(buffer.data() + offset, line.size());
      for (const char* key : keys) {
        EXPECT_EQ(find_json_value(view, key), reference_find(line, key))
            << "line [" << line << "] key [" << key << "] offset " << offset;
        const auto want = reference_string(line, key);
        EXPECT_EQ(json_string_field(view, key), want)
            << "line [" << line << "] key [" << key << "] offset " << offset;
        // Assigned over a value left from before, long enough for the heap.
        std::string assigned = "a value from an earlier line, long enough for the heap";
        assign_json_string_field(view, key, assigned);
        EXPECT_EQ(assigned, want.value_or(""))
            << "line [" << line << "] key [" << key << "] offset " << offset;
      }
    }
  }
}

TEST(FindJsonValue, FindsTheKeyAtEachPositionOfALongLine) {
  // The needle alone at every position of lines 0 to 80 bytes long: the
  // first, the last and every position around a 16-byte block edge.
  for (std::size_t length = 0; length <= 80; ++length) {
    for (std::size_t at = 0; at + 7 <= length; ++at) {
      std::string line(length, 'x');
      line.replace(at, 7, "\"ts_ms\"");
      EXPECT_EQ(find_json_value(line, "ts_ms"), reference_find(line, "ts_ms"))
          << length << " " << at;
    }
  }
}

TEST(JsonUnescape, AgreesWithAByteByByteCopy) {
  static const char* const kPieces[] = {"\\",  "\\\\", "\\n", "\\u00e9",   "\\\"",     "ab",
                                        "\\t", "\\x",  "\\/", "\\b\\f\\r", "\xc3\xa9", "\0"};
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t pieces = rng() % 12;
    for (std::size_t i = 0; i < pieces; ++i) {
      const std::string_view piece = kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
      text += piece.empty() ? std::string(1, '\0') : std::string(piece);
    }
    EXPECT_EQ(json_unescape(text), reference_unescape(text)) << text;
  }
}

}  // namespace
