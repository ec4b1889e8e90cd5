// The dashboard's state object: the five input sources, the refresh cycle,
// the polling thread and the published snapshot.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "dashboard/benchmark_results.h"
#include "dashboard/dead_letter.h"
#include "dashboard/options.h"
#include "dashboard/ruleset_view.h"
#include "dashboard/snapshot.h"
#include "readers/decision_log.h"
#include "readers/metrics_scrape.h"

class DashboardServer {
 public:
  // Keeps its own copy of the options and builds the sources from it. Reads
  // no input and starts no thread.
  explicit DashboardServer(DashboardOptions options);

  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Runs one refresh on the calling thread, so that a snapshot is published
  // when it returns, then starts the polling thread. Call once.
  void start();

  // Asks the polling thread to end and joins it: returns after its current
  // refresh and sleep. The owner calls it before destroying the server.
  void stop();

  // A copy of the whole published snapshot, taken under the mutex. Any thread.
  DashboardSnapshot snapshot();

  // One refresh cycle: reads all five inputs in order, derives the rate and
  // the history point, and publishes the new snapshot by one move under the
  // mutex. Never throws: a reader step that throws fails its own input, which
  // keeps its last published state; anything else that throws (memory
  // exhausted) makes the cycle publish nothing. Only start() and the polling
  // thread call it; never two at once.
  void refresh();

  DashboardOptions options;
  DecisionLogSource decision_source;
  DeadLetterSource dead_letter_source;
  MetricsSource metrics_source;
  ResultsSource results_source;
  RulesetSource ruleset_source;
  std::mutex snapshot_mutex;
  DashboardSnapshot published;  // guarded by snapshot_mutex
  std::atomic<bool> stop_requested{false};
  std::thread poller;
  double prev_evaluated_total = 0.0;
  std::int64_t prev_ts_ms = 0;

 private:
  // The cycle of refresh(), which may throw.
  void refresh_cycle();
};
