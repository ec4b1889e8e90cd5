#include "readers/ndjson_fields.h"

#include "readers/number.h"
#include "readers/text.h"

std::optional<std::size_t> find_json_value(std::string_view line, std::string_view key) {
  std::string needle;
  needle.reserve(key.size() + 2);
  needle += '"';
  needle.append(key.data(), key.size());
  needle += '"';
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t after = at + needle.size();
  if (after >= line.size()) return std::nullopt;
  const std::size_t colon = line.find(':', after);
  if (colon == std::string_view::npos) return std::nullopt;
  std::size_t pos = colon + 1;
  while (pos < line.size() && is_space_byte(line[pos])) ++pos;
  return pos;
}

std::optional<double> json_number_field(std::string_view line, std::string_view key) {
  const auto pos = find_json_value(line, key);
  if (!pos || *pos >= line.size()) return std::nullopt;
  return strtod_prefix(line.substr(*pos));
}

std::optional<std::string> json_string_field(std::string_view line, std::string_view key) {
  const auto pos = find_json_value(line, key);
  if (!pos || *pos >= line.size() || line[*pos] != '"') return std::nullopt;
  const std::size_t start = *pos + 1;
  if (start >= line.size()) return std::nullopt;
  std::size_t i = start;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\\') {
      if (i + 1 >= line.size()) return std::nullopt;
      i += 2;
    } else if (c == '"') {
      return json_unescape(line.substr(start, i - start));
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::string json_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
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
      default:  // \" \/ \\ and any other byte stand for themselves
        out += next;
        break;
    }
  }
  return out;
}
