#include "readers/decision_log.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "readers/clock.h"
#include "readers/log_tail.h"
#include "readers/ndjson_fields.h"
#include "readers/number.h"
#include "readers/text.h"

namespace {

DecisionRow parse_decision_line(std::string_view line) {
  DecisionRow row;
  row.ts_ms = truncate_to_int64(json_number_field(line, "ts_ms").value_or(0.0));
  row.ruleset_version = json_string_field(line, "ruleset_version").value_or("");
  row.batch_row = truncate_to_int64(json_number_field(line, "batch_row").value_or(0.0));
  const auto matched_at = find_json_value(line, "matched");
  row.matched = matched_at && line.substr(*matched_at, 4) == "true";
  row.decision = json_string_field(line, "decision").value_or("");
  row.score = json_number_field(line, "score").value_or(0.0);
  row.risk_band = json_string_field(line, "risk_band").value_or("");
  row.winning_rule_id = json_string_field(line, "winning_rule_id").value_or("");
  return row;
}

// The state of one read, built line by line as the tail is visited.
struct StateBuilder {
  void add(std::string_view line) {
    // Same test as trim(line).empty(), without copying the line.
    if (std::all_of(line.begin(), line.end(), is_space_byte)) return;
    DecisionRow row = parse_decision_line(line);
    ++state.total_recent;
    if (row.matched) ++state.matched_recent;
    score_sum += row.score;
    if (!row.decision.empty()) ++state.decision_counts[row.decision];
    if (!row.risk_band.empty()) ++state.risk_band_counts[row.risk_band];
    if (!row.winning_rule_id.empty()) ++state.winning_rule_counts[row.winning_rule_id];
    // Rows of one batch share their version: look it up only when it changes.
    if (!row.ruleset_version.empty() && row.ruleset_version != last_version) {
      state.ruleset_versions.insert(row.ruleset_version);
      last_version = row.ruleset_version;
    }
    state.rows.push_back(std::move(row));
  }

  DecisionState finish() {
    if (state.total_recent > 0) {
      state.avg_score_recent = score_sum / static_cast<double>(state.total_recent);
    }
    return std::move(state);
  }

  DecisionState state;
  double score_sum = 0.0;
  std::string last_version;
};

}  // namespace

DecisionLogSource::DecisionLogSource(std::string path_, std::uint64_t tail_lines_)
    : path(std::move(path_)), tail_lines(tail_lines_) {}

DecisionState DecisionLogSource::load(SourceStatus& status) {
  status.name = "decision_log";
  status.location = path;
  status.configured = !path.empty();
  if (!status.configured) {
    status.active = false;
    return cache;
  }

  StateBuilder built;
  if (!read_log_tail(path, tail_lines, kDecisionLogWindowBytes, status,
                     [&built](std::string_view line) { built.add(line); })) {
    return cache;
  }
  cache = built.finish();
  status.last_success_ms = unix_now_ms();
  return cache;
}
