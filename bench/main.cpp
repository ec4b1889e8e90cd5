// Entry point of dashboard_bench: Google Benchmark's own flags, plus
// --fixtures=DIR, the folder written by bench/fixtures/generate.py (default:
// the environment variable TALLOWMERE_BENCH_FIXTURES).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"

int main(int argc, char** argv) {
  std::vector<char*> rest;
  const char* env = std::getenv("TALLOWMERE_BENCH_FIXTURES");
  std::string dir = env != nullptr ? env : "";
  constexpr const char* kFlag = "--fixtures=";
  // argv[0] lands in `rest` as well, so the benchmark library still sees the program name first. A
  // later --fixtures= replaces an earlier one and the environment value.
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
      dir = argv[i] + std::strlen(kFlag);
    } else {
      rest.push_back(argv[i]);
    }
  }
  // A bare "--fixtures=" also ends here, with exit status 2.
  if (dir.empty()) {
    std::fprintf(stderr,
                 "usage: dashboard_bench --fixtures=DIR [benchmark flags]\n"
                 "DIR is written by bench/fixtures/generate.py --out DIR\n");
    return 2;
  }
  set_fixtures_dir(dir);

  int rest_count = static_cast<int>(rest.size());
  // The library reads the array as a null-terminated argv, while rest_count leaves the null out.
  rest.push_back(nullptr);
  benchmark::Initialize(&rest_count, rest.data());
  // Any flag that Initialize did not consume is reported, and the run stops with status 2.
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
