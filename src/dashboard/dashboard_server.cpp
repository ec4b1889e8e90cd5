#include "dashboard/dashboard_server.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "dashboard/rate_history.h"
#include "dashboard/step_guard.h"
#include "readers/clock.h"

DashboardServer::DashboardServer(DashboardOptions options)
    : options_(std::move(options)),
      decision_source(options_.decision_log, options_.tail_lines),
      dead_letter_source(options_.dead_letter_log, options_.tail_lines),
      metrics_source(options_.metrics_url),
      results_source(options_.results_jsonl),
      ruleset_source(options_.rules, options_.candidate_rules, options_.rules_history_dir) {}

DashboardServer::~DashboardServer() { stop(); }

void DashboardServer::start() {
  stop_requested.store(false);
  refresh();
  poller = std::thread([this] {
    while (!stop_requested.load()) {
      const auto t0 = std::chrono::steady_clock::now();
      refresh();
      const auto t1 = std::chrono::steady_clock::now();
      const auto took = static_cast<std::int32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count());
      // No wake-up exists: a stop is noticed only after this sleep. sleep_for
      // resumes after a signal interrupts it.
      const std::int32_t pause = std::max<std::int32_t>(50, options_.poll_ms - took);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
  });
}

void DashboardServer::stop() {
  stop_requested.store(true);
  if (poller.joinable()) poller.join();
}

DashboardSnapshot DashboardServer::snapshot() {
  std::lock_guard<std::mutex> lock(snapshot_mutex);
  return published;
}

namespace {

// Runs one reader step with a fresh status and files both results; a step
// that throws fails its own input and leaves it its last published state.
// Returns whether the step read its input in this cycle (the status's
// `active`).
template <typename Source, typename State>
bool run_step(Source& source, State (Source::*step)(SourceStatus&), const char* name,
              const State& published, State& into, DashboardSnapshot& next) {
  SourceStatus status;
  into = run_guarded_step(source, step, name, status, published);
  next.sources[status.name] = status;
  return status.active;
}

}  // namespace

void DashboardServer::refresh() {
  try {
    refresh_cycle();
  } catch (...) {
    // Past the guarded reader steps only the bookkeeping can throw (memory
    // exhausted): this cycle publishes nothing and the next one tries again.
  }
}

void DashboardServer::refresh_cycle() {
  DashboardSnapshot next;
  const std::int64_t now_ms = unix_now_ms();
  next.last_update_ms = now_ms;

  // Only this thread writes `published`, so the steps may read it unlocked.
  run_step(decision_source, &DecisionLogSource::load, kDecisionLogInputName, published.decisions,
           next.decisions, next);
  run_step(dead_letter_source, &DeadLetterSource::load, kDeadLetterInputName, published.errors,
           next.errors, next);
  const bool scraped = run_step(metrics_source, &MetricsSource::scrape, kMetricsInputName,
                                published.metrics, next.metrics, next);
  run_step(results_source, &ResultsSource::load, kResultsInputName, published.benchmarks,
           next.benchmarks, next);
  run_step(ruleset_source, &RulesetSource::load, kRulesetInputName, published.ruleset, next.ruleset,
           next);

  const RateStep rate = records_per_second(next.metrics.samples, scraped, now_ms, rate_baseline);
  rate_baseline = rate.baseline;
  next.recent_rps = rate.rps;
  const HistoryPoint point = history_point(next.metrics.samples, now_ms, next.recent_rps);
  const bool append_point = history_point_wanted(point, next);

  // The history lives only in the published snapshot: it is taken out and
  // put back under the same lock, so no point is lost or doubled.
  std::lock_guard<std::mutex> lock(snapshot_mutex);
  next.history = append_point ? append_history_point(published.history, point) : published.history;
  // Swapped in rather than moved over the old one, whose release takes
  // milliseconds with large inputs: `next` now holds the replaced snapshot
  // and frees it after the lock (declared later, so let go first) is
  // released, so no request waits for that.
  std::swap(published, next);
}
