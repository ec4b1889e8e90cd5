/*
 * Turns the decision log rows and the dead-letter error rows of a snapshot into the JSON documents
 * of the two row routes. Each document opens with the state's total_recent count, then a rows
 * array holding only the last `limit` rows, in their stored order, chosen by first_kept. The error
 * document also carries its code counts. Members are written one by one through the json_text
 * helpers, in a fixed order.
 */
#include "web/documents.h"
#include "web/json_text.h"

namespace {

// Index of the first of the last `limit` rows of `count`.
std::size_t first_kept(std::size_t count, std::size_t limit) {
  // Example: 10 rows with limit 3 start at index 7 and keep rows 7, 8 and 9. With limit 0 the
  // start is 10, so the array is empty. With 2 rows and limit 3 the start is 0 and both rows are
  // kept.
  return count > limit ? count - limit : 0;
}

// One decision as a JSON object with eight members in a fixed order; every member is always
// written, so the commas go in by hand.
void append_decision_row(std::string& out, const DecisionRow& row) {
  out += '{';
  append_int_member(out, "ts_ms", row.ts_ms);
  out += ',';
  append_string_member(out, "ruleset_version", row.ruleset_version);
  out += ',';
  append_int_member(out, "batch_row", row.batch_row);
  out += ',';
  append_bool_member(out, "matched", row.matched);
  out += ',';
  append_string_member(out, "decision", row.decision);
  out += ',';
  append_double_member(out, "score", row.score);
  out += ',';
  append_string_member(out, "risk_band", row.risk_band);
  out += ',';
  append_string_member(out, "winning_rule_id", row.winning_rule_id);
  out += '}';
}

// One dead-letter error as an object of six members, including where it came from: its source, row
// index and column name.
void append_error_row(std::string& out, const ErrorRow& row) {
  out += '{';
  append_int_member(out, "ts_ms", row.ts_ms);
  out += ',';
  append_string_member(out, "code", row.code);
  out += ',';
  append_string_member(out, "message", row.message);
  out += ',';
  append_string_member(out, "source", row.source);
  out += ',';
  append_int_member(out, "row_index", row.row_index);
  out += ',';
  append_string_member(out, "column_name", row.column_name);
  out += '}';
}

}  // namespace

std::string decisions_json(const DashboardSnapshot& snapshot, std::size_t limit) {
  const DecisionState& state = snapshot.decisions;
  std::string out = "{";
  // total_recent is written as the state holds it, whatever `limit` cuts from the rows below.
  append_int_member(out, "total_recent", state.total_recent);
  out += ",\"rows\":[";
  const std::size_t first = first_kept(state.rows.size(), limit);
  // The loop walks the tail of the vector from `first`, so the output keeps the stored order of
  // the kept rows.
  for (std::size_t i = first; i < state.rows.size(); ++i) {
    append_separator(out);
    append_decision_row(out, state.rows[i]);
  }
  out += "]}";
  return out;
}

std::string errors_json(const DashboardSnapshot& snapshot, std::size_t limit) {
  const ErrorState& state = snapshot.errors;
  std::string out = "{";
  append_int_member(out, "total_recent", state.total_recent);
  out += ",\"code_counts\":";
  // code_counts is written whole; `limit` cuts only the rows array.
  append_counts_json(out, state.code_counts);
  out += ",\"rows\":[";
  const std::size_t first = first_kept(state.rows.size(), limit);
  for (std::size_t i = first; i < state.rows.size(); ++i) {
    append_separator(out);
    append_error_row(out, state.rows[i]);
  }
  out += "]}";
  return out;
}
