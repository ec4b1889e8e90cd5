/*
 * Checks rules_json, which joins metric samples labelled rule_id with the decision log's winning
 * counts into one row per rule and ranks the rows. The case table pins the join, the tie-breaks
 * and the limit on small inputs. The larger test builds 300 rules with NaN fired totals and one
 * negative infinity. It checks that the NaNs sort last and that the other rows stay ordered by
 * fired total, then by winning count. sample builds the inputs and rule_ids reads the ids back
 * from the text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "web/documents.h"

namespace {

constexpr const char* kFired = "tallowmere_rule_fired_total";
constexpr const char* kRate = "tallowmere_rule_fire_rate";

MetricSample sample(const char* name, std::map<std::string, std::string> labels, double value) {
  MetricSample s;
  s.name = name;
  s.labels = std::move(labels);
  s.value = value;
  return s;
}

// The "rule_id" values of `text`, in order.
std::vector<std::string> rule_ids(const std::string& text) {
  std::vector<std::string> out;
  const std::string needle = "\"rule_id\":\"";
  // Each id is taken up to the next double quote; none of the ids passed to this helper contains
  // one.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    const auto start = at + needle.size();
    out.push_back(text.substr(start, text.find('"', start) - start));
  }
  return out;
}

// In the three-sample case, the later shard-2 fired sample of 6 replaces the earlier 4, so
// repeated samples of one rule are not summed. In the limit case, b and c tie at 7, and c comes
// first on its winning count of 2 against b's 0.
TEST(RulesJson, JoinsLabelledSamplesWithWinningCountsAndRanksThem) {
  struct Case {
    const char* what;
    std::vector<MetricSample> samples;
    CountMap winning;
    std::size_t limit;
    const char* want;
  } cases[] = {
      {"nothing labelled and no winners: empty rows",
       {sample(kFired, {}, 5)},
       {},
       100,
       R"({"rows":[]})"},
      {"a labelled sample of another name makes a row with both doubles 0",
       {sample("tallowmere_rule_latency_us", {{"rule_id", "r9"}}, 42)},
       {{"r9", 3}},
       100,
       R"({"rows":[{"rule_id":"r9","fired_total":0,"fire_rate":0,"winning_recent":3}]})"},
      {"fired total and rate of one rule make one row; other labels play no part",
       {sample(kFired, {{"rule_id", "a"}, {"shard", "1"}}, 4),
        sample(kRate, {{"rule_id", "a"}}, 0.5),
        sample(kFired, {{"rule_id", "a"}, {"shard", "2"}}, 6)},
       {},
       100,
       R"({"rows":[{"rule_id":"a","fired_total":6,"fire_rate":0.5,"winning_recent":0}]})"},
      {"a rule only the decision log knows sorts after positive fired totals",
       {sample(kFired, {{"rule_id", "b"}}, 1)},
       {{"a", 50}},
       100,
       R"({"rows":[{"rule_id":"b","fired_total":1,"fire_rate":0,"winning_recent":0},)"
       R"({"rule_id":"a","fired_total":0,"fire_rate":0,"winning_recent":50}]})"},
      {"equal fired totals: the larger winning count first",
       {sample(kFired, {{"rule_id", "a"}}, 2), sample(kFired, {{"rule_id", "b"}}, 2)},
       {{"a", 1}, {"b", 9}},
       100,
       R"({"rows":[{"rule_id":"b","fired_total":2,"fire_rate":0,"winning_recent":9},)"
       R"({"rule_id":"a","fired_total":2,"fire_rate":0,"winning_recent":1}]})"},
      {"an empty rule_id label makes a row with an empty id",
       {sample(kFired, {{"rule_id", ""}}, 3)},
       {},
       100,
       R"({"rows":[{"rule_id":"","fired_total":3,"fire_rate":0,"winning_recent":0}]})"},
      {"the limit cuts after the sort",
       {sample(kFired, {{"rule_id", "a"}}, 1), sample(kFired, {{"rule_id", "b"}}, 7),
        sample(kFired, {{"rule_id", "c"}}, 7)},
       {{"c", 2}},
       1,
       R"({"rows":[{"rule_id":"c","fired_total":7,"fire_rate":0,"winning_recent":2}]})"},
      {"the label name is exact and ids are escaped",
       {sample(kFired, {{"Rule_ID", "x"}}, 9), sample(kFired, {{"rule_id", "q\"1"}}, 1)},
       {},
       100,
       R"({"rows":[{"rule_id":"q\"1","fired_total":1,"fire_rate":0,"winning_recent":0}]})"},
  };
  for (const auto& c : cases) {
    DashboardSnapshot snap;
    snap.metrics.samples = c.samples;
    snap.decisions.winning_rule_counts = c.winning;
    EXPECT_EQ(rules_json(snap, c.limit), c.want) << c.what;
  }
}

// Enough rows that the sort leaves its small-range path; an ordering that is
// not strict weak could then run past the rows (caught by AddressSanitizer)
// or scatter the numeric rows.
TEST(RulesJson, NanFiredTotalsGoLastAndKeepTheOtherRowsInOrder) {
  DashboardSnapshot snap;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Every third rule gets a NaN fired total, giving 100 NaN rows and 200 numeric rows with totals
  // i % 37. Winning counts of i % 5 leave many ties to break.
  for (int i = 0; i < 300; ++i) {
    const std::string id = (i % 3 == 0 ? "nan" : "num") + std::to_string(1000 + i);
    snap.metrics.samples.push_back(sample(kFired, {{"rule_id", id}}, i % 3 == 0 ? nan : i % 37));
    snap.decisions.winning_rule_counts[id] = i % 5;
  }
  // Negative infinity is still a number, so it must sort after every finite total but before the
  // NaNs, landing at index 200.
  snap.metrics.samples.push_back(
      sample(kFired, {{"rule_id", "neg_inf"}}, -std::numeric_limits<double>::infinity()));

  const std::vector<std::string> ids = rule_ids(rules_json(snap, 5000));
  ASSERT_EQ(ids.size(), 301u);
  const auto first_nan = std::find_if(
      ids.begin(), ids.end(), [](const std::string& id) { return id.rfind("nan", 0) == 0; });
  ASSERT_EQ(first_nan - ids.begin(), 201);  // 200 numeric rows, then -infinity, then the NaNs
  EXPECT_EQ(ids[200], "neg_inf");
  for (auto it = first_nan; it != ids.end(); ++it) EXPECT_EQ(it->rfind("nan", 0), 0u) << *it;

  std::map<std::string, std::pair<double, std::int64_t>> keys;
  // keys maps each id to its fired total and winning count, taken from the inputs, so the written
  // order can be checked against them.
  for (const auto& s : snap.metrics.samples) keys[s.labels.at("rule_id")].first = s.value;
  for (const auto& [id, count] : snap.decisions.winning_rule_counts) keys[id].second = count;
  // Positions 0 to 200 hold the numeric rows and neg_inf. Each row must not rank above the one
  // before it, first by fired total and then by winning count.
  for (std::size_t i = 1; i <= 200; ++i) {
    const auto& prev = keys[ids[i - 1]];
    const auto& cur = keys[ids[i]];
    EXPECT_TRUE(prev.first > cur.first || (prev.first == cur.first && prev.second >= cur.second))
        << ids[i - 1] << " before " << ids[i];
  }
  // The NaN rows are ordered only by winning count. Starting at 202 makes the first pair indexes
  // 201 and 202, so neg_inf at 200 is never compared.
  for (std::size_t i = 202; i < ids.size(); ++i) {
    EXPECT_GE(keys[ids[i - 1]].second, keys[ids[i]].second) << ids[i - 1] << " before " << ids[i];
  }
}

}  // namespace
