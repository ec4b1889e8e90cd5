// The rules view: validation of the active and candidate rules files, their
// positional line diff and the history directory, rebuilt in every cycle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "readers/records.h"

// Input name of the rules files in the snapshot's sources.
inline constexpr const char* kRulesetInputName = "ruleset";

// One position at which the active and candidate texts differ.
struct DiffRow {
  std::int32_t line = 0;  // 1-based
  std::string active;
  std::string candidate;
  std::string kind;  // "added", "changed" or "removed"
};

// Everything the ruleset document shows.
struct RulesetState {
  std::string active_path;
  std::string candidate_path;
  std::string history_dir;
  bool active_configured = false;
  bool candidate_configured = false;
  bool active_valid = false;
  bool candidate_valid = false;
  std::int64_t active_modified_ms = 0;
  std::int64_t candidate_modified_ms = 0;
  std::int64_t active_bytes = 0;
  std::int64_t candidate_bytes = 0;
  std::int64_t active_rule_count = 0;
  std::int64_t candidate_rule_count = 0;
  std::string active_error;
  std::string candidate_error;
  std::string active_yaml;
  std::string candidate_yaml;
  CountMap operator_counts;
  CountMap action_counts;
  CountMap field_counts;
  std::vector<DiffRow> diff_rows;        // at most 500, by line
  std::vector<RulesetVersion> versions;  // at most 200, newest first
};

// The rules source: the three fixed paths and the latest view. Only the
// refresh thread touches it.
class RulesetSource {
 public:
  RulesetSource(std::string active_path, std::string candidate_path, std::string history_dir);

  // Fills `status` for "ruleset" (configured, located and measured by the
  // active file; active and timed only when that file is valid) and returns a
  // copy of the view, which is rebuilt whole in every call from the active and
  // candidate files, their line diff (only when both texts are non-empty) and
  // the history directory: no last good data. Reads every configured file
  // whole; refresh thread only.
  RulesetState load(SourceStatus& status);

  std::string active_path;
  std::string candidate_path;
  std::string history_dir;
  RulesetState cache;
};
