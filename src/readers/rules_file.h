// Validation of one rules YAML file by a line scan: the top-level "rules:"
// line, the rule id lines, and the values of the counted keys. The file is
// never parsed as YAML. No function here writes a message or keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "readers/input_constants.h"
#include "readers/records.h"

// The most bytes of one rules file (active, candidate or history) that are
// read.
inline constexpr std::uint64_t kRulesFileCapBytes = kInputTextCapBytes;

// Message of a rules file larger than kRulesFileCapBytes; one that is no
// readable regular file gets kFileUnreadableMessage.
inline constexpr const char* kRulesFileTooLarge = "rules file too large";

// Message of a rules file that does not open, or whose read fails.
inline constexpr const char* kRulesFileUnopened = "failed to open rules file";

// What one scan of a rules text found. An invalid text still carries its
// rule count and its counts.
struct RulesScan {
  bool valid = false;
  std::string error;  // empty when valid
  std::int64_t rule_count = 0;
  CountMap operator_counts;  // values of "op"
  CountMap action_counts;    // values of "action" and of "decision"
  CountMap field_counts;     // values of "field"
};

// Scans a whole rules text: "empty rules file" when it trims to nothing,
// else "missing top-level rules:" without a rules line, else "no rule ids
// found" without a rule line, else valid. Blank lines and "#" comment lines
// (after trimming) take part in nothing. With `count_values` false the count
// maps stay empty and no value is counted; valid, error and rule_count are the
// same either way. Pure; one pass over the lines.
RulesScan scan_rules_text(std::string_view content, bool count_values = true);

// Validates the rules file at `path`. Writes `bytes` first (the size, or -1
// when the path is missing, cannot be examined or is no regular file, which
// ends with kFileUnreadableMessage), then `modified_ms` (the last write time
// in Unix milliseconds, 0 when that query fails), then opens the file without
// blocking (kRulesFileUnopened when it does not open; an opened descriptor
// that is no regular file ends as a failed size query, `bytes` -1) and reads
// it whole into `content` (`content` untouched and kRulesFileTooLarge when it
// holds or grows to more than kRulesFileCapBytes, kRulesFileUnopened when a
// read fails), and hands out the scan of that text: `valid`, `error`,
// `rule_count`, and each count map that is not null, emptied first. An
// out-parameter that the outcome does not reach keeps the caller's value.
// Holds at most the cap plus 64 KiB of the file; never throws for a bad file.
void validate_rules_file(const std::string& path, std::string& content, bool& valid,
                         std::string& error, std::int64_t& rule_count, std::int64_t& bytes,
                         std::int64_t& modified_ms, CountMap* operator_counts = nullptr,
                         CountMap* action_counts = nullptr, CountMap* field_counts = nullptr);

// Adds 1 to `counts` for the value of `key` (given without its colon) on one
// trimmed, non-comment line. Only the first "key:" of the line is looked at,
// and only when it starts the line or follows a byte that is no ASCII letter,
// digit or "_". The value runs to the end of the line, cut before a blank
// directly followed by "#", trimmed, and stripped of one pair of matching
// enclosing quotes; an empty value or one starting with "[" or "{" counts
// nothing.
void count_yaml_value(std::string_view line, std::string_view key, CountMap& counts);
