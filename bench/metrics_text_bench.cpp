// Rate of the metrics body parser on the two fixture bodies: a node
// exporter's (about 600 samples) and a large one (50,000 labelled samples).
// bench/run times the prometheus_client parser on the same files beside it.
// BM_ParseMetricsText frees each result inside the timed loop, as the scrape
// frees the samples it replaces; BM_ParseMetricsTextOnly frees it outside.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "bench_inputs.h"
#include "readers/metrics_text.h"

namespace {

void report(benchmark::State& state, const std::string& body, std::size_t samples) {
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ParseMetricsText(benchmark::State& state, const char* name) {
  const std::string body = read_fixture(name);
  std::size_t samples = 0;
  for (auto _ : state) {
    auto parsed = parse_metrics_text(body);
    samples = parsed.size();
    benchmark::DoNotOptimize(parsed);
  }
  report(state, body, samples);
}

void BM_ParseMetricsTextOnly(benchmark::State& state, const char* name) {
  const std::string body = read_fixture(name);
  std::size_t samples = 0;
  for (auto _ : state) {
    auto parsed = parse_metrics_text(body);
    samples = parsed.size();
    benchmark::DoNotOptimize(parsed);
    state.PauseTiming();
    std::vector<MetricSample>().swap(parsed);
    state.ResumeTiming();
  }
  report(state, body, samples);
}

BENCHMARK_CAPTURE(BM_ParseMetricsText, node, "metrics_node.prom")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseMetricsText, large, "metrics_large.prom")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseMetricsTextOnly, node, "metrics_node.prom")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseMetricsTextOnly, large, "metrics_large.prom")
    ->Unit(benchmark::kMillisecond);

}  // namespace
