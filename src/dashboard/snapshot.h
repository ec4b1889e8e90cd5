// What the JSON documents are built from: one refresh cycle's view of every
// input, published whole and copied whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dashboard/benchmark_results.h"
#include "dashboard/dead_letter.h"
#include "dashboard/history.h"
#include "dashboard/ruleset_view.h"
#include "readers/records.h"

struct DashboardSnapshot {
  std::int64_t last_update_ms = 0;              // start of the refresh; 0 before the first
  std::map<std::string, SourceStatus> sources;  // all five inputs after any refresh
  DecisionState decisions;
  ErrorState errors;
  MetricsState metrics;
  BenchmarkState benchmarks;
  RulesetState ruleset;
  std::vector<HistoryPoint> history;  // at most 180, oldest first
  double recent_rps = 0.0;
};
