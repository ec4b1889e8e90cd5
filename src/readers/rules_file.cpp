#include "readers/rules_file.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "readers/clock.h"
#include "readers/input_constants.h"
#include "readers/input_file.h"
#include "readers/text.h"

namespace {

// Equality of two texts of `n` bytes each, compared inline: the keys and
// prefixes compared here are a few bytes long, below the size at which a
// call to memcmp pays for itself, and the scan makes several per line.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && same_bytes(text.data(), prefix.data(), prefix.size());
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Counts the value of the key of `key_size` bytes whose first "key:" in
// `line` begins at `at`: the rule of count_yaml_value from its word-boundary
// test on.
void count_value_at(std::string_view line, std::size_t at, std::size_t key_size, CountMap& counts) {
  if (at > 0 && is_word_byte(line[at - 1])) return;

  std::string_view rest = line.substr(at + key_size + 1);
  // Only a blank starts a comment; "x\t# y" keeps the tab and the rest.
  const std::size_t comment = rest.find(" #");
  if (comment != std::string_view::npos) rest = rest.substr(0, comment);
  std::string_view value = trim_view(rest);

  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty() || value.front() == '[' || value.front() == '{') return;
  ++counts[std::string(value)];
}

// A counted key and the map its values go to.
struct CountedKey {
  std::string_view key;
  CountMap RulesScan::*counts;
};

constexpr CountedKey kCountedKeys[] = {
    {"op", &RulesScan::operator_counts},
    {"action", &RulesScan::action_counts},
    {"decision", &RulesScan::action_counts},
    {"field", &RulesScan::field_counts},
};
constexpr std::size_t kCountedKeyCount = sizeof kCountedKeys / sizeof kCountedKeys[0];

// count_yaml_value for every counted key of one line, in one pass over its
// colons instead of one search per key. The first "key:" of a line ends at
// the first colon that has the key right before it, so walking the colons in
// order finds for each key the same occurrence as a search for "key:" would.
void count_line_values(std::string_view line, RulesScan& scan) {
  std::size_t first_at[kCountedKeyCount];
  std::size_t found = 0;
  for (std::size_t& at : first_at) at = std::string_view::npos;
  for (std::size_t colon = line.find(':');
       colon != std::string_view::npos && found < kCountedKeyCount;
       colon = line.find(':', colon + 1)) {
    for (std::size_t k = 0; k < kCountedKeyCount; ++k) {
      const std::string_view key = kCountedKeys[k].key;
      if (first_at[k] != std::string_view::npos || colon < key.size()) continue;
      if (same_bytes(line.data() + colon - key.size(), key.data(), key.size())) {
        first_at[k] = colon - key.size();
        ++found;
      }
    }
  }
  for (std::size_t k = 0; k < kCountedKeyCount; ++k) {
    if (first_at[k] == std::string_view::npos) continue;
    count_value_at(line, first_at[k], kCountedKeys[k].key.size(), scan.*kCountedKeys[k].counts);
  }
}

}  // namespace

void count_yaml_value(std::string_view line, std::string_view key, CountMap& counts) {
  std::string needle(key);
  needle += ':';
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos) return;
  count_value_at(line, at, key.size(), counts);
}

RulesScan scan_rules_text(std::string_view content, bool count_values) {
  RulesScan scan;
  if (trim_view(content).empty()) {
    scan.error = "empty rules file";
    return scan;
  }

  // Trimming also removes the "\r" that the line cut drops, so the lines are
  // taken as views and none is copied.
  bool saw_rules_line = false;
  std::size_t pos = 0;
  std::string_view raw;
  while (next_line(content, pos, raw)) {
    const std::string_view line = trim_view(raw);
    if (line.empty() || line.front() == '#') continue;
    if (starts_with(line, "rules:")) saw_rules_line = true;
    if (starts_with(line, "- id:") || starts_with(line, "id:")) ++scan.rule_count;
    if (count_values) count_line_values(line, scan);
  }

  if (!saw_rules_line) {
    scan.error = "missing top-level rules:";
  } else if (scan.rule_count == 0) {
    scan.error = "no rule ids found";
  } else {
    scan.valid = true;
  }
  return scan;
}

void validate_rules_file(const std::string& path, std::string& content, bool& valid,
                         std::string& error, std::int64_t& rule_count, std::int64_t& bytes,
                         std::int64_t& modified_ms, CountMap* operator_counts,
                         CountMap* action_counts, CountMap* field_counts) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // file_size follows links and fails for anything but a regular file.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    bytes = -1;
    valid = false;
    error = kFileUnreadableMessage;
    return;
  }
  bytes = static_cast<std::int64_t>(size);

  const fs::file_time_type written = fs::last_write_time(path, ec);
  modified_ms = ec ? 0 : file_time_to_unix_ms(written);

  InputFile in(path);
  if (in.outcome() == InputOpen::kNotRegular) {
    // Swapped for a FIFO, a device or a directory since the size query: read
    // as that query would now find it.
    bytes = -1;
    valid = false;
    error = kFileUnreadableMessage;
    return;
  }
  if (!in.is_regular()) {
    valid = false;
    error = kRulesFileUnopened;
    return;
  }
  std::string text;
  const WholeRead read = read_whole(in, kRulesFileCapBytes, text);
  if (read != WholeRead::kRead) {
    valid = false;
    error = read == WholeRead::kTooLarge ? kRulesFileTooLarge : kRulesFileUnopened;
    return;
  }
  content = std::move(text);

  const bool wants_counts =
      operator_counts != nullptr || action_counts != nullptr || field_counts != nullptr;
  RulesScan scan = scan_rules_text(content, wants_counts);
  valid = scan.valid;
  error = std::move(scan.error);
  rule_count = scan.rule_count;
  if (operator_counts != nullptr) *operator_counts = std::move(scan.operator_counts);
  if (action_counts != nullptr) *action_counts = std::move(scan.action_counts);
  if (field_counts != nullptr) *field_counts = std::move(scan.field_counts);
}
