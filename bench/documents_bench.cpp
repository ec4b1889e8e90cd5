// Cost of one request of each of the eight documents with the largest
// inputs, split into its parts: the copy of the whole published snapshot
// (the same for every document), the text of the document built from that
// copy, and its Brotli compression for a client that accepts "br". Measured
// for the node exporter's metrics body and for the large one, since the
// samples travel in every copy. Also the whole refresh cycle and its steps.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>

#include "bench_inputs.h"
#include "bench_steps.h"
#include "web/documents.h"

namespace {

// The console's own requests: the limits it asks for.
constexpr std::size_t kDecisionsLimit = 800;
constexpr std::size_t kRulesLimit = 200;
constexpr std::size_t kErrorsLimit = 300;

using Builder = std::function<std::string(const DashboardSnapshot&)>;

struct Document {
  const char* name;
  Builder build;
};

const Document kDocuments[] = {
    {"health", [](const DashboardSnapshot& s) { return health_json(s); }},
    {"summary", [](const DashboardSnapshot& s) { return summary_json(s); }},
    {"metrics", [](const DashboardSnapshot& s) { return metrics_json(s); }},
    {"decisions", [](const DashboardSnapshot& s) { return decisions_json(s, kDecisionsLimit); }},
    {"rules", [](const DashboardSnapshot& s) { return rules_json(s, kRulesLimit); }},
    {"errors", [](const DashboardSnapshot& s) { return errors_json(s, kErrorsLimit); }},
    {"benchmarks", [](const DashboardSnapshot& s) { return benchmarks_json(s); }},
    {"ruleset", [](const DashboardSnapshot& s) { return ruleset_json(s); }},
};

const char* body_name(MetricsBody body) { return body == MetricsBody::kNode ? "node" : "large"; }

// What a request does: the server's own published snapshot, copied under its
// lock. Its history holds only the points of the refreshes run so far; the
// 180 of a running dashboard would add at most 7 KB to the copy.
void BM_SnapshotCopy(benchmark::State& state, MetricsBody body) {
  DashboardServer& server = dashboard_with(body);
  for (auto _ : state) {
    DashboardSnapshot copy = server.snapshot();
    benchmark::DoNotOptimize(copy);
  }
}

void BM_DocumentText(benchmark::State& state, MetricsBody body, const Document* doc) {
  const DashboardSnapshot& snapshot = snapshot_with(body);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = doc->build(snapshot);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
}

void BM_DocumentBrotli(benchmark::State& state, MetricsBody body, const Document* doc) {
  measure_brotli(state, doc->build(snapshot_with(body)));
}

void BM_Refresh(benchmark::State& state, MetricsBody body) {
  DashboardServer& server = dashboard_with(body);
  for (auto _ : state) server.refresh();
}

template <typename Source, typename Step>
void run_source_step(benchmark::State& state, Source& source, Step step) {
  for (auto _ : state) {
    SourceStatus status;
    auto result = (source.*step)(status);
    benchmark::DoNotOptimize(result);
  }
}

void BM_MetricsScrape(benchmark::State& state, MetricsBody body) {
  MetricsSource source(dashboard_with(body).options().metrics_url);
  run_source_step(state, source, &MetricsSource::scrape);
}

void BM_RulesetLoad(benchmark::State& state) {
  const DashboardOptions& options = dashboard_with(MetricsBody::kNode).options();
  RulesetSource source(options.rules, options.candidate_rules, options.rules_history_dir);
  run_source_step(state, source, &RulesetSource::load);
}

// An unchanged results file: the step only sizes it and copies its rows.
void BM_ResultsLoad(benchmark::State& state) {
  ResultsSource source(dashboard_with(MetricsBody::kNode).options().results_jsonl);
  run_source_step(state, source, &ResultsSource::load);
}

// The parse of the whole results file, as after every change of the file.
void BM_ResultsParse(benchmark::State& state) {
  const std::string path = dashboard_with(MetricsBody::kNode).options().results_jsonl;
  for (auto _ : state) {
    ResultsSource source(path);
    SourceStatus status;
    BenchmarkState result = source.load(status);
    benchmark::DoNotOptimize(result);
  }
}

void register_all() {
  for (MetricsBody body : {MetricsBody::kNode, MetricsBody::kLarge}) {
    const std::string suffix = std::string("/") + body_name(body);
    benchmark::RegisterBenchmark(("BM_SnapshotCopy" + suffix).c_str(), BM_SnapshotCopy, body)
        ->Unit(benchmark::kMillisecond);
    for (const Document& doc : kDocuments) {
      benchmark::RegisterBenchmark(("BM_DocumentText" + suffix + "/" + doc.name).c_str(),
                                   BM_DocumentText, body, &doc)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_DocumentBrotli" + suffix + "/" + doc.name).c_str(),
                                   BM_DocumentBrotli, body, &doc)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("BM_MetricsScrape" + suffix).c_str(), BM_MetricsScrape, body)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Refresh" + suffix).c_str(), BM_Refresh, body)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_RulesetLoad", BM_RulesetLoad)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ResultsLoad", BM_ResultsLoad)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_ResultsParse", BM_ResultsParse)->Unit(benchmark::kMillisecond);
}

// Registered before main runs, like the BENCHMARK macros.
const bool registered = (register_all(), true);

}  // namespace
