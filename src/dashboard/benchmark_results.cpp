#include "dashboard/benchmark_results.h"

#include <utility>

ResultsSource::ResultsSource(std::string path_) : path(std::move(path_)) {}

BenchmarkState ResultsSource::load(SourceStatus& status) {
  status.name = "results_jsonl";
  status.location = path;
  status.configured = !path.empty();
  status.active = false;
  return cache;
}
