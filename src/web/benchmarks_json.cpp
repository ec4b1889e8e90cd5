/*
 * Builds the "/api/benchmarks" text from one snapshot's benchmark state. Rows are grouped by
 * format in a std::map, so formats come out in key order. Each format carries ok, skipped and
 * failed counts and medians taken over its ok rows only. Every row then follows in its stored
 * order. Throughput in MiB/s is divided by 1024 into GiB/s, both in the medians and in each row.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "web/documents.h"
#include "web/json_text.h"

namespace {

// Counts and "ok" values of one format.
struct FormatStats {
  std::int64_t ok = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;
  // Filled only from rows whose status is exactly "ok"; a format with none gets median 0 for all
  // three.
  std::vector<double> engine_rps_values;
  std::vector<double> end_to_end_rps_values;
  std::vector<double> engine_gib_sec_values;
};

// For example, 2048 MiB/s gives 2.0 GiB/s.
double mib_to_gib(double mib_per_sec) { return mib_per_sec / 1024.0; }

// One row object with a fixed member order; the keys engine_rps and end_to_end_rps carry the
// records-per-second fields, and input_gib_per_sec carries the MiB figure converted.
void append_row(std::string& out, const BenchmarkRow& row) {
  out += '{';
  append_string_member(out, "format", row.format);
  out += ',';
  append_string_member(out, "status", row.status);
  out += ',';
  append_string_member(out, "error", row.error);
  out += ',';
  append_int_member(out, "target_json_bytes", row.target_json_bytes);
  out += ',';
  append_int_member(out, "actual_avg_json_bytes", row.actual_avg_json_bytes);
  out += ',';
  append_int_member(out, "records", row.records);
  out += ',';
  append_int_member(out, "batch_size", row.batch_size);
  out += ',';
  append_int_member(out, "matched_records", row.matched_records);
  out += ',';
  append_int_member(out, "rule_match_count_entries", row.rule_match_count_entries);
  out += ',';
  append_double_member(out, "engine_rps", row.records_per_sec);
  out += ',';
  append_double_member(out, "end_to_end_rps", row.end_to_end_records_per_sec);
  out += ',';
  append_double_member(out, "input_gib_per_sec", mib_to_gib(row.input_mib_per_sec));
  out += ',';
  append_double_member(out, "avg_batch_latency_ms", row.avg_batch_latency_ms);
  out += ',';
  append_double_member(out, "p50_ms", row.p50_batch_latency_ms);
  out += ',';
  append_double_member(out, "p95_ms", row.p95_batch_latency_ms);
  out += ',';
  append_double_member(out, "p99_ms", row.p99_batch_latency_ms);
  out += '}';
}

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  // Plain < is no strict weak order once a NaN is present, and std::sort
  // needs one: NaNs are ordered after every number instead.
  std::sort(values.begin(), values.end(),
            [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
  const std::size_t n = values.size();
  // Odd count: {3,1,2} sorts to {1,2,3}, and n=3 picks values[1], which is 2.
  if (n % 2 == 1) return values[n / 2];
  // Even count: {4,1,3,2} sorts to {1,2,3,4}, giving (2+3)*0.5=2.5.
  return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

std::string benchmarks_json(const DashboardSnapshot& snapshot) {
  const BenchmarkState& state = snapshot.benchmarks;
  std::map<std::string, FormatStats> formats;
  for (const BenchmarkRow& row : state.rows) {
    // operator[] creates a zeroed entry on a format's first row, so every format seen appears in
    // the output.
    FormatStats& stats = formats[row.format];
    if (row.status == "ok") {
      ++stats.ok;
      stats.engine_rps_values.push_back(row.records_per_sec);
      stats.end_to_end_rps_values.push_back(row.end_to_end_records_per_sec);
      stats.engine_gib_sec_values.push_back(mib_to_gib(row.input_mib_per_sec));
    } else if (row.status == "skipped") {
      ++stats.skipped;
    } else {
      ++stats.failed;
    }
  }

  std::string out = "{";
  append_int_member(out, "last_success_ms", state.last_success_ms);
  out += ',';
  append_string_member(out, "last_error", state.last_error);
  out += ",\"formats\":[";
  for (const auto& [format, stats] : formats) {
    // Right after "[" no comma is written, so only the later formats are preceded by one.
    append_separator(out);
    out += '{';
    append_string_member(out, "format", format);
    out += ',';
    append_int_member(out, "ok", stats.ok);
    out += ',';
    append_int_member(out, "skipped", stats.skipped);
    out += ',';
    append_int_member(out, "failed", stats.failed);
    out += ',';
    append_double_member(out, "median_engine_rps", median(stats.engine_rps_values));
    out += ',';
    append_double_member(out, "median_end_to_end_rps", median(stats.end_to_end_rps_values));
    out += ',';
    append_double_member(out, "median_engine_gib_sec", median(stats.engine_gib_sec_values));
    out += '}';
  }
  out += "],\"rows\":[";
  for (const BenchmarkRow& row : state.rows) {
    append_separator(out);
    append_row(out, row);
  }
  out += "]}";
  return out;
}
