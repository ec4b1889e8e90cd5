#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "readers/engine_metrics.h"
#include "web/documents.h"
#include "web/json_text.h"

namespace {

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
  static const std::string kRuleIdLabel = "rule_id";
  // Keyed by views into the snapshot, which outlives the table.
  std::unordered_map<std::string_view, RuleStatsRow> by_id;
  // Samples of one rule usually stand together: the row of the previous
  // sample is tried before the table.
  RuleStatsRow* last = nullptr;
  for (const MetricSample& sample : snapshot.metrics.samples) {
    const auto label = sample.labels.find(kRuleIdLabel);
    if (label == sample.labels.end()) continue;
    if (last == nullptr || last->rule_id != label->second) {
      const auto [at, made] = by_id.try_emplace(label->second);
      if (made) at->second.rule_id = label->second;
      last = &at->second;
    }
    // A labelled sample of another name still makes the rule's row.
    if (sample.name == kRuleFiredTotal) {
      last->fired_total = sample.value;
    } else if (sample.name == kRuleFireRate) {
      last->fire_rate = sample.value;
    }
  }
  std::vector<RuleStatsRow> labelled;
  labelled.reserve(by_id.size());
  for (auto& entry : by_id) labelled.push_back(std::move(entry.second));
  std::sort(labelled.begin(), labelled.end(),
            [](const RuleStatsRow& a, const RuleStatsRow& b) { return a.rule_id < b.rule_id; });

  // The winning counts are in rule id order already: one merge gives every
  // rule once, in rule id order.
  const CountMap& winning = snapshot.decisions.winning_rule_counts;
  std::vector<RuleStatsRow> rows;
  rows.reserve(labelled.size() + winning.size());
  auto w = winning.begin();
  const auto add_winner = [&rows](const std::pair<const std::string, std::int64_t>& entry) {
    RuleStatsRow row;
    row.rule_id = entry.first;
    row.winning_recent = entry.second;
    rows.push_back(std::move(row));
  };
  for (RuleStatsRow& row : labelled) {
    for (; w != winning.end() && w->first < row.rule_id; ++w) add_winner(*w);
    if (w != winning.end() && w->first == row.rule_id) {
      row.winning_recent = w->second;
      ++w;
    }
    rows.push_back(std::move(row));
  }
  for (; w != winning.end(); ++w) add_winner(*w);
  // Stable, so rows equal in both keys keep their rule id order.
  std::stable_sort(rows.begin(), rows.end(), ranks_before);
  return rows;
}

}  // namespace

std::string rules_json(const DashboardSnapshot& snapshot, std::size_t limit) {
  std::vector<RuleStatsRow> rows = ranked_rules(snapshot);
  if (rows.size() > limit) rows.resize(limit);

  std::string out = "{\"rows\":[";
  for (const RuleStatsRow& row : rows) {
    append_separator(out);
    out += '{';
    append_string_member(out, "rule_id", row.rule_id);
    out += ',';
    append_double_member(out, "fired_total", row.fired_total);
    out += ',';
    append_double_member(out, "fire_rate", row.fire_rate);
    out += ',';
    append_int_member(out, "winning_recent", row.winning_recent);
    out += '}';
  }
  out += "]}";
  return out;
}
