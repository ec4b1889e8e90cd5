/*
 * Byte-level text helpers. trim_view finds the stripped range by moving one index forward and
 * another backward, and trim copies that range. split_lines copies each view that next_line yields
 * while both share one position that moves through the text.
 */
#include "readers/text.h"

std::string_view trim_view(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space_byte(text[begin])) ++begin;
  while (end > begin && is_space_byte(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  std::size_t end = text.find('\n', pos);
  const bool has_feed = end != std::string_view::npos;
  if (!has_feed) end = text.size();
  std::size_t stop = end;
  // For "a\r\nb", end is 2 and stop drops to 1, so the line is "a" and pos becomes 3; the next
  // call yields "b".
  if (stop > pos && text[stop - 1] == '\r') --stop;
  line = text.substr(pos, stop - pos);
  // Without a feed pos lands on the size, so the next call returns false; "a\n" therefore yields
  // only "a", since pos 2 already equals the size.
  pos = has_feed ? end + 1 : end;
  return true;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  std::string_view line;
  while (next_line(text, pos, line)) lines.emplace_back(line);
  return lines;
}
