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
  std::vector<double> engine_rps_values;
  std::vector<double> end_to_end_rps_values;
  std::vector<double> engine_gib_sec_values;
};

double mib_to_gib(double mib_per_sec) { return mib_per_sec / 1024.0; }

void append_row(std::string& out, const BenchmarkRow& row) {
  out += '{';
  out += json_string_member("format", row.format);
  out += ',';
  out += json_string_member("status", row.status);
  out += ',';
  out += json_string_member("error", row.error);
  out += ',';
  out += json_int_member("target_json_bytes", row.target_json_bytes);
  out += ',';
  out += json_int_member("actual_avg_json_bytes", row.actual_avg_json_bytes);
  out += ',';
  out += json_int_member("records", row.records);
  out += ',';
  out += json_int_member("batch_size", row.batch_size);
  out += ',';
  out += json_int_member("matched_records", row.matched_records);
  out += ',';
  out += json_int_member("rule_match_count_entries", row.rule_match_count_entries);
  out += ',';
  out += json_double_member("engine_rps", row.records_per_sec);
  out += ',';
  out += json_double_member("end_to_end_rps", row.end_to_end_records_per_sec);
  out += ',';
  out += json_double_member("input_gib_per_sec", mib_to_gib(row.input_mib_per_sec));
  out += ',';
  out += json_double_member("avg_batch_latency_ms", row.avg_batch_latency_ms);
  out += ',';
  out += json_double_member("p50_ms", row.p50_batch_latency_ms);
  out += ',';
  out += json_double_member("p95_ms", row.p95_batch_latency_ms);
  out += ',';
  out += json_double_member("p99_ms", row.p99_batch_latency_ms);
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
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

std::string benchmarks_json(const DashboardSnapshot& snapshot) {
  const BenchmarkState& state = snapshot.benchmarks;
  std::map<std::string, FormatStats> formats;
  for (const BenchmarkRow& row : state.rows) {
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
  out += json_int_member("last_success_ms", state.last_success_ms);
  out += ',';
  out += json_string_member("last_error", state.last_error);
  out += ",\"formats\":[";
  bool first = true;
  for (const auto& [format, stats] : formats) {
    if (!first) out += ',';
    first = false;
    out += '{';
    out += json_string_member("format", format);
    out += ',';
    out += json_int_member("ok", stats.ok);
    out += ',';
    out += json_int_member("skipped", stats.skipped);
    out += ',';
    out += json_int_member("failed", stats.failed);
    out += ',';
    out += json_double_member("median_engine_rps", median(stats.engine_rps_values));
    out += ',';
    out += json_double_member("median_end_to_end_rps", median(stats.end_to_end_rps_values));
    out += ',';
    out += json_double_member("median_engine_gib_sec", median(stats.engine_gib_sec_values));
    out += '}';
  }
  out += "],\"rows\":[";
  first = true;
  for (const BenchmarkRow& row : state.rows) {
    if (!first) out += ',';
    first = false;
    append_row(out, row);
  }
  out += "]}";
  return out;
}
