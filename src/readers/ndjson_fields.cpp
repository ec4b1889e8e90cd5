#include "readers/ndjson_fields.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "readers/number.h"
#include "readers/text.h"

namespace {

// Whether the needle (the key between two quotes) stands at `at`, given that
// the line holds at least the needle's length from there.
bool needle_at(const char* line, std::size_t at, std::string_view key) {
  if (line[at] != '"' || line[at + key.size() + 1] != '"') return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (line[at + 1 + i] != key[i]) return false;
  }
  return true;
}

// Position of the first occurrence of the key between two quotes. Candidates
// are the quotes directly followed by the key's first byte, found sixteen
// positions at a time; each is then compared in full, in increasing order,
// so the first match is the first occurrence. A compact line has a quote
// every few bytes, too many for a search from quote to quote to be cheap.
std::size_t find_quoted_key(std::string_view line, std::string_view key) {
  const std::size_t needle_size = key.size() + 2;
  if (line.size() < needle_size) return std::string_view::npos;
  const char* const s = line.data();
  const std::size_t last_start = line.size() - needle_size;
  std::size_t at = 0;
#if defined(__SSE2__)
  if (!key.empty()) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i first = _mm_set1_epi8(key[0]);
    // Each step reads the bytes at..at+16, so it needs at + 17 <= size.
    for (; at + 17 <= line.size() && at <= last_start; at += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + 1));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(here, quote), _mm_cmpeq_epi8(next, first))));
      while (mask != 0) {
        const std::size_t candidate = at + static_cast<std::size_t>(__builtin_ctz(mask));
        if (candidate > last_start) return std::string_view::npos;
        if (needle_at(s, candidate, key)) return candidate;
        mask &= mask - 1;
      }
    }
  }
#endif
  for (; at <= last_start; ++at) {
    if (needle_at(s, at, key)) return at;
  }
  return std::string_view::npos;
}

// json_string_field into `out`; false, with `out` untouched, where absent.
bool string_field_into(std::string_view line, std::string_view key, std::string& out) {
  const auto pos = find_json_value(line, key);
  if (!pos || *pos >= line.size() || line[*pos] != '"') return false;
  const std::size_t start = *pos + 1;
  if (start >= line.size()) return false;
  // Most values hold no backslash: then the first quote after the opening one
  // closes the value, and its bytes are the result as they stand.
  const std::string_view rest = line.substr(start);
  const std::size_t quote = rest.find('"');
  if (quote != std::string_view::npos &&
      rest.substr(0, quote).find('\\') == std::string_view::npos) {
    out.assign(rest.data(), quote);
    return true;
  }
  std::size_t i = start;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\\') {
      if (i + 1 >= line.size()) return false;
      i += 2;
    } else if (c == '"') {
      out = json_unescape(line.substr(start, i - start));
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

std::optional<std::size_t> find_json_value(std::string_view line, std::string_view key) {
  const std::size_t at = find_quoted_key(line, key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t after = at + key.size() + 2;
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
  std::string out;
  if (!string_field_into(line, key, out)) return std::nullopt;
  return out;
}

void assign_json_string_field(std::string_view line, std::string_view key, std::string& out) {
  if (!string_field_into(line, key, out)) out.clear();
  if (out.capacity() > 2 * out.size() + 64) out.shrink_to_fit();
}

std::string json_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs without a backslash are copied whole.
    const void* found = std::memchr(text.data() + i, '\\', text.size() - i);
    const std::size_t slash =
        found == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    out.append(text.data() + i, slash - i);
    if (slash >= text.size()) break;
    if (slash + 1 >= text.size()) {
      out += '\\';  // a trailing lone backslash stays
      break;
    }
    const char next = text[slash + 1];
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
    i = slash + 2;
  }
  return out;
}
