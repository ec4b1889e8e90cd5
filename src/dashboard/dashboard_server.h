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
#include "dashboard/rate_history.h"
#include "dashboard/ruleset_view.h"
#include "dashboard/snapshot.h"
#include "readers/decision_log.h"
#include "readers/metrics_scrape.h"

// Threads: the owner (main) constructs it, calls start() once and stop()
// once; start() runs the first refresh on the owner's thread, and from then
// on only the polling thread refreshes. snapshot() and options() may be
// called from any thread at any time, the HTTP workers included. A server
// that is never started may be refreshed by its owner's thread alone.
class DashboardServer {
 public:
  // Keeps its own copy of the options and builds the sources from it. Reads
  // no input and starts no thread.
  explicit DashboardServer(DashboardOptions options);

  // Stops the polling thread as stop() does when it still runs, so that a
  // server destroyed while running ends its thread (waiting for its current
  // refresh and sleep) instead of ending the process. Owner's thread.
  ~DashboardServer();

  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Runs one refresh on the calling thread, so that a snapshot is published
  // when it returns, then starts the polling thread. Owner's thread, once.
  void start();

  // Asks the polling thread to end and joins it: returns after its current
  // refresh and sleep. Does nothing more when no thread runs. Owner's thread.
  void stop();

  // A copy of the whole published snapshot, taken under snapshot_mutex. Any
  // thread.
  DashboardSnapshot snapshot();

  // One refresh cycle: reads all five inputs in order, derives the rate and
  // the history point, and publishes the new snapshot by one move under
  // snapshot_mutex. Never throws: a reader step that throws fails its own
  // input, which keeps its last published state; anything else that throws
  // (memory exhausted) makes the cycle publish nothing. Called by start() on
  // the owner's thread before the polling thread exists, then only by the
  // polling thread: never two at once, since it writes the sources and the
  // baseline unlocked.
  void refresh();

  // The options the server was built with; they never change. Any thread.
  const DashboardOptions& options() const { return options_; }

 private:
  // The cycle of refresh(), which may throw.
  void refresh_cycle();

  const DashboardOptions options_;

  // Written only by refresh(), without a lock, like the rate baseline below.
  DecisionLogSource decision_source;
  DeadLetterSource dead_letter_source;
  MetricsSource metrics_source;
  ResultsSource results_source;
  RulesetSource ruleset_source;

  // Guards `published` and nothing else: refresh() replaces it under the
  // lock (and, as its only writer, may read it without), snapshot() copies
  // it under the lock.
  std::mutex snapshot_mutex;
  DashboardSnapshot published;

  std::atomic<bool> stop_requested{false};  // set by stop(), read by the polling thread
  std::thread poller;                       // the polling thread, joined by stop()
  RateBaseline rate_baseline;               // the counter and its time the rate measures from
};
