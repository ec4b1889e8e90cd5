// The NDJSON field lookups and the line helpers over arbitrary bytes. Input:
// a key, a line feed, then the line (the whole input is the line when there
// is no line feed). Besides memory and UB errors it checks what every caller
// relies on: positions stay inside the line, numbers are exactly what strtod
// reads from a terminated copy, unescaping never grows a text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_assert.h"
#include "readers/ndjson_fields.h"
#include "readers/text.h"

namespace {

// The keys the dashboard's readers look up, besides the fuzzed one.
const char* const kFixedKeys[] = {"ts_ms",    "ruleset_version", "batch_row", "matched",
                                  "decision", "score",           "risk_band", "winning_rule_id",
                                  "code",     "message",         "row_index", "format"};

bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void check_key(std::string_view line, std::string_view key) {
  const auto pos = find_json_value(line, key);
  if (pos) {
    FUZZ_ASSERT(*pos <= line.size(), "value position inside the line");
    const std::string needle = "\"" + std::string(key) + "\"";
    FUZZ_ASSERT(line.find(needle) != std::string_view::npos, "needle present");
    FUZZ_ASSERT(*pos == line.size() || !is_space_byte(line[*pos]), "spaces skipped");
  }

  const auto number = json_number_field(line, key);
  if (number) {
    FUZZ_ASSERT(pos && *pos < line.size(), "a number needs a value position");
    // Reference: strtod over a terminated copy of the rest of the line.
    const std::string rest(line.substr(*pos));
    char* end = nullptr;
    const double want = std::strtod(rest.c_str(), &end);
    FUZZ_ASSERT(end != rest.c_str(), "strtod consumed something");
    FUZZ_ASSERT(same_double(*number, want), "number equals strtod's");
  } else if (pos && *pos < line.size()) {
    const std::string rest(line.substr(*pos));
    char* end = nullptr;
    (void)std::strtod(rest.c_str(), &end);
    FUZZ_ASSERT(end == rest.c_str(), "absent only when strtod reads nothing");
  }

  const auto text = json_string_field(line, key);
  if (text) {
    FUZZ_ASSERT(pos && *pos < line.size() && line[*pos] == '"', "a string starts at a quote");
    FUZZ_ASSERT(text->size() + 2 <= line.size() - *pos, "a string fits in the line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t feed = input.find('\n');
  const std::string_view key = feed == std::string_view::npos ? "" : input.substr(0, feed);
  const std::string_view line = feed == std::string_view::npos ? input : input.substr(feed + 1);

  if (feed != std::string_view::npos) check_key(line, key);
  for (const char* fixed : kFixedKeys) check_key(line, fixed);

  const std::string unescaped = json_unescape(line);
  FUZZ_ASSERT(unescaped.size() <= line.size(), "unescaping never grows a text");
  if (line.find('\\') == std::string_view::npos) {
    FUZZ_ASSERT(unescaped == line, "a text without backslashes stays as it is");
  }

  const std::string trimmed = trim(line);
  FUZZ_ASSERT(trimmed.size() <= line.size(), "trim only removes");
  FUZZ_ASSERT(line.find(trimmed) != std::string_view::npos, "trim keeps a substring");
  if (!trimmed.empty()) {
    FUZZ_ASSERT(!is_space_byte(trimmed.front()) && !is_space_byte(trimmed.back()),
                "no space at either end");
  }
  FUZZ_ASSERT(trim(trimmed) == trimmed, "trim is idempotent");

  const auto lines = split_lines(line);
  std::size_t feeds = 0;
  for (char c : line) feeds += c == '\n';
  const bool tail = !line.empty() && line.back() != '\n';
  FUZZ_ASSERT(lines.size() == feeds + (tail ? 1 : 0), "one line per line feed, plus a tail");
  std::size_t bytes = 0;
  for (const std::string& l : lines) {
    FUZZ_ASSERT(l.find('\n') == std::string::npos, "no line feed inside a line");
    bytes += l.size();
  }
  FUZZ_ASSERT(bytes + feeds <= line.size(), "lines are made of the text's bytes");
  return 0;
}
