/*
 * Tests median and benchmarks_json: how median orders values and NaNs, and the JSON text of a
 * DashboardSnapshot's benchmark rows. Each test builds rows with row(), runs benchmarks_json, and
 * compares either the whole document or just its formats array, cut out by formats_of. Together
 * they pin the member order, the status counts per format, medians over ok rows only, byte-wise
 * format order and the conversion from MiB to GiB.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "web/documents.h"

namespace {

// Fills only the format, the status and the three rate fields; every other member keeps
// BenchmarkRow's default.
BenchmarkRow row(const std::string& format, const std::string& status, double rps = 0,
                 double end_to_end = 0, double mib = 0) {
  BenchmarkRow r;
  r.format = format;
  r.status = status;
  r.records_per_sec = rps;
  r.end_to_end_records_per_sec = end_to_end;
  r.input_mib_per_sec = mib;
  return r;
}

// The text of the "formats" array of the document.
std::string formats_of(const std::string& doc) {
  const std::size_t start = doc.find("\"formats\":[");
  const std::size_t end = doc.find("],\"rows\":[");
  // When either marker is missing, the whole document comes back, so the comparison fails and
  // prints it.
  if (start == std::string::npos || end == std::string::npos) return doc;
  // 11 is the length of "formats":[, so the cut starts just past the opening bracket and stops
  // before the closing one.
  return doc.substr(start + 11, end - start - 11);
}

TEST(Median, MiddleValueOrMeanOfTheTwoMiddleOnes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> values;
    double want;
  } cases[] = {
      {{}, 0.0},
      {{7}, 7},
      {{30, 10, 20}, 20},  // sorted first
      {{4, 1, 3, 2}, 2.5},
      {{-1, -1, 5, 5}, 2},
      {{1, nan, 3}, 3},         // NaNs are ordered after every number
      {{nan, 2, nan, 1}, nan},  // middle pair holds a NaN
  };
  for (const auto& c : cases) {
    const double got = median(c.values);
    // A NaN never equals itself, so a NaN expectation is checked with isnan instead of EXPECT_EQ.
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(got, c.want) << c.values.size();
    }
  }
}

TEST(BenchmarksJson, EmptyStateGivesTwoMembersAndTwoEmptyArrays) {
  EXPECT_EQ(benchmarks_json(DashboardSnapshot{}),
            R"({"last_success_ms":0,"last_error":"","formats":[],"rows":[]})");
}

TEST(BenchmarksJson, WritesEveryRowMemberInOrder) {
  DashboardSnapshot s;
  s.benchmarks.last_success_ms = 1700000000123;
  BenchmarkRow r = row("js\"on", "ok", 2500.5, 2000, 1024);
  r.error = "tab\there";
  r.target_json_bytes = 512;
  r.actual_avg_json_bytes = 498;
  r.records = 1000;
  r.batch_size = -1;
  r.matched_records = 12;
  r.rule_match_count_entries = 3;
  r.avg_batch_latency_ms = 1.5;
  r.p50_batch_latency_ms = 0.25;
  r.p95_batch_latency_ms = std::numeric_limits<double>::infinity();
  r.p99_batch_latency_ms = 4;
  s.benchmarks.rows.push_back(r);
  // This row covers the escaped quote and tab, an infinite p95 written as 0, and 1024 MiB/s
  // written as 1 GiB/s. The formats entry summarises the single ok row, so every median is that
  // row's own value.
  EXPECT_EQ(benchmarks_json(s),
            R"({"last_success_ms":1700000000123,"last_error":"","formats":[)"
            R"({"format":"js\"on","ok":1,"skipped":0,"failed":0,"median_engine_rps":2500.5,)"
            R"("median_end_to_end_rps":2000,"median_engine_gib_sec":1}],"rows":[)"
            R"({"format":"js\"on","status":"ok","error":"tab\there","target_json_bytes":512,)"
            R"("actual_avg_json_bytes":498,"records":1000,"batch_size":-1,"matched_records":12,)"
            R"("rule_match_count_entries":3,"engine_rps":2500.5,"end_to_end_rps":2000,)"
            R"("input_gib_per_sec":1,"avg_batch_latency_ms":1.5,"p50_ms":0.25,"p95_ms":0,)"
            R"("p99_ms":4}]})");
}

TEST(BenchmarksJson, CountsStatusesPerFormatAndTakesMediansOverOkRowsOnly) {
  DashboardSnapshot s;
  s.benchmarks.rows = {
      row("json", "ok", 10, 100, 1024), row("json", "skipped", 999, 999, 999),
      row("json", "ok", 30, 300, 2048), row("json", "failed", 999, 999, 999),
      row("json", "", 999, 999, 999),  // an empty status counts as failed
  };
  // For json, the ok rates 10 and 30 give a median of 20, and end-to-end 100 and 300 give 200.
  // 1024 and 2048 MiB give 1 and 2 GiB, whose median is 1.5. One row is skipped, and "failed" plus
  // the empty status make 2 failed.
  EXPECT_EQ(formats_of(benchmarks_json(s)),
            R"({"format":"json","ok":2,"skipped":1,"failed":2,"median_engine_rps":20,)"
            R"("median_end_to_end_rps":200,"median_engine_gib_sec":1.5})");
}

TEST(BenchmarksJson, StatusMustMatchExactlyAndFormatsComeOutByteWise) {
  DashboardSnapshot s;
  // Stored out of order on purpose: the formats array sorts by itself.
  s.benchmarks.rows = {row("json", "OK", 5), row("CSV", " ok", 5), row("csv", "skipped "),
                       row("csv", "Skipped")};
  // None of "OK", " ok", "skipped " or "Skipped" matches exactly, so every row counts as failed
  // and every median is 0, as for no values. "CSV" sorts before "csv" because 'C' is the smaller
  // byte.
  EXPECT_EQ(formats_of(benchmarks_json(s)),
            R"({"format":"CSV","ok":0,"skipped":0,"failed":1,"median_engine_rps":0,)"
            R"("median_end_to_end_rps":0,"median_engine_gib_sec":0},)"
            R"({"format":"csv","ok":0,"skipped":0,"failed":2,"median_engine_rps":0,)"
            R"("median_end_to_end_rps":0,"median_engine_gib_sec":0},)"
            R"({"format":"json","ok":0,"skipped":0,"failed":1,"median_engine_rps":0,)"
            R"("median_end_to_end_rps":0,"median_engine_gib_sec":0})");
}

TEST(BenchmarksJson, InputRateIsConvertedFromMibToGib) {
  struct Case {
    double mib;
    const char* want;
  } cases[] = {
      {1024, R"("input_gib_per_sec":1,)"},
      {1, R"("input_gib_per_sec":0.0009765625,)"},
      {0, R"("input_gib_per_sec":0,)"},
  };
  for (const auto& c : cases) {
    DashboardSnapshot s;
    s.benchmarks.rows = {row("json", "ok", 1, 1, c.mib)};
    // The expected text ends in a comma, so a longer number that merely begins with the wanted
    // digits does not match.
    EXPECT_NE(benchmarks_json(s).find(c.want), std::string::npos) << c.mib;
  }
}

}  // namespace
