// The engine's metric names that the dashboard reads, and the unit of its
// latency histograms.
#pragma once

#include <string_view>
#include <vector>

#include "readers/metrics_text.h"
#include "readers/records.h"

// Counters, read from their first unlabelled sample.
inline constexpr const char* kRecordsEvaluatedTotal = "tallowmere_records_evaluated_total";
inline constexpr const char* kBatchesEvaluatedTotal = "tallowmere_batches_evaluated_total";
inline constexpr const char* kRecordsSkippedTotal = "tallowmere_records_skipped_total";
inline constexpr const char* kRecordsMatchedTotal = "tallowmere_records_matched_total";

// Per-rule samples, told apart by their "rule_id" label.
inline constexpr const char* kRuleFiredTotal = "tallowmere_rule_fired_total";
inline constexpr const char* kRuleFireRate = "tallowmere_rule_fire_rate";

// Latency histograms of one batch, in microseconds.
inline constexpr const char* kBatchTotalLatency = "tallowmere_batch_total_latency_us";
inline constexpr const char* kBatchEvaluationLatency = "tallowmere_batch_evaluation_latency_us";
inline constexpr const char* kBatchTransposeLatency = "tallowmere_batch_transpose_latency_us";

// The histogram_mean of one of the latency histograms above, in
// milliseconds. Pure; any thread.
inline double latency_mean_ms(const std::vector<MetricSample>& samples,
                              std::string_view histogram) {
  return histogram_mean(samples, histogram) / 1000.0;
}
