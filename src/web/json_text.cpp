#include "web/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "readers/number.h"

namespace {

// Whether a byte is written other than as itself.
bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == 0x22 || byte == 0x5C; }

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether any of the eight bytes of `word` needs an escape: the exact word
// tests for a byte below 0x20 and for a zero byte (after xor with '"' and
// with '\\'), so that a plain text is walked a word at a time.
bool word_needs_escape(std::uint64_t word) {
  const std::uint64_t below_space = (word - kEveryByte * 0x20) & ~word;
  const std::uint64_t quote = word ^ (kEveryByte * 0x22);
  const std::uint64_t backslash = word ^ (kEveryByte * 0x5C);
  const std::uint64_t has_quote = (quote - kEveryByte) & ~quote;
  const std::uint64_t has_backslash = (backslash - kEveryByte) & ~backslash;
  return ((below_space | has_quote | has_backslash) & kHighBits) != 0;
}

// The index of the first byte at or after `from` that needs an escape, or
// the size of `text`.
std::size_t plain_run_end(std::string_view text, std::size_t from) {
  std::size_t at = from;
  while (text.size() - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word_needs_escape(word)) break;
    at += 8;
  }
  while (at < text.size() && !needs_escape(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of bytes written as themselves are appended whole.
    const std::size_t run = plain_run_end(text, i);
    out.append(text.data() + i, run - i);
    if (run == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[run]);
    switch (byte) {
      case 0x22:
        out += "\\\"";
        break;
      case 0x5C:
        out += "\\\\";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case 0x09:
        out += "\\t";
        break;
      default: {
        const char seq[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0x0F]};
        out.append(seq, sizeof seq);
      }
    }
    i = run + 1;
  }
}

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_json_escaped(out, text);
  return out;
}

namespace {

// The integer text into `buf`; returns its end.
char* int_text(char* buf, char* end, std::int64_t value) {
  return std::to_chars(buf, end, value).ptr;
}

// The %.12g text of `value` when it is the double nearest to a decimal m/10^k
// with m below 10^12 and 1e-4 <= |value| < 1e12, as nearly every figure of the
// inputs is (counts, scores, rates with a few decimals); null otherwise.
// Twelve digits of such a value round to that decimal exactly, since it lies
// within half a unit in the last place of it and the twelve-digit grid is
// coarser by far; and %g writes it in fixed form without trailing zeros. The
// general to_chars costs about three times as much for these values.
char* short_decimal_text(char* buf, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e12)) return nullptr;
  for (std::size_t k = 0; k < kExactPowersOfTenCount; ++k) {
    const double scaled = magnitude * kExactPowersOfTen[k];
    if (!(scaled < 1e12)) return nullptr;
    // Both operands are exact, so the quotient is the correctly rounded
    // double of m/10^k: equality proves that the decimal stands for `value`.
    const double m = std::nearbyint(scaled);
    if (m / kExactPowersOfTen[k] != magnitude) continue;
    char digits[24];
    char* digits_end =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(m)).ptr;
    const auto n = static_cast<std::size_t>(digits_end - digits);
    char* out = buf;
    if (value < 0) *out++ = '-';
    if (k == 0) {
      std::memcpy(out, digits, n);
      return out + n;
    }
    if (n > k) {
      std::memcpy(out, digits, n - k);
      out += n - k;
      *out++ = '.';
      std::memcpy(out, digits + n - k, k);
      return out + k;
    }
    *out++ = '0';
    *out++ = '.';
    for (std::size_t i = n; i < k; ++i) *out++ = '0';
    std::memcpy(out, digits, n);
    return out + n;
  }
  return nullptr;
}

// The double text into `buf` (at least 40 bytes); returns its end.
char* double_text(char* buf, char* end, double value) {
  if (!(std::fabs(value) <= std::numeric_limits<double>::max())) {
    *buf = '0';
    return buf + 1;
  }
  if (char* short_end = short_decimal_text(buf, value)) return short_end;
  // to_chars in general form with a precision is printf's %.12g, independent
  // of any locale.
  return std::to_chars(buf, end, value, std::chars_format::general, 12).ptr;
}

void append_key(std::string& out, std::string_view key) {
  out += '"';
  append_json_escaped(out, key);
  out += "\":";
}

}  // namespace

void append_string_member(std::string& out, std::string_view key, std::string_view value) {
  append_key(out, key);
  out += '"';
  append_json_escaped(out, value);
  out += '"';
}

void append_int_member(std::string& out, std::string_view key, std::int64_t value) {
  append_key(out, key);
  char buf[24];
  out.append(buf, int_text(buf, buf + sizeof buf, value));
}

void append_bool_member(std::string& out, std::string_view key, bool value) {
  append_key(out, key);
  out += value ? "true" : "false";
}

void append_double_member(std::string& out, std::string_view key, double value) {
  append_key(out, key);
  char buf[40];
  out.append(buf, double_text(buf, buf + sizeof buf, value));
}

void append_counts_json(std::string& out, const CountMap& counts) {
  out += '{';
  for (const auto& [key, count] : counts) {
    append_separator(out);
    append_int_member(out, key, count);
  }
  out += '}';
}

std::string json_string_member(std::string_view key, std::string_view value) {
  std::string out;
  out.reserve(key.size() + value.size() + 8);
  append_string_member(out, key, value);
  return out;
}

std::string json_int_member(std::string_view key, std::int64_t value) {
  std::string out;
  append_int_member(out, key, value);
  return out;
}

std::string json_bool_member(std::string_view key, bool value) {
  std::string out;
  append_bool_member(out, key, value);
  return out;
}

std::string json_double_member(std::string_view key, double value) {
  std::string out;
  append_double_member(out, key, value);
  return out;
}

std::string counts_json(const CountMap& counts) {
  std::string out;
  append_counts_json(out, counts);
  return out;
}
