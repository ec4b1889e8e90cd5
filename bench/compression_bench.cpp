// Cost of one "/api/decisions" request for a document of about 300 KB, sent
// through send_text with and without "Accept-Encoding: br", and, for
// comparison, through the library's own compression (plain set_content,
// Brotli at quality 11). A real server on a loopback port, a real client on a
// kept-alive connection that does not decode the body. Wall time per request;
// the server's work happens on its own thread.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <string>

#include "bench_steps.h"
#include "support/loopback_server.h"
#include "web/documents.h"
#include "web/limit_param.h"
#include "web/send_text.h"

namespace {

constexpr std::size_t kDocumentBytes = 300 * 1024;

// The most rows the route gives; above the row count, so the whole document.
constexpr auto kMaxRows = static_cast<std::size_t>(kMaxLimit);

// Decision rows of the kind the engine writes, until the document reaches
// kDocumentBytes.
DashboardSnapshot decisions_snapshot() {
  static const char* const decisions[] = {"allow", "deny", "review"};
  static const char* const bands[] = {"low", "medium", "high"};
  DashboardSnapshot snap;
  std::int64_t i = 0;
  while (decisions_json(snap, kMaxRows).size() < kDocumentBytes) {
    for (int k = 0; k < 100; ++k, ++i) {
      DecisionRow row;
      row.ts_ms = 1765800000000 + i * 37;
      row.ruleset_version = "2025.12." + std::to_string(i / 1000);
      row.batch_row = i % 4096;
      row.matched = i % 3 != 0;
      row.decision = decisions[i % 3];
      row.score = static_cast<double>(i * 7919 % 10000) / 100.0;
      row.risk_band = bands[i * 31 % 3];
      row.winning_rule_id = "rule_" + std::to_string(i * 13 % 240);
      snap.decisions.rows.push_back(row);
    }
    snap.decisions.total_recent = static_cast<std::int64_t>(snap.decisions.rows.size());
  }
  return snap;
}

// One server for the whole binary: "/send_text" answers like the program's
// routes, "/set_content" hands the same text to the library as a plain body.
struct BenchServer {
  const DashboardSnapshot snapshot = decisions_snapshot();
  // Declared after `snapshot`, so that it starts after it and stops before it goes.
  LoopbackServer loopback{[this](httplib::Server& s) {
    s.Get("/send_text", [this](const httplib::Request& req, httplib::Response& res) {
      send_text(req, res, decisions_json(snapshot, kMaxRows), "application/json");
    });
    s.Get("/set_content", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(decisions_json(snapshot, kMaxRows), "application/json");
    });
    // Without it a kept-alive client that delays its ACKs stalls every
    // response of less than one segment by tens of milliseconds (Nagle),
    // which would hide the cost measured here.
    s.set_tcp_nodelay(true);
  }};
};

BenchServer& bench_server() {
  static BenchServer instance;
  return instance;
}

void run_requests(benchmark::State& state, const char* path, const char* accept_encoding) {
  BenchServer& srv = bench_server();
  httplib::Client client("127.0.0.1", srv.loopback.port());
  client.set_keep_alive(true);
  client.set_decompress(false);
  const httplib::Headers headers = {{"Accept-Encoding", accept_encoding}};
  std::size_t body_bytes = 0;
  for (auto _ : state) {
    auto res = client.Get(path, headers);
    if (!res || res->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    body_bytes = res->body.size();
    benchmark::DoNotOptimize(res->body.data());
  }
  state.counters["document_bytes"] =
      static_cast<double>(decisions_json(srv.snapshot, kMaxRows).size());
  state.counters["body_bytes"] = static_cast<double>(body_bytes);
}

void BM_DecisionsRequest_Plain(benchmark::State& state) {
  run_requests(state, "/send_text", "gzip, deflate");
}
void BM_DecisionsRequest_Brotli5(benchmark::State& state) {
  run_requests(state, "/send_text", "gzip, deflate, br, zstd");
}
void BM_DecisionsRequest_LibraryBrotli11(benchmark::State& state) {
  run_requests(state, "/set_content", "gzip, deflate, br, zstd");
}

// The compression step alone, without HTTP.
void BM_BrotliCompressDecisions(benchmark::State& state) {
  measure_brotli(state, decisions_json(bench_server().snapshot, kMaxRows));
}

BENCHMARK(BM_DecisionsRequest_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecisionsRequest_Brotli5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecisionsRequest_LibraryBrotli11)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BrotliCompressDecisions)->Unit(benchmark::kMillisecond);

}  // namespace
