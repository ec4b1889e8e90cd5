#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "web/documents.h"
#include "web/json_text.h"

namespace {

constexpr const char* kFiredTotal = "tallowmere_rule_fired_total";
constexpr const char* kFireRate = "tallowmere_rule_fire_rate";

// One rule's metrics joined with its winning count in the decision log.
struct RuleStatsRow {
  std::string rule_id;
  double fired_total = 0.0;
  double fire_rate = 0.0;
  std::int64_t winning_recent = 0;
};

// Higher fired total first, then higher winning count. A NaN fired total
// compares neither above nor below any number, which would break the strict
// weak ordering the sort relies on; such rows form one class placed after
// every numeric fired total, and are ordered among themselves by winning count.
bool ranks_before(const RuleStatsRow& a, const RuleStatsRow& b) {
  const bool a_nan = std::isnan(a.fired_total);
  const bool b_nan = std::isnan(b.fired_total);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.fired_total != b.fired_total) return a.fired_total > b.fired_total;
  return a.winning_recent > b.winning_recent;
}

std::vector<RuleStatsRow> ranked_rules(const DashboardSnapshot& snapshot) {
  std::map<std::string, RuleStatsRow> by_id;
  for (const MetricSample& sample : snapshot.metrics.samples) {
    const auto label = sample.labels.find("rule_id");
    if (label == sample.labels.end()) continue;
    RuleStatsRow& row = by_id[label->second];
    row.rule_id = label->second;
    // A labelled sample of another name still makes the rule's row.
    if (sample.name == kFiredTotal) {
      row.fired_total = sample.value;
    } else if (sample.name == kFireRate) {
      row.fire_rate = sample.value;
    }
  }
  for (const auto& [id, count] : snapshot.decisions.winning_rule_counts) {
    RuleStatsRow& row = by_id[id];
    row.rule_id = id;
    row.winning_recent = count;
  }

  std::vector<RuleStatsRow> rows;
  rows.reserve(by_id.size());
  for (auto& entry : by_id) rows.push_back(std::move(entry.second));
  // Stable, so rows equal in both keys keep their rule id order.
  std::stable_sort(rows.begin(), rows.end(), ranks_before);
  return rows;
}

}  // namespace

std::string rules_json(const DashboardSnapshot& snapshot, std::size_t limit) {
  std::vector<RuleStatsRow> rows = ranked_rules(snapshot);
  if (rows.size() > limit) rows.resize(limit);

  std::string out = "{\"rows\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) out += ',';
    out += '{';
    append_string_member(out, "rule_id", rows[i].rule_id);
    out += ',';
    append_double_member(out, "fired_total", rows[i].fired_total);
    out += ',';
    append_double_member(out, "fire_rate", rows[i].fire_rate);
    out += ',';
    append_int_member(out, "winning_recent", rows[i].winning_recent);
    out += '}';
  }
  out += "]}";
  return out;
}
