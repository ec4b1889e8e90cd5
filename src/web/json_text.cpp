#include "web/json_text.h"

#include <charconv>
#include <cmath>
#include <limits>

void append_json_escaped(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (byte) {
      case 0x22: out += "\\\""; break;
      case 0x5C: out += "\\\\"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0D: out += "\\r"; break;
      case 0x09: out += "\\t"; break;
      default:
        if (byte < 0x20) {
          const char seq[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0x0F]};
          out.append(seq, sizeof seq);
        } else {
          out += ch;
        }
    }
  }
}

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_json_escaped(out, text);
  return out;
}

std::string json_int_text(std::int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string json_double_text(double value) {
  if (!(std::fabs(value) <= std::numeric_limits<double>::max())) return "0";
  // to_chars in general form with a precision is printf's %.12g, independent
  // of any locale.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 12);
  return std::string(buf, res.ptr);
}

namespace {

std::string member_key(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 24);
  out += '"';
  append_json_escaped(out, key);
  out += "\":";
  return out;
}

}  // namespace

std::string json_string_member(std::string_view key, std::string_view value) {
  std::string out = member_key(key);
  out.reserve(out.size() + value.size() + 8);
  out += '"';
  append_json_escaped(out, value);
  out += '"';
  return out;
}

std::string json_int_member(std::string_view key, std::int64_t value) {
  return member_key(key) + json_int_text(value);
}

std::string json_bool_member(std::string_view key, bool value) {
  return member_key(key) + (value ? "true" : "false");
}

std::string json_double_member(std::string_view key, double value) {
  return member_key(key) + json_double_text(value);
}

std::string counts_json(const CountMap& counts) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, count] : counts) {
    if (!first) out += ',';
    first = false;
    out += json_int_member(key, count);
  }
  out += '}';
  return out;
}
