// Plain value records that the readers fill and the rest of the program
// passes on: the health of one input, decision rows, metric samples and the
// files of the rules history. Copies are fully independent values.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Ordered map from a non-empty key to the number of rows holding it; keys
// iterate in byte-wise order (std::string compares bytes as unsigned char).
using CountMap = std::map<std::string, std::int64_t>;

// The health of one input in one refresh cycle.
struct SourceStatus {
  // "decision_log", "dead_letter_log", "metrics_url", "results_jsonl" or "ruleset"
  std::string name;
  std::string location;  // configured path or URL; empty when not configured
  bool configured = false;
  bool active = false;
  std::int64_t bytes = 0;            // size read; -1 where a failed size query is reported
  std::int64_t last_success_ms = 0;  // time of this cycle's good read, else 0
  std::string last_error;            // fixed message of this cycle's failure
};

// One decision-log record.
struct DecisionRow {
  std::int64_t ts_ms = 0;
  std::string ruleset_version;
  std::int64_t batch_row = 0;
  bool matched = false;
  std::string decision;
  double score = 0.0;
  std::string risk_band;
  std::string winning_rule_id;
};

// The tail of the decision log with its counts.
struct DecisionState {
  std::vector<DecisionRow> rows;  // file order, oldest first
  CountMap decision_counts;
  CountMap risk_band_counts;
  CountMap winning_rule_counts;
  std::set<std::string> ruleset_versions;
  std::int64_t total_recent = 0;  // always rows.size()
  std::int64_t matched_recent = 0;
  double avg_score_recent = 0.0;
};

// One sample of the Prometheus text exposition.
struct MetricSample {
  std::string name;
  std::map<std::string, std::string> labels;  // empty for an unlabelled sample
  double value = 0.0;
};

// The samples of the last good scrape and the latest failure.
struct MetricsState {
  std::vector<MetricSample> samples;  // body order
  std::string last_error;             // empty after a good scrape
  std::int64_t last_success_ms = 0;   // 0 before the first good scrape
};

// One file of the rules history directory.
struct RulesetVersion {
  std::string path;
  std::int64_t modified_ms = 0;  // 0 when the time query failed
  std::int64_t bytes = 0;        // -1 when the size query failed
  std::int64_t rule_count = 0;
  bool valid = false;
  std::string error;  // empty when valid
};
