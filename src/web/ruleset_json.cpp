/*
 * Builds the ruleset document from one snapshot's RulesetState. It carries the configured paths,
 * validity, modification times, sizes, rule counts and errors of the active and candidate
 * rulesets, followed by three count maps. Then come both rules texts, cut to a byte limit, then
 * the diff rows and the version history. Members are written in a fixed order with the json_text
 * helpers. The two texts are the only fields that get cut; the diff rows and versions are written
 * in full.
 */
#include <cstddef>
#include <string_view>

#include "web/documents.h"
#include "web/json_text.h"

namespace {

// The most bytes of each rules text the document carries; the cut counts
// bytes, not characters, and comes before escaping.
constexpr std::size_t kRulesTextCutBytes = 200000;

std::string_view cut_text(const std::string& text) {
  // substr clamps the count to the text's length, so a shorter text comes back whole. The view
  // points into the snapshot's string and copies nothing, so it lives only as long as that string.
  return std::string_view(text).substr(0, kRulesTextCutBytes);
}

// One line of the diff: its line number, its kind, and the active and candidate text of that line.
void append_diff_row(std::string& out, const DiffRow& row) {
  out += '{';
  append_int_member(out, "line", row.line);
  out += ',';
  append_string_member(out, "kind", row.kind);
  out += ',';
  append_string_member(out, "active", row.active);
  out += ',';
  append_string_member(out, "candidate", row.candidate);
  out += '}';
}

// One entry of the version history: its file path, modification time, size, rule count, whether it
// is valid, and its error text.
void append_version(std::string& out, const RulesetVersion& version) {
  out += '{';
  append_string_member(out, "path", version.path);
  out += ',';
  append_int_member(out, "modified_ms", version.modified_ms);
  out += ',';
  append_int_member(out, "bytes", version.bytes);
  out += ',';
  append_int_member(out, "rule_count", version.rule_count);
  out += ',';
  append_bool_member(out, "valid", version.valid);
  out += ',';
  append_string_member(out, "error", version.error);
  out += '}';
}

}  // namespace

std::string ruleset_json(const DashboardSnapshot& snapshot) {
  const RulesetState& r = snapshot.ruleset;
  std::string out = "{";
  // The active and candidate members follow in pairs, active first, so a reader can line up each
  // pair by name.
  append_string_member(out, "active_path", r.active_path);
  out += ',';
  append_string_member(out, "candidate_path", r.candidate_path);
  out += ',';
  append_string_member(out, "history_dir", r.history_dir);
  out += ',';
  append_bool_member(out, "active_configured", r.active_configured);
  out += ',';
  append_bool_member(out, "candidate_configured", r.candidate_configured);
  out += ',';
  append_bool_member(out, "active_valid", r.active_valid);
  out += ',';
  append_bool_member(out, "candidate_valid", r.candidate_valid);
  out += ',';
  append_int_member(out, "active_modified_ms", r.active_modified_ms);
  out += ',';
  append_int_member(out, "candidate_modified_ms", r.candidate_modified_ms);
  out += ',';
  append_int_member(out, "active_bytes", r.active_bytes);
  out += ',';
  append_int_member(out, "candidate_bytes", r.candidate_bytes);
  out += ',';
  append_int_member(out, "active_rule_count", r.active_rule_count);
  out += ',';
  append_int_member(out, "candidate_rule_count", r.candidate_rule_count);
  out += ',';
  append_string_member(out, "active_error", r.active_error);
  out += ',';
  append_string_member(out, "candidate_error", r.candidate_error);
  // A count map is a nested JSON value, so the member name and colon are written as raw text ahead
  // of append_counts_json.
  out += ",\"operator_counts\":";
  append_counts_json(out, r.operator_counts);
  out += ",\"action_counts\":";
  append_counts_json(out, r.action_counts);
  out += ",\"field_counts\":";
  append_counts_json(out, r.field_counts);
  out += ',';
  // Both texts pass through cut_text before escaping; the escaped form in the document can
  // therefore be longer than the cut.
  append_string_member(out, "active_yaml", cut_text(r.active_yaml));
  out += ',';
  append_string_member(out, "candidate_yaml", cut_text(r.candidate_yaml));
  out += ",\"diff_rows\":[";
  // Neither diff_rows nor versions has a limit, so the document grows with them.
  for (const DiffRow& row : r.diff_rows) {
    append_separator(out);
    append_diff_row(out, row);
  }
  out += "],\"versions\":[";
  for (const RulesetVersion& version : r.versions) {
    append_separator(out);
    append_version(out, version);
  }
  out += "]}";
  return out;
}
