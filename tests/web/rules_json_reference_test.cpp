// The rules document joins samples and winning counts in a hash table and
// orders the rows afterwards; these cases hold it to a plain reference (an
// ordered map by rule id, then a stable sort) on random snapshots full of
// ties, repeated and interleaved ids, NaNs and unlabelled samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "web/documents.h"
#include "web/json_text.h"

namespace {

struct Row {
  std::string id;
  double fired = 0.0;
  double rate = 0.0;
  std::int64_t winning = 0;
};

std::string reference_rules_json(const DashboardSnapshot& snap, std::size_t limit) {
  std::map<std::string, Row> by_id;
  for (const MetricSample& s : snap.metrics.samples) {
    const auto label = s.labels.find("rule_id");
    if (label == s.labels.end()) continue;
    Row& row = by_id[label->second];
    row.id = label->second;
    if (s.name == "tallowmere_rule_fired_total") row.fired = s.value;
    if (s.name == "tallowmere_rule_fire_rate") row.rate = s.value;
  }
  for (const auto& [id, count] : snap.decisions.winning_rule_counts) {
    by_id[id].id = id;
    by_id[id].winning = count;
  }
  std::vector<Row> rows;
  for (const auto& entry : by_id) rows.push_back(entry.second);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const bool a_nan = std::isnan(a.fired);
    const bool b_nan = std::isnan(b.fired);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && a.fired != b.fired) return a.fired > b.fired;
    return a.winning > b.winning;
  });
  if (rows.size() > limit) rows.resize(limit);
  std::string out = "{\"rows\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) out += ',';
    out += "{" + json_string_member("rule_id", rows[i].id) + "," +
           json_double_member("fired_total", rows[i].fired) + "," +
           json_double_member("fire_rate", rows[i].rate) + "," +
           json_int_member("winning_recent", rows[i].winning) + "}";
  }
  return out + "]}";
}

TEST(RulesJson, AgreesWithAnOrderedMapReferenceOnRandomSnapshots) {
  const char* names[] = {"tallowmere_rule_fired_total", "tallowmere_rule_fire_rate",
                         "tallowmere_rule_eval_total"};
  const double values[] = {0.0, 1.0, 2.0, 2.0, 7.5, std::nan(""), -1.0};
  std::mt19937 rng(41);
  for (int round = 0; round < 300; ++round) {
    DashboardSnapshot snap;
    const int ids = 1 + static_cast<int>(rng() % 40);
    const int samples = static_cast<int>(rng() % 200);
    for (int i = 0; i < samples; ++i) {
      MetricSample s;
      s.name = names[rng() % 3];
      s.value = values[rng() % 7];
      // Runs of one id, interleaved ids, and a few samples without the label.
      if (rng() % 10 != 0) {
        s.labels["rule_id"] = "r" + std::to_string(rng() % 3 == 0 ? rng() % ids : i / 4 % ids);
      }
      if (rng() % 2) s.labels["shard"] = std::to_string(rng() % 3);
      snap.metrics.samples.push_back(std::move(s));
    }
    for (int i = 0, n = static_cast<int>(rng() % 20); i < n; ++i) {
      snap.decisions.winning_rule_counts["r" + std::to_string(rng() % (ids + 5))] =
          1 + static_cast<std::int64_t>(rng() % 3);
    }
    for (const std::size_t limit : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
      ASSERT_EQ(rules_json(snap, limit), reference_rules_json(snap, limit))
          << "round " << round << " limit " << limit;
    }
  }
}

}  // namespace
