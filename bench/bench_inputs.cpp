#include "bench_inputs.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "bench_steps.h"
#include "dashboard/history.h"
#include "dashboard/options.h"

namespace {

std::string& fixtures_dir_storage() {
  static std::string dir;
  return dir;
}

// Serves one body at "/metrics" on a loopback port until the process ends.
struct MetricsEndpoint {
  explicit MetricsEndpoint(std::string text) : body(std::move(text)) {
    loopback.server.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/plain; version=0.0.4");
    });
    loopback.start("the metrics endpoint");
  }

  const std::string body;
  LoopbackServer loopback;  // stopped before `body` goes
};

struct BenchDashboard {
  explicit BenchDashboard(const char* metrics_fixture)
      : endpoint(read_fixture(metrics_fixture)), server(options_for(endpoint.loopback.port)) {
    server.refresh();
    // A full history, as after three minutes of running: the summary writes
    // every point.
    std::lock_guard<std::mutex> lock(server.snapshot_mutex);
    std::vector<HistoryPoint>& history = server.published.history;
    while (history.size() < kHistoryCapacity) {
      HistoryPoint point;
      point.ts_ms = server.published.last_update_ms -
                    kDefaultPollMs * static_cast<std::int64_t>(history.size());
      point.rps = 152345.5 + static_cast<double>(history.size());
      point.total_ms = 81.25;
      point.evaluation_ms = 48.75;
      point.transpose_ms = 16.25;
      history.insert(history.begin(), point);
    }
  }

  static DashboardOptions options_for(int metrics_port) {
    DashboardOptions options;
    options.decision_log = fixture_path("decisions.ndjson");
    options.dead_letter_log = fixture_path("dead_letter.ndjson");
    options.metrics_url = "http://127.0.0.1:" + std::to_string(metrics_port) + "/metrics";
    options.results_jsonl = fixture_path("results.jsonl");
    options.rules = fixture_path("rules_active.yaml");
    options.candidate_rules = fixture_path("rules_candidate.yaml");
    options.rules_history_dir = fixture_path("history");
    return options;
  }

  MetricsEndpoint endpoint;
  DashboardServer server;
};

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

DashboardServer& dashboard_with(MetricsBody body) {
  // Built once each and never destroyed before exit: benchmarks of both
  // bodies may run in any order.
  static std::map<MetricsBody, std::unique_ptr<BenchDashboard>> built;
  std::unique_ptr<BenchDashboard>& slot = built[body];
  if (!slot) {
    slot = std::make_unique<BenchDashboard>(body == MetricsBody::kNode ? "metrics_node.prom"
                                                                       : "metrics_large.prom");
  }
  return slot->server;
}
