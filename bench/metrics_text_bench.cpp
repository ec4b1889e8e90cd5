// Rate of the metrics body parser on the two fixture bodies: a node
// exporter's (about 600 samples) and a large one (50,000 labelled samples).
// bench/run times the prometheus_client parser on the same files beside it.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_inputs.h"
#include "readers/metrics_text.h"

namespace {

void BM_ParseMetricsText(benchmark::State& state, const char* name) {
  const std::string body = read_fixture(name);
  std::size_t samples = 0;
  for (auto _ : state) {
    auto parsed = parse_metrics_text(body);
    samples = parsed.size();
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["samples"] = static_cast<double>(samples);
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK_CAPTURE(BM_ParseMetricsText, node, "metrics_node.prom")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ParseMetricsText, large, "metrics_large.prom")
    ->Unit(benchmark::kMillisecond);

}  // namespace
