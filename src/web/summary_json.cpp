/*
 * Builds the summary document from one snapshot. It carries the engine's record and batch counters
 * from the metrics samples, with the decision log standing in when no evaluated count is reported.
 * From these it derives a match rate. It also carries the mean batch latencies of three stages,
 * the last ruleset version the log lists, the decision and risk band counts, and the history
 * points. The metric helpers read the samples, and the decision state supplies the log-based
 * figures.
 */
#include "readers/engine_metrics.h"
#include "readers/metrics_text.h"
#include "web/documents.h"
#include "web/json_text.h"

std::string summary_json(const DashboardSnapshot& snapshot) {
  const std::vector<MetricSample>& samples = snapshot.metrics.samples;
  const DecisionState& decisions = snapshot.decisions;

  double evaluated = first_unlabelled_value(samples, kRecordsEvaluatedTotal);
  const double batches = first_unlabelled_value(samples, kBatchesEvaluatedTotal);
  const double skipped = first_unlabelled_value(samples, kRecordsSkippedTotal);
  double matched = first_unlabelled_value(samples, kRecordsMatchedTotal);
  // Without an evaluated count from the engine the decision log stands in;
  // a NaN count is not 0 and keeps its place.
  if (evaluated == 0.0 && decisions.total_recent > 0) {
    // Both counts are replaced together, so the match rate compares like with like. Example: the
    // engine reports 0 evaluated, while the log holds 40 rows with 10 matched. Evaluated becomes
    // 40, matched becomes 10, and the rate is 0.25.
    evaluated = static_cast<double>(decisions.total_recent);
    matched = static_cast<double>(decisions.matched_recent);
  }
  // Zero evaluated gives 0 rather than a division by zero. A NaN count fails the comparison and
  // also gives 0.
  const double match_rate = evaluated > 0.0 ? matched / evaluated : 0.0;

  const double total_ms = latency_mean_ms(samples, kBatchTotalLatency);
  const double evaluation_ms = latency_mean_ms(samples, kBatchEvaluationLatency);
  const double transpose_ms = latency_mean_ms(samples, kBatchTransposeLatency);

  // rbegin takes the last entry in the container's own order; with no versions the member is an
  // empty string.
  const std::string active_version =
      decisions.ruleset_versions.empty() ? std::string() : *decisions.ruleset_versions.rbegin();

  std::string out = "{";
  append_string_member(out, "version", kDashboardVersion);
  out += ',';
  // last_update_ms is when the snapshot was published, not when any input file changed.
  append_int_member(out, "last_update_ms", snapshot.last_update_ms);
  out += ',';
  append_string_member(out, "active_ruleset_version", active_version);
  out += ",\"overview\":{";
  append_double_member(out, "records_evaluated", evaluated);
  out += ',';
  append_double_member(out, "batches_evaluated", batches);
  out += ',';
  append_double_member(out, "records_matched", matched);
  out += ',';
  append_double_member(out, "records_skipped", skipped);
  out += ',';
  append_double_member(out, "match_rate", match_rate);
  out += ',';
  // recent_rps comes from the snapshot as it stands, not from the counters read above.
  append_double_member(out, "recent_records_per_sec", snapshot.recent_rps);
  out += ',';
  // recent_log_records always reports the log's own count, even when the engine's counters filled
  // records_evaluated.
  append_int_member(out, "recent_log_records", decisions.total_recent);
  out += ',';
  append_double_member(out, "avg_score_recent", decisions.avg_score_recent);
  out += "},\"timing_ms\":{";
  append_double_member(out, "total", total_ms);
  out += ',';
  append_double_member(out, "evaluation", evaluation_ms);
  out += ',';
  append_double_member(out, "transpose", transpose_ms);
  out += "},\"decision_counts\":";
  append_counts_json(out, decisions.decision_counts);
  out += ",\"risk_band_counts\":";
  append_counts_json(out, decisions.risk_band_counts);
  out += ",\"history\":[";
  // One point per entry of snapshot.history, in stored order and with no limit.
  for (const HistoryPoint& point : snapshot.history) {
    append_separator(out);
    out += '{';
    append_int_member(out, "ts_ms", point.ts_ms);
    out += ',';
    append_double_member(out, "rps", point.rps);
    out += ',';
    append_double_member(out, "total_ms", point.total_ms);
    out += ',';
    append_double_member(out, "evaluation_ms", point.evaluation_ms);
    out += ',';
    append_double_member(out, "transpose_ms", point.transpose_ms);
    out += '}';
  }
  out += "]}";
  return out;
}
