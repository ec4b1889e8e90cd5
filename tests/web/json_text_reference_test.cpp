// The escape appends runs of plain bytes whole and the documents append
// their members in place; these cases hold the escape to a byte-by-byte
// reference on random bytes, and every appending builder to the text of its
// returning form, appended after what the string already holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "web/json_text.h"

namespace {

std::string reference_escape(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == 0x22) {
      out += "\\\"";
    } else if (byte == 0x5C) {
      out += "\\\\";
    } else if (byte == 0x0A) {
      out += "\\n";
    } else if (byte == 0x0D) {
      out += "\\r";
    } else if (byte == 0x09) {
      out += "\\t";
    } else if (byte < 0x20) {
      out += std::string("\\u00") + hex[byte >> 4] + hex[byte & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

TEST(JsonEscape, AgreesWithAByteByByteReferenceOnRandomBytes) {
  std::mt19937 rng(13);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t length = rng() % 40;
    for (std::size_t i = 0; i < length; ++i) {
      // Mostly plain bytes, with every special byte now and then.
      const unsigned pick = rng() % 8;
      text += static_cast<char>(pick < 5 ? 'a' + rng() % 26 : rng() % 256);
    }
    EXPECT_EQ(json_escape(text), reference_escape(text)) << round;
  }
}

// The escape tests eight bytes at a time: every byte value at every place of
// a word, in runs of plain ASCII and of high bytes, must come out as the
// reference writes it.
TEST(JsonEscape, AgreesWithTheReferenceForEveryByteAtEveryPlaceOfAWord) {
  for (const char fill : {'x', static_cast<char>(0xE0), static_cast<char>(0xA2)}) {
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < 20; ++at) {
        std::string text(20, fill);
        text[at] = static_cast<char>(value);
        ASSERT_EQ(json_escape(text), reference_escape(text)) << value << " at " << at;
      }
    }
  }
}

TEST(JsonMembers, AppendingFormsAddExactlyTheFragmentAfterWhatIsThere) {
  const std::string keys[] = {"ts_ms", "", "k\"ey", std::string("n\0l", 3), "long_key_name_here"};
  const double doubles[] = {0.5, -0.0, 1e-05, 2.0 / 3.0, std::numeric_limits<double>::infinity()};
  for (const std::string& key : keys) {
    for (const double d : doubles) {
      std::string out = "{prefix,";
      append_double_member(out, key, d);
      EXPECT_EQ(out, "{prefix," + json_double_member(key, d)) << key << " " << d;
    }
    std::string out = "[";
    append_string_member(out, key, "va\"lue\n");
    append_int_member(out, key, std::numeric_limits<std::int64_t>::min());
    append_bool_member(out, key, true);
    append_counts_json(out, CountMap{{key, 3}, {"b", -1}});
    EXPECT_EQ(out, "[" + json_string_member(key, "va\"lue\n") +
                       json_int_member(key, std::numeric_limits<std::int64_t>::min()) +
                       json_bool_member(key, true) + counts_json(CountMap{{key, 3}, {"b", -1}}))
        << key;
    EXPECT_EQ(json_string_member(key, "x"), "\"" + reference_escape(key) + "\":\"x\"");
  }
}

}  // namespace
