#include "readers/rules_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "readers/clock.h"
#include "readers/text.h"

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The whole rest of the stream; a read that fails part-way keeps what came
// before it.
std::string read_all(std::ifstream& in) {
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

}  // namespace

void count_yaml_value(std::string_view line, std::string_view key, CountMap& counts) {
  std::string needle(key);
  needle += ':';
  const std::size_t at = line.find(needle);
  if (at == std::string_view::npos) return;
  if (at > 0 && is_word_byte(line[at - 1])) return;

  std::string_view rest = line.substr(at + needle.size());
  // Only a blank starts a comment; "x\t# y" keeps the tab and the rest.
  const std::size_t comment = rest.find(" #");
  if (comment != std::string_view::npos) rest = rest.substr(0, comment);
  std::string value = trim(rest);

  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty() || value.front() == '[' || value.front() == '{') return;
  ++counts[value];
}

RulesScan scan_rules_text(std::string_view content) {
  RulesScan scan;
  if (trim(content).empty()) {
    scan.error = "empty rules file";
    return scan;
  }

  bool saw_rules_line = false;
  for (const std::string& raw : split_lines(content)) {
    const std::string line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (starts_with(line, "rules:")) saw_rules_line = true;
    if (starts_with(line, "- id:") || starts_with(line, "id:")) ++scan.rule_count;
    count_yaml_value(line, "op", scan.operator_counts);
    count_yaml_value(line, "action", scan.action_counts);
    count_yaml_value(line, "decision", scan.action_counts);
    count_yaml_value(line, "field", scan.field_counts);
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
    error = "file not found or not readable";
    return;
  }
  bytes = static_cast<std::int64_t>(size);

  const fs::file_time_type written = fs::last_write_time(path, ec);
  modified_ms = ec ? 0 : file_time_to_unix_ms(written);

  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    valid = false;
    error = "failed to open rules file";
    return;
  }
  content = read_all(in);

  RulesScan scan = scan_rules_text(content);
  valid = scan.valid;
  error = std::move(scan.error);
  rule_count = scan.rule_count;
  if (operator_counts != nullptr) *operator_counts = std::move(scan.operator_counts);
  if (action_counts != nullptr) *action_counts = std::move(scan.action_counts);
  if (field_counts != nullptr) *field_counts = std::move(scan.field_counts);
}
