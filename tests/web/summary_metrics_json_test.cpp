/*
 * Tests that summary_json and metrics_json turn a hand-built DashboardSnapshot into exact JSON
 * text, compared as whole strings so that member order, number formatting and string escaping are
 * all pinned down. The overview cases cut out just the "overview" object with object_member, so
 * only the choice between scraped engine counters and the decision log is checked there. Across
 * the expected strings, map keys come out in key order whatever order they were given in, and
 * non-finite numbers are written as 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "web/documents.h"

namespace {

// Fills MetricSample in its member order (name, labels, value); labels default to none, which the
// overview rules treat differently from labelled samples.
MetricSample sample(const char* name, double value,
                    std::map<std::string, std::string> labels = {}) {
  return MetricSample{name, std::move(labels), value};
}

// The text of the object member `key` (its braces included) in `doc`.
std::string object_member(const std::string& doc, const std::string& key) {
  // The needle ends with the opening brace, so a key whose value is not an object is not found and
  // gives "".
  const std::string needle = "\"" + key + "\":{";
  const auto at = doc.find(needle);
  if (at == std::string::npos) return "";
  // Steps back one character onto the brace itself; e.g. in `"overview":{"a":1}` the result is
  // `{"a":1}`.
  const auto open = at + needle.size() - 1;
  // Ends at the first closing brace, so this only cuts out objects with no nested braces, as
  // "overview" is.
  return doc.substr(open, doc.find('}', open) - open + 1);
}

// A log of 10 rows with 4 matched, giving a fallback match_rate of 4 / 10 = 0.4.
DecisionState ten_decisions_four_matched() {
  DecisionState d;
  d.total_recent = 10;
  d.matched_recent = 4;
  d.avg_score_recent = 0.5;
  return d;
}

TEST(SummaryJson, WritesEveryMemberInOrder) {
  DashboardSnapshot snap;
  snap.last_update_ms = 1700000000123;
  // The expected active_ruleset_version below is "2.9", taken from this list.
  snap.decisions.ruleset_versions = {"2.10", "2.9"};
  snap.decisions.total_recent = 3;
  snap.decisions.matched_recent = 1;
  snap.decisions.avg_score_recent = 0.25;
  // Given as review then allow, but expected as allow then review.
  snap.decisions.decision_counts = {{"review", 1}, {"allow", 2}};
  snap.decisions.risk_band_counts = {{"low", 3}};
  // Timing is sum over count in microseconds, shown in milliseconds: 5000 / 2 = 2500 us = 2.5 ms
  // total, 3000 / 2 = 1.5 ms evaluation. match_rate is 25 / 100 = 0.25.
  snap.metrics.samples = {
      sample("tallowmere_records_evaluated_total", 100),
      sample("tallowmere_batches_evaluated_total", 4),
      sample("tallowmere_records_matched_total", 25),
      sample("tallowmere_records_skipped_total", 2),
      sample("tallowmere_batch_total_latency_us_sum", 5000),
      sample("tallowmere_batch_total_latency_us_count", 2),
      sample("tallowmere_batch_evaluation_latency_us_sum", 3000),
      sample("tallowmere_batch_evaluation_latency_us_count", 2),
      sample("tallowmere_batch_transpose_latency_us_sum", 1000),  // no count: 0
  };
  snap.recent_rps = 12.5;
  // Each history point maps in order to ts_ms, rps, total_ms, evaluation_ms and transpose_ms.
  snap.history = {{1000, 0, 2.5, 1.5, 0}, {2000, 12.5, 2.5, 1.5, 0}};
  EXPECT_EQ(
      summary_json(snap),
      R"({"version":"0.1.0","last_update_ms":1700000000123,"active_ruleset_version":"2.9",)"
      R"("overview":{"records_evaluated":100,"batches_evaluated":4,"records_matched":25,)"
      R"("records_skipped":2,"match_rate":0.25,"recent_records_per_sec":12.5,)"
      R"("recent_log_records":3,"avg_score_recent":0.25},)"
      R"("timing_ms":{"total":2.5,"evaluation":1.5,"transpose":0},)"
      R"("decision_counts":{"allow":2,"review":1},"risk_band_counts":{"low":3},)"
      R"("history":[{"ts_ms":1000,"rps":0,"total_ms":2.5,"evaluation_ms":1.5,"transpose_ms":0},)"
      R"({"ts_ms":2000,"rps":12.5,"total_ms":2.5,"evaluation_ms":1.5,"transpose_ms":0}]})");
}

TEST(SummaryJson, EmptySnapshotGivesZerosAndEmptyCollections) {
  // A default snapshot still writes every member, with zeros, empty strings, empty objects and an
  // empty history array.
  EXPECT_EQ(summary_json(DashboardSnapshot{}),
            R"({"version":"0.1.0","last_update_ms":0,"active_ruleset_version":"",)"
            R"("overview":{"records_evaluated":0,"batches_evaluated":0,"records_matched":0,)"
            R"("records_skipped":0,"match_rate":0,"recent_records_per_sec":0,)"
            R"("recent_log_records":0,"avg_score_recent":0},)"
            R"("timing_ms":{"total":0,"evaluation":0,"transpose":0},)"
            R"("decision_counts":{},"risk_band_counts":{},"history":[]})");
}

// The decision log stands in for records_evaluated, records_matched and match_rate only when there
// is no usable unlabelled evaluated counter, meaning one that is missing, labelled or exactly 0. A
// NaN counter does not fall back but is written as 0 with rate 0. records_skipped always comes
// from the counter, and recent_log_records and avg_score_recent always come from the log.
TEST(SummaryJson, OverviewTakesEngineCountersOrFallsBackToTheDecisionLog) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<MetricSample> samples;
    DecisionState decisions;
    const char* want;
  } cases[] = {
      {"no endpoint: the decision log stands in",
       {},
       ten_decisions_four_matched(),
       R"({"records_evaluated":10,"batches_evaluated":0,"records_matched":4,"records_skipped":0,)"
       R"("match_rate":0.4,"recent_records_per_sec":0,"recent_log_records":10,"avg_score_recent":0.5})"},
      {"engine counters win over the decision log",
       {sample("tallowmere_records_evaluated_total", 100),
        sample("tallowmere_records_matched_total", 25)},
       ten_decisions_four_matched(),
       R"({"records_evaluated":100,"batches_evaluated":0,"records_matched":25,"records_skipped":0,)"
       R"("match_rate":0.25,"recent_records_per_sec":0,"recent_log_records":10,"avg_score_recent":0.5})"},
      {"an evaluated counter of exactly 0 falls back",
       {sample("tallowmere_records_evaluated_total", 0),
        sample("tallowmere_records_matched_total", 25),
        sample("tallowmere_records_skipped_total", 7)},
       ten_decisions_four_matched(),
       R"({"records_evaluated":10,"batches_evaluated":0,"records_matched":4,"records_skipped":7,)"
       R"("match_rate":0.4,"recent_records_per_sec":0,"recent_log_records":10,"avg_score_recent":0.5})"},
      {"a labelled-only evaluated counter falls back",
       {sample("tallowmere_records_evaluated_total", 100, {{"shard", "a"}})},
       ten_decisions_four_matched(),
       R"({"records_evaluated":10,"batches_evaluated":0,"records_matched":4,"records_skipped":0,)"
       R"("match_rate":0.4,"recent_records_per_sec":0,"recent_log_records":10,"avg_score_recent":0.5})"},
      {"the first unlabelled evaluated counter counts",
       {sample("tallowmere_records_evaluated_total", 200),
        sample("tallowmere_records_evaluated_total", 400),
        sample("tallowmere_records_matched_total", 50)},
       {},
       R"({"records_evaluated":200,"batches_evaluated":0,"records_matched":50,"records_skipped":0,)"
       R"("match_rate":0.25,"recent_records_per_sec":0,"recent_log_records":0,"avg_score_recent":0})"},
      {"matched above evaluated gives a rate above 1",
       {sample("tallowmere_records_evaluated_total", 10),
        sample("tallowmere_records_matched_total", 15)},
       {},
       R"({"records_evaluated":10,"batches_evaluated":0,"records_matched":15,"records_skipped":0,)"
       R"("match_rate":1.5,"recent_records_per_sec":0,"recent_log_records":0,"avg_score_recent":0})"},
      {"a NaN evaluated counter: no fallback, rate 0, written as 0",
       {sample("tallowmere_records_evaluated_total", nan),
        sample("tallowmere_records_matched_total", 3)},
       ten_decisions_four_matched(),
       R"({"records_evaluated":0,"batches_evaluated":0,"records_matched":3,"records_skipped":0,)"
       R"("match_rate":0,"recent_records_per_sec":0,"recent_log_records":10,"avg_score_recent":0.5})"},
      {"no evaluated counter and no rows: a scraped matched counter still shows",
       {sample("tallowmere_records_matched_total", 9)},
       {},
       R"({"records_evaluated":0,"batches_evaluated":0,"records_matched":9,"records_skipped":0,)"
       R"("match_rate":0,"recent_records_per_sec":0,"recent_log_records":0,"avg_score_recent":0})"},
  };
  // Each case starts from a fresh snapshot, so nothing carries over, and c.what names the failing
  // case.
  for (const auto& c : cases) {
    DashboardSnapshot snap;
    snap.metrics.samples = c.samples;
    snap.decisions = c.decisions;
    EXPECT_EQ(object_member(summary_json(snap), "overview"), c.want) << c.what;
  }
}

TEST(MetricsJson, ListsEverySampleWithItsLabelsInOrder) {
  DashboardSnapshot snap;
  snap.metrics.last_success_ms = 1700000000123;
  snap.metrics.last_error = "metrics endpoint returned HTTP 503";
  snap.metrics.samples = {
      sample("up", 1),
      sample("tallowmere_rule_fired_total", 7, {{"rule_id", "r1"}, {"env", "prod"}}),
      sample("odd", std::numeric_limits<double>::infinity(), {{"q\"k", "a\"b\\c\nd\x01"}}),
  };
  EXPECT_EQ(
      metrics_json(snap),
      R"({"last_success_ms":1700000000123,"last_error":"metrics endpoint returned HTTP 503",)"
      R"("metrics":[{"name":"up","value":1,"labels":{}},)"
      R"({"name":"tallowmere_rule_fired_total","value":7,"labels":{"env":"prod","rule_id":"r1"}},)"
      R"({"name":"odd","value":0,"labels":{"q\"k":"a\"b\\c\nd\u0001"}}]})");
}

TEST(MetricsJson, NothingScrapedGivesAnEmptyList) {
  // With nothing scraped, last_success_ms is 0, last_error is empty and the list is empty.
  EXPECT_EQ(metrics_json(DashboardSnapshot{}),
            R"({"last_success_ms":0,"last_error":"","metrics":[]})");
}

}  // namespace
