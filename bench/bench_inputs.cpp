#include "bench_inputs.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "dashboard/history.h"
#include "dashboard/options.h"
#include "support/metrics_endpoint.h"

namespace {

std::string& fixtures_dir_storage() {
  static std::string dir;
  return dir;
}

// A dashboard on every fixture, scraping `metrics_url`.
DashboardOptions options_for(const std::string& metrics_url) {
  DashboardOptions options;
  options.decision_log = fixture_path("decisions.ndjson");
  options.dead_letter_log = fixture_path("dead_letter.ndjson");
  options.metrics_url = metrics_url;
  options.results_jsonl = fixture_path("results.jsonl");
  options.rules = fixture_path("rules_active.yaml");
  options.candidate_rules = fixture_path("rules_candidate.yaml");
  options.rules_history_dir = fixture_path("history");
  return options;
}

// The published snapshot after one refresh, its history filled up to 180
// points one poll period apart, ending with the refresh's own point.
DashboardSnapshot with_full_history(DashboardSnapshot snapshot) {
  std::vector<HistoryPoint>& history = snapshot.history;
  while (history.size() < kHistoryCapacity) {
    HistoryPoint point;
    point.ts_ms =
        snapshot.last_update_ms - kDefaultPollMs * static_cast<std::int64_t>(history.size());
    point.rps = 152345.5 + static_cast<double>(history.size());
    point.total_ms = 81.25;
    point.evaluation_ms = 48.75;
    point.transpose_ms = 16.25;
    history.insert(history.begin(), point);
  }
  return snapshot;
}

struct BenchDashboard {
  explicit BenchDashboard(const char* metrics_fixture)
      : endpoint(200, read_fixture(metrics_fixture)), server(options_for(endpoint.url())) {
    server.refresh();
    snapshot = with_full_history(server.snapshot());
  }

  MetricsEndpoint endpoint;  // serves before the server is built, stops after it goes
  DashboardServer server;
  DashboardSnapshot snapshot;
};

BenchDashboard& bench_dashboard(MetricsBody body) {
  // Built once each and never destroyed before exit: benchmarks of both
  // bodies may run in any order.
  static std::map<MetricsBody, std::unique_ptr<BenchDashboard>> built;
  std::unique_ptr<BenchDashboard>& slot = built[body];
  if (!slot) {
    slot = std::make_unique<BenchDashboard>(body == MetricsBody::kNode ? "metrics_node.prom"
                                                                       : "metrics_large.prom");
  }
  return *slot;
}

}  // namespace

void set_fixtures_dir(std::string dir) { fixtures_dir_storage() = std::move(dir); }

std::string fixture_path(const std::string& name) { return fixtures_dir_storage() + "/" + name; }

std::string read_fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read fixture %s (run bench/fixtures/generate.py)\n",
                 fixture_path(name).c_str());
    std::exit(2);
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

DashboardServer& dashboard_with(MetricsBody body) { return bench_dashboard(body).server; }

const DashboardSnapshot& snapshot_with(MetricsBody body) { return bench_dashboard(body).snapshot; }
