/*
 * Rebuilds the rules view on each load call. Validating the active file fills both the view and
 * the input's status. The candidate file is validated without the three count maps, the two texts
 * are diffed by position, and the history directory is scanned.
 */
#include "dashboard/ruleset_view.h"

#include <algorithm>
#include <utility>

#include "dashboard/line_diff.h"
#include "readers/clock.h"
#include "readers/rules_file.h"
#include "readers/rules_history.h"

RulesetSource::RulesetSource(std::string active_path_, std::string candidate_path_,
                             std::string history_dir_)
    : active_path(std::move(active_path_)),
      candidate_path(std::move(candidate_path_)),
      history_dir(std::move(history_dir_)) {}

RulesetState RulesetSource::load(SourceStatus& status) {
  status.name = kRulesetInputName;
  status.location = active_path;
  status.configured = !active_path.empty();

  RulesetState next;
  next.active_path = active_path;
  next.candidate_path = candidate_path;
  next.history_dir = history_dir;
  next.active_configured = !active_path.empty();
  next.candidate_configured = !candidate_path.empty();

  if (next.active_configured) {
    validate_rules_file(active_path, next.active_yaml, next.active_valid, next.active_error,
                        next.active_rule_count, next.active_bytes, next.active_modified_ms,
                        &next.operator_counts, &next.action_counts, &next.field_counts);
    status.active = next.active_valid;
    // A failed size query is -1 in the view but never a negative size here.
    status.bytes = std::max<std::int64_t>(0, next.active_bytes);
    status.last_error = next.active_error;
    // The success time is set only for a valid active file, so a failing file leaves it at the
    // status's default.
    if (next.active_valid) status.last_success_ms = unix_now_ms();
  }

  if (next.candidate_configured) {
    validate_rules_file(candidate_path, next.candidate_yaml, next.candidate_valid,
                        next.candidate_error, next.candidate_rule_count, next.candidate_bytes,
                        next.candidate_modified_ms);
    // An empty text on either side skips the diff, so the view holds no rows instead of one per
    // line of the other text.
    if (!next.active_yaml.empty() && !next.candidate_yaml.empty()) {
      next.diff_rows = line_diff(next.active_yaml, next.candidate_yaml);
    }
  }

  if (!history_dir.empty()) next.versions = scan_rules_history(history_dir);

  // The cache is replaced even when every file failed, so no last good view survives a call.
  cache = std::move(next);
  return cache;
}
