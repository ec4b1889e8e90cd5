/*
 * Checks DashboardServer from construction through `refresh()` and `snapshot()`. Construction
 * reads no input. Each `refresh()` reads every configured input, files one status per input name,
 * stamps `last_update_ms` and may append a rate and latency point to the history. `snapshot()`
 * hands back a copy that later cycles leave unchanged. An input that fails keeps its last good
 * data on show and recovers in the next cycle. `start()` runs refreshes on a polling thread that
 * must stop when the server is destroyed.
 */
#include "dashboard/dashboard_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "support/metrics_endpoint.h"
#include "support/source_status.h"
#include "support/test_files.h"

namespace {

// Name of the counter whose rise between scrapes gives the records-per-second rate.
constexpr const char* kEvaluated = "tallowmere_records_evaluated_total";
// The five input names every refresh files a status under, whether or not each input is
// configured.
constexpr const char* kInputNames[] = {"dead_letter_log", "decision_log", "metrics_url",
                                       "results_jsonl", "ruleset"};

TEST(DashboardServer, PublishesNothingBeforeTheFirstRefresh) {
  // An input is configured, yet construction reads nothing.
  DashboardOptions options;
  options.decision_log = "/nonexistent/decisions.ndjson";
  DashboardServer server{options};
  const DashboardSnapshot snap = server.snapshot();
  // Zero means no refresh has run yet; the cycle tests below expect a positive value after the
  // first one.
  EXPECT_EQ(snap.last_update_ms, 0);
  EXPECT_TRUE(snap.sources.empty());
  EXPECT_TRUE(snap.history.empty());
}

TEST(DashboardServer, EveryCycleFilesFiveIdleStatusesWhenNothingIsConfigured) {
  DashboardServer server{DashboardOptions{}};
  std::int64_t last_update = 0;
  for (int cycle = 0; cycle < 3; ++cycle) {
    server.refresh();
    const DashboardSnapshot snap = server.snapshot();
    ASSERT_EQ(snap.sources.size(), 5u);
    for (const char* name : kInputNames) {
      ASSERT_EQ(snap.sources.count(name), 1u) << name;
      EXPECT_TRUE(is_unconfigured(snap.sources.at(name), name));
    }
    EXPECT_GT(snap.last_update_ms, 0);
    // GE rather than GT, since two cycles may fall within the same millisecond.
    EXPECT_GE(snap.last_update_ms, last_update);
    last_update = snap.last_update_ms;
    EXPECT_TRUE(snap.decisions.rows.empty());
    EXPECT_TRUE(snap.errors.rows.empty());
    EXPECT_TRUE(snap.metrics.samples.empty());
    EXPECT_TRUE(snap.benchmarks.rows.empty());
  }
}

TEST(DashboardServer, AnInputThatFailsForOneCycleShowsItInThatCycleOnly) {
  TempDir dir;
  const std::string decisions = dir.file("decisions.ndjson");
  write_file(decisions, "{\"decision\":\"deny\"}\n");
  write_file(dir.file("errors.ndjson"), "{\"code\":\"E1\"}\n");
  write_file(dir.file("rules.yaml"), "rules:\n  - id: a\n");
  DashboardOptions options;
  options.decision_log = decisions;
  options.dead_letter_log = dir.file("errors.ndjson");
  options.rules = dir.file("rules.yaml");
  DashboardServer server{options};

  server.refresh();
  ASSERT_TRUE(server.snapshot().sources.at("decision_log").active);

  // Gone for one cycle: its status says so, its last good rows stay on show,
  // and the other inputs are read as before.
  ASSERT_EQ(unlink(decisions.c_str()), 0);
  server.refresh();
  DashboardSnapshot snap = server.snapshot();
  const SourceStatus& failed = snap.sources.at("decision_log");
  EXPECT_FALSE(failed.active);
  // The status of a missing file carries this exact text; the rows read before the file vanished
  // stay in `snap.decisions`.
  EXPECT_EQ(failed.last_error, "file not found or not readable");
  ASSERT_EQ(snap.decisions.rows.size(), 1u);
  EXPECT_EQ(snap.decisions.rows[0].decision, "deny");
  EXPECT_TRUE(snap.sources.at("dead_letter_log").active);
  EXPECT_TRUE(snap.sources.at("ruleset").active);
  // The dead-letter log still counts its single "E1" row in the same cycle that the decision log
  // fails.
  EXPECT_EQ(snap.errors.code_counts, (CountMap{{"E1", 1}}));

  // Back in the next cycle.
  write_file(decisions, "{\"decision\":\"allow\"}\n");
  server.refresh();
  snap = server.snapshot();
  EXPECT_TRUE(snap.sources.at("decision_log").active);
  // Recovery clears the earlier error text.
  EXPECT_EQ(snap.sources.at("decision_log").last_error, "");
  ASSERT_EQ(snap.decisions.rows.size(), 1u);
  EXPECT_EQ(snap.decisions.rows[0].decision, "allow");
}

TEST(DashboardServer, ASnapshotIsACopyThatLaterCyclesLeaveAlone) {
  TempDir dir;
  const std::string decisions = dir.file("decisions.ndjson");
  write_file(decisions, "{\"decision\":\"deny\"}\n");
  DashboardOptions options;
  options.decision_log = decisions;
  DashboardServer server{options};
  server.refresh();
  const DashboardSnapshot before = server.snapshot();

  // Two rows replace the one; `before` must still show "deny" afterwards, so the snapshot cannot
  // share state with the server.
  write_file(decisions, "{\"decision\":\"allow\"}\n{\"decision\":\"allow\"}\n");
  server.refresh();
  const DashboardSnapshot after = server.snapshot();
  ASSERT_EQ(before.decisions.rows.size(), 1u);
  EXPECT_EQ(before.decisions.rows[0].decision, "deny");
  EXPECT_EQ(before.decisions.decision_counts, (CountMap{{"deny", 1}}));
  EXPECT_EQ(after.decisions.decision_counts, (CountMap{{"allow", 2}}));
  // GE because both refreshes may fall within the same millisecond.
  EXPECT_GE(after.last_update_ms, before.last_update_ms);
}

// A metrics body of the evaluated counter alone.
std::string evaluated_body(long counter) {
  return std::string(kEvaluated) + " " + std::to_string(counter) + "\n";
}

TEST(DashboardServer, HistoryStaysEmptyWithNoInputConfigured) {
  DashboardServer server{DashboardOptions{}};
  for (int i = 0; i < 3; ++i) server.refresh();
  const DashboardSnapshot snap = server.snapshot();
  EXPECT_TRUE(snap.history.empty());
  EXPECT_EQ(snap.recent_rps, 0.0);
  EXPECT_EQ(snap.sources.size(), 5u);
}

TEST(DashboardServer, MetricsAloneAppendOnePointPerCycleUpTo180) {
  MetricsEndpoint endpoint{200, evaluated_body(1000)};
  DashboardOptions options;
  options.metrics_url = endpoint.url();
  DashboardServer server{options};

  server.refresh();
  EXPECT_EQ(server.snapshot().recent_rps, 0.0);  // first sighting: baseline only
  // Let the clock advance so the next cycle can measure a rate.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  endpoint.answer(200, evaluated_body(3000));
  server.refresh();
  DashboardSnapshot snap = server.snapshot();
  // The baseline cycle also added a point, because metric samples existed even though its rate was
  // 0.
  ASSERT_EQ(snap.history.size(), 2u);
  EXPECT_GT(snap.recent_rps, 0.0);
  EXPECT_EQ(snap.history.back().rps, snap.recent_rps);
  EXPECT_EQ(snap.history.back().ts_ms, snap.last_update_ms);

  // While the endpoint fails, its last good samples still make points.
  endpoint.answer(503, "");
  server.refresh();
  snap = server.snapshot();
  ASSERT_EQ(snap.history.size(), 3u);
  // A failed scrape gives rate 0, yet the retained samples still add a point, so the history grows
  // to three.
  EXPECT_EQ(snap.recent_rps, 0.0);
  EXPECT_EQ(snap.sources.at("metrics_url").last_error, "metrics endpoint returned HTTP 503");

  // Pushes well past the 180-point cap; the oldest points must be dropped and the order of
  // timestamps kept.
  for (int i = 0; i < 200; ++i) server.refresh();
  snap = server.snapshot();
  ASSERT_EQ(snap.history.size(), 180u);
  for (std::size_t i = 1; i < snap.history.size(); ++i) {
    EXPECT_LE(snap.history[i - 1].ts_ms, snap.history[i].ts_ms);
  }
}

// A counter rise after failed scrapes is measured from the last good scrape. For example, if that
// scrape was 40 ms before the new one, the rate is 3000 * 1000 / 40 = 75000 per second.
TEST(DashboardServer, TheFirstRateAfterFailedScrapesIsTheMeanOverThem) {
  MetricsEndpoint endpoint{200, evaluated_body(1000)};
  DashboardOptions options;
  options.metrics_url = endpoint.url();
  DashboardServer server{options};
  server.refresh();  // 1000: the baseline
  const std::int64_t good_ms = server.snapshot().last_update_ms;

  // The failed scrapes hand back the last good counter: no rate, and the
  // baseline stays where the last good scrape left it.
  endpoint.answer(503, "");
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.refresh();
    EXPECT_EQ(server.snapshot().recent_rps, 0.0);
  }
  endpoint.answer(200, evaluated_body(4000));
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  server.refresh();
  const DashboardSnapshot snap = server.snapshot();
  // Exact equality is expected, since the test repeats the division that gives the rate.
  EXPECT_EQ(snap.recent_rps, 3000.0 * 1000.0 / static_cast<double>(snap.last_update_ms - good_ms));
}

TEST(DashboardServer, DestroyingARunningServerEndsItsPollingThread) {
  MetricsEndpoint endpoint{200, evaluated_body(1000)};
  {
    DashboardOptions options;
    options.metrics_url = endpoint.url();
    options.poll_ms = 1;  // a scrape every 50 ms or so
    DashboardServer server{options};
    server.start();
    // Waits up to about two seconds for the polling thread to scrape three times.
    for (int i = 0; i < 200 && endpoint.hits() < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(endpoint.hits(), 3) << "the polling thread never scraped";
  }  // destroyed while its thread runs
  // After the destructor returns, the hit count must stay the same for 200 ms, or the thread
  // outlived its server.
  const int after = endpoint.hits();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(endpoint.hits(), after) << "the polling thread outlived its server";
}

}  // namespace
