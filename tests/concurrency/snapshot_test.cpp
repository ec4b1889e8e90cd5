// Snapshot copies taken on many threads while the refresh publishes: each
// copy must come whole from one cycle. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/dashboard_server.h"
#include "support/test_files.h"

namespace {

// Both logs carry the cycle number k in every line, and k lines each, so a
// copy mixing two cycles shows two different numbers or counts.
void write_cycle(const TempDir& dir, int k) {
  std::string decisions;
  std::string errors;
  // k % 7 + 1 gives between 1 and 7 lines, so neighbouring cycles differ in count. For example,
  // cycle 6 writes 7 lines and cycle 7 writes 1.
  for (int i = 0; i < k % 7 + 1; ++i) {
    decisions += "{\"ts_ms\":" + std::to_string(k) + ",\"decision\":\"allow\"}\n";
    errors += "{\"ts_ms\":" + std::to_string(k) + ",\"code\":\"E1\"}\n";
  }
  write_file(dir.file("decisions.ndjson.tmp"), decisions);
  write_file(dir.file("errors.ndjson.tmp"), errors);
  // A rename replaces the old log in one step. refresh is called only after both renames, from the
  // same thread, so no refresh sees one log new and the other old.
  std::rename(dir.file("decisions.ndjson.tmp").c_str(), dir.file("decisions.ndjson").c_str());
  std::rename(dir.file("errors.ndjson.tmp").c_str(), dir.file("errors.ndjson").c_str());
}

TEST(SnapshotConcurrency, CopiesNeverMixTwoCycles) {
  TempDir dir;
  write_cycle(dir, 1);
  DashboardOptions options;
  options.decision_log = dir.file("decisions.ndjson");
  options.dead_letter_log = dir.file("errors.ndjson");
  DashboardServer server(options);
  // The first refresh runs before any reader starts, so every copy holds rows of cycle 1 or later.
  server.refresh();

  std::atomic<bool> done{false};
  std::atomic<long> copies{0};
  std::vector<std::string> failures(6);
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      std::int64_t last_k = 0;
      std::int64_t last_update = 0;
      while (!done.load()) {
        const DashboardSnapshot snap = server.snapshot();
        ++copies;
        // Every published snapshot lists five sources, whether or not they are configured.
        if (snap.sources.size() != 5) failures[t] = "sources missing";
        const auto& d = snap.decisions.rows;
        const auto& e = snap.errors.rows;
        if (d.empty() || e.empty()) {
          failures[t] = "rows missing";
          // continue skips the cycle checks, which read front() and back() of both row vectors.
          continue;
        }
        const std::int64_t k = d.front().ts_ms;
        // A whole cycle k has k % 7 + 1 rows in each log, all stamped k, with totals and counts
        // equal to the row counts. A copy mixing two cycles breaks at least one of these.
        const bool same_cycle =
            d.back().ts_ms == k && e.front().ts_ms == k && e.back().ts_ms == k &&
            static_cast<int>(d.size()) == k % 7 + 1 && d.size() == e.size() &&
            snap.decisions.total_recent == static_cast<std::int64_t>(d.size()) &&
            snap.errors.code_counts.at("E1") == static_cast<std::int64_t>(e.size());
        if (!same_cycle) failures[t] = "mixed snapshot at cycle " + std::to_string(k);
        // Cycles only move forward. A copy older than the one this thread saw before means
        // publication went backwards.
        if (k < last_k || snap.last_update_ms < last_update) failures[t] = "went back in time";
        last_k = k;
        last_update = snap.last_update_ms;
      }
    });
  }
  // The main thread alone writes and refreshes, while the six readers copy during each refresh.
  for (int k = 2; k <= 300; ++k) {
    write_cycle(dir, k);
    server.refresh();
  }
  done = true;
  for (auto& r : readers) r.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
  EXPECT_GT(copies.load(), 0);
  // After the last refresh every copy must hold cycle 300.
  EXPECT_EQ(server.snapshot().decisions.rows.front().ts_ms, 300);
}

TEST(SnapshotConcurrency, PollingThreadPublishesUntilStopped) {
  DashboardOptions options;
  options.poll_ms = 1;  // the loop still pauses at least 50 ms between cycles
  DashboardServer server(options);
  server.start();
  // The test expects a published snapshot by the time start returns, which is why last_update_ms
  // is already above 0.
  const std::int64_t first = server.snapshot().last_update_ms;
  EXPECT_GT(first, 0);
  std::int64_t seen = first;
  // Waits up to 100 × 20 ms, about two seconds, for a later publication.
  for (int i = 0; i < 100 && seen == first; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen = server.snapshot().last_update_ms;
  }
  EXPECT_GT(seen, first) << "the polling thread never published";
  server.stop();
  // Taken right after stop returns. The wait of 150 ms is three times the loop's minimum pause, so
  // any publication left running would show.
  const std::int64_t after_stop = server.snapshot().last_update_ms;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(server.snapshot().last_update_ms, after_stop) << "published after stop returned";
  EXPECT_TRUE(server.snapshot().history.empty()) << "no input configured: no history point";
}

}  // namespace
