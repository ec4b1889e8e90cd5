#include "web/json_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Whether a byte is written other than as itself.
bool needs_escape(unsigned char byte) { return byte < 0x20 || byte == 0x22 || byte == 0x5C; }

}  // namespace

void append_json_escaped(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of bytes written as themselves are appended whole.
    std::size_t run = i;
    while (run < text.size() && !needs_escape(static_cast<unsigned char>(text[run]))) ++run;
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

// The double text into `buf` (at least 40 bytes); returns its end.
char* double_text(char* buf, char* end, double value) {
  if (!(std::fabs(value) <= std::numeric_limits<double>::max())) {
    *buf = '0';
    return buf + 1;
  }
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

std::string json_int_text(std::int64_t value) {
  char buf[24];
  return std::string(buf, int_text(buf, buf + sizeof buf, value));
}

std::string json_double_text(double value) {
  char buf[40];
  return std::string(buf, double_text(buf, buf + sizeof buf, value));
}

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
  bool first = true;
  for (const auto& [key, count] : counts) {
    if (!first) out += ',';
    first = false;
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
