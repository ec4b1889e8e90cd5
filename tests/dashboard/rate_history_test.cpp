#include "dashboard/rate_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr const char* kEvaluated = "tallowmere_records_evaluated_total";

std::vector<MetricSample> evaluated(double value) { return {MetricSample{kEvaluated, {}, value}}; }

TEST(RecordsPerSecond, FollowsTheCounterFromCycleToCycle) {
  // One series of cycles: whether the scrape succeeded, the counter among the
  // samples (nullopt: no sample; after a failed scrape, the last good one's)
  // and the cycle's time, with the rate and the baseline each cycle must
  // return; the next cycle measures from that baseline.
  struct Cycle {
    bool scraped;
    std::optional<double> counter;
    std::int64_t now_ms;
    double want_rps;
    double want_prev_total;
    std::int64_t want_prev_ts;
  } cycles[] = {
      {true, 0.0, 500, 0, 0, 0},                   // a fresh engine at 0: no baseline yet
      {true, 1000, 1000, 0, 1000, 1000},           // first sighting: baseline only
      {true, 1500, 2000, 500, 1500, 2000},         // 500 more one second later: 500 per second
      {true, 1500, 3000, 0, 1500, 3000},           // idle: 0, the time moves on
      {true, std::nullopt, 4000, 0, 1500, 3000},   // counter absent: nothing changes
      {true, 2500, 5000, 500, 2500, 5000},         // back: measured over the whole gap
      {false, 2500, 6000, 0, 2500, 5000},          // endpoint down: 0, nothing changes
      {false, 2500, 7000, 0, 2500, 5000},          // still down
      {true, 4000, 8000, 500, 4000, 8000},         // up again: the mean over the outage
      {false, std::nullopt, 9000, 0, 4000, 8000},  // down before any sample: nothing changes
      {true, 100, 10000, 0, 100, 10000},           // went back (restart): 0, new baseline
      {true, 300, 10000, 0, 300, 10000},           // clock did not advance: 0, new baseline
      {true, 400, 9000, 0, 400, 9000},             // clock went back: 0, new baseline
      {true, 600, 9100, 2000, 600, 9100},          // and measuring resumes from there
  };
  RateBaseline baseline;
  for (const auto& c : cycles) {
    const std::vector<MetricSample> samples =
        c.counter ? evaluated(*c.counter) : std::vector<MetricSample>{};
    const RateStep step = records_per_second(samples, c.scraped, c.now_ms, baseline);
    EXPECT_EQ(step.rps, c.want_rps) << c.now_ms;
    EXPECT_EQ(step.baseline.evaluated_total, c.want_prev_total) << c.now_ms;
    EXPECT_EQ(step.baseline.ts_ms, c.want_prev_ts) << c.now_ms;
    baseline = step.baseline;
  }
}

TEST(RecordsPerSecond, UsesOnlyTheFirstUnlabelledCounter) {
  struct Case {
    const char* what;
    std::vector<MetricSample> samples;
    double want_rps;
  } cases[] = {
      {"only a labelled counter", {MetricSample{kEvaluated, {{"shard", "a"}}, 2000}}, 0},
      {"the first unlabelled one counts",
       {MetricSample{kEvaluated, {{"shard", "a"}}, 9999}, MetricSample{kEvaluated, {}, 2000},
        MetricSample{kEvaluated, {}, 7000}},
       1000},
      {"a NaN counter is not above 0", evaluated(std::nan("")), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(records_per_second(c.samples, true, 2000, RateBaseline{1000, 1000}).rps, c.want_rps)
        << c.what;
  }
}

TEST(HistoryPoint, CarriesTheLatencyMeansInMilliseconds) {
  const std::vector<MetricSample> samples = {
      {"tallowmere_batch_total_latency_us_sum", {}, 5000},
      {"tallowmere_batch_total_latency_us_count", {}, 2},
      {"tallowmere_batch_evaluation_latency_us_sum", {}, 300},
      {"tallowmere_batch_evaluation_latency_us_count", {}, 3},
      {"tallowmere_batch_transpose_latency_us_sum", {}, 10},  // no count: 0
  };
  const HistoryPoint point = history_point(samples, 1234, 7.5);
  EXPECT_EQ(point.ts_ms, 1234);
  EXPECT_EQ(point.rps, 7.5);
  EXPECT_EQ(point.total_ms, 2.5);
  EXPECT_EQ(point.evaluation_ms, 0.1);
  EXPECT_EQ(point.transpose_ms, 0.0);
}

TEST(HistoryPointWanted, NeedsSomethingToShow) {
  HistoryPoint zero;
  HistoryPoint rate;
  rate.rps = 1;
  HistoryPoint latency;
  latency.total_ms = 1;
  DashboardSnapshot empty;
  DashboardSnapshot with_samples;
  with_samples.metrics.samples = {MetricSample{"anything", {}, 0}};
  DashboardSnapshot with_decisions;
  with_decisions.decisions.total_recent = 1;
  DashboardSnapshot with_benchmarks;
  with_benchmarks.benchmarks.rows.resize(1);
  DashboardSnapshot only_errors_and_rules;
  only_errors_and_rules.errors.total_recent = 5;
  only_errors_and_rules.ruleset.active_valid = true;
  only_errors_and_rules.ruleset.active_rule_count = 3;

  EXPECT_FALSE(history_point_wanted(zero, empty));
  EXPECT_TRUE(history_point_wanted(rate, empty));
  EXPECT_TRUE(history_point_wanted(latency, empty));
  EXPECT_TRUE(history_point_wanted(zero, with_samples));
  EXPECT_TRUE(history_point_wanted(zero, with_decisions));
  EXPECT_TRUE(history_point_wanted(zero, with_benchmarks));
  EXPECT_FALSE(history_point_wanted(zero, only_errors_and_rules));
}

TEST(AppendHistoryPoint, KeepsTheNewest180InCycleOrder) {
  std::vector<HistoryPoint> history;
  for (std::int64_t ts = 1; ts <= 181; ++ts) {
    HistoryPoint point;
    point.ts_ms = ts;
    history = append_history_point(std::move(history), point);
    ASSERT_LE(history.size(), 180u);
  }
  ASSERT_EQ(history.size(), 180u);
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_EQ(history[i].ts_ms, static_cast<std::int64_t>(i + 2));
  }
}

}  // namespace
