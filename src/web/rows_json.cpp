#include "web/documents.h"
#include "web/json_text.h"

namespace {

// Index of the first of the last `limit` rows of `count`.
std::size_t first_kept(std::size_t count, std::size_t limit) {
  return count > limit ? count - limit : 0;
}

void append_decision_row(std::string& out, const DecisionRow& row) {
  out += '{';
  out += json_int_member("ts_ms", row.ts_ms);
  out += ',';
  out += json_string_member("ruleset_version", row.ruleset_version);
  out += ',';
  out += json_int_member("batch_row", row.batch_row);
  out += ',';
  out += json_bool_member("matched", row.matched);
  out += ',';
  out += json_string_member("decision", row.decision);
  out += ',';
  out += json_double_member("score", row.score);
  out += ',';
  out += json_string_member("risk_band", row.risk_band);
  out += ',';
  out += json_string_member("winning_rule_id", row.winning_rule_id);
  out += '}';
}

void append_error_row(std::string& out, const ErrorRow& row) {
  out += '{';
  out += json_int_member("ts_ms", row.ts_ms);
  out += ',';
  out += json_string_member("code", row.code);
  out += ',';
  out += json_string_member("message", row.message);
  out += ',';
  out += json_string_member("source", row.source);
  out += ',';
  out += json_int_member("row_index", row.row_index);
  out += ',';
  out += json_string_member("column_name", row.column_name);
  out += '}';
}

}  // namespace

std::string decisions_json(const DashboardSnapshot& snapshot, std::size_t limit) {
  const DecisionState& state = snapshot.decisions;
  std::string out = "{";
  out += json_int_member("total_recent", state.total_recent);
  out += ",\"rows\":[";
  const std::size_t first = first_kept(state.rows.size(), limit);
  for (std::size_t i = first; i < state.rows.size(); ++i) {
    if (i != first) out += ',';
    append_decision_row(out, state.rows[i]);
  }
  out += "]}";
  return out;
}

std::string errors_json(const DashboardSnapshot& snapshot, std::size_t limit) {
  const ErrorState& state = snapshot.errors;
  std::string out = "{";
  out += json_int_member("total_recent", state.total_recent);
  out += ",\"code_counts\":";
  out += counts_json(state.code_counts);
  out += ",\"rows\":[";
  const std::size_t first = first_kept(state.rows.size(), limit);
  for (std::size_t i = first; i < state.rows.size(); ++i) {
    if (i != first) out += ',';
    append_error_row(out, state.rows[i]);
  }
  out += "]}";
  return out;
}
