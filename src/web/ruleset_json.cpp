#include <cstddef>
#include <string_view>

#include "web/documents.h"
#include "web/json_text.h"

namespace {

// The most bytes of each rules text the document carries; the cut counts
// bytes, not characters, and comes before escaping.
constexpr std::size_t kRulesTextCutBytes = 200000;

std::string_view cut_text(const std::string& text) {
  return std::string_view(text).substr(0, kRulesTextCutBytes);
}

void append_diff_row(std::string& out, const DiffRow& row) {
  out += '{';
  out += json_int_member("line", row.line);
  out += ',';
  out += json_string_member("kind", row.kind);
  out += ',';
  out += json_string_member("active", row.active);
  out += ',';
  out += json_string_member("candidate", row.candidate);
  out += '}';
}

void append_version(std::string& out, const RulesetVersion& version) {
  out += '{';
  out += json_string_member("path", version.path);
  out += ',';
  out += json_int_member("modified_ms", version.modified_ms);
  out += ',';
  out += json_int_member("bytes", version.bytes);
  out += ',';
  out += json_int_member("rule_count", version.rule_count);
  out += ',';
  out += json_bool_member("valid", version.valid);
  out += ',';
  out += json_string_member("error", version.error);
  out += '}';
}

}  // namespace

std::string ruleset_json(const DashboardSnapshot& snapshot) {
  const RulesetState& r = snapshot.ruleset;
  std::string out = "{";
  out += json_string_member("active_path", r.active_path);
  out += ',';
  out += json_string_member("candidate_path", r.candidate_path);
  out += ',';
  out += json_string_member("history_dir", r.history_dir);
  out += ',';
  out += json_bool_member("active_configured", r.active_configured);
  out += ',';
  out += json_bool_member("candidate_configured", r.candidate_configured);
  out += ',';
  out += json_bool_member("active_valid", r.active_valid);
  out += ',';
  out += json_bool_member("candidate_valid", r.candidate_valid);
  out += ',';
  out += json_int_member("active_modified_ms", r.active_modified_ms);
  out += ',';
  out += json_int_member("candidate_modified_ms", r.candidate_modified_ms);
  out += ',';
  out += json_int_member("active_bytes", r.active_bytes);
  out += ',';
  out += json_int_member("candidate_bytes", r.candidate_bytes);
  out += ',';
  out += json_int_member("active_rule_count", r.active_rule_count);
  out += ',';
  out += json_int_member("candidate_rule_count", r.candidate_rule_count);
  out += ',';
  out += json_string_member("active_error", r.active_error);
  out += ',';
  out += json_string_member("candidate_error", r.candidate_error);
  out += ",\"operator_counts\":";
  out += counts_json(r.operator_counts);
  out += ",\"action_counts\":";
  out += counts_json(r.action_counts);
  out += ",\"field_counts\":";
  out += counts_json(r.field_counts);
  out += ',';
  out += json_string_member("active_yaml", cut_text(r.active_yaml));
  out += ',';
  out += json_string_member("candidate_yaml", cut_text(r.candidate_yaml));
  out += ",\"diff_rows\":[";
  for (std::size_t i = 0; i < r.diff_rows.size(); ++i) {
    if (i > 0) out += ',';
    append_diff_row(out, r.diff_rows[i]);
  }
  out += "],\"versions\":[";
  for (std::size_t i = 0; i < r.versions.size(); ++i) {
    if (i > 0) out += ',';
    append_version(out, r.versions[i]);
  }
  out += "]}";
  return out;
}
