// Cost of reading the tail of both logs, beside the cost of a plain read of
// the same byte window into one buffer: the floor that no reader of the
// window can go below. Bytes processed are the window's bytes in every case,
// so the rates compare directly.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "dashboard/dead_letter.h"
#include "dashboard/options.h"
#include "readers/decision_log.h"
#include "readers/log_tail.h"

namespace {

// The bytes of the window that the file actually fills.
std::int64_t window_bytes(const std::string& path, std::uint64_t window) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), window));
}

// Opens the file, sizes it, reads the last `window` bytes into `buffer` with
// read(2), and closes it: the least any tail reader must do.
std::size_t plain_read_window(const std::string& path, std::uint64_t window,
                              std::vector<char>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  std::size_t got = 0;
  if (::fstat(fd, &st) == 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t start = size > window ? size - window : 0;
    const auto want = static_cast<std::size_t>(size - start);
    if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) >= 0) {
      while (got < want) {
        const ssize_t n = ::read(fd, buffer.data() + got, want - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
    }
  }
  ::close(fd);
  return got;
}

void BM_PlainRead(benchmark::State& state, const char* name, std::uint64_t window) {
  const std::string path = fixture_path(name);
  // One buffer for the whole run, touched once, so that page faults of a
  // fresh allocation are not counted: the strictest floor.
  std::vector<char> buffer(window, '\0');
  std::size_t got = 0;
  for (auto _ : state) {
    got = plain_read_window(path, window, buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  if (got == 0) state.SkipWithError("fixture missing or empty");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * got));
}

void BM_ReadTailLines(benchmark::State& state, const char* name, std::uint64_t window) {
  const std::string path = fixture_path(name);
  std::size_t lines = 0;
  for (auto _ : state) {
    TailLines tail = read_tail_lines(path, kDefaultTailLines, window);
    lines = tail.lines.size();
    benchmark::DoNotOptimize(tail);
  }
  if (lines == 0) state.SkipWithError("no lines read");
  state.counters["lines"] = static_cast<double>(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          window_bytes(path, window));
}

// One log source's load on its fixture, rows counted, bytes processed as
// the window the file fills.
template <typename Source>
void run_log_load(benchmark::State& state, const char* fixture, std::uint64_t window) {
  Source source(fixture_path(fixture), kDefaultTailLines);
  std::int64_t rows = 0;
  for (auto _ : state) {
    SourceStatus status;
    auto loaded = source.load(status);
    rows = loaded.total_recent;
    benchmark::DoNotOptimize(loaded);
  }
  if (rows == 0) state.SkipWithError("no rows");
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          window_bytes(source.path, window));
}

void BM_DecisionLogLoad(benchmark::State& state) {
  run_log_load<DecisionLogSource>(state, "decisions.ndjson", kDecisionLogWindowBytes);
}

void BM_DeadLetterLoad(benchmark::State& state) {
  run_log_load<DeadLetterSource>(state, "dead_letter.ndjson", kDeadLetterWindowBytes);
}

BENCHMARK_CAPTURE(BM_PlainRead, decision_window, "decisions.ndjson", kDecisionLogWindowBytes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTailLines, decision_window, "decisions.ndjson", kDecisionLogWindowBytes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecisionLogLoad)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainRead, dead_letter_window, "dead_letter.ndjson", kDeadLetterWindowBytes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTailLines, dead_letter_window, "dead_letter.ndjson",
                  kDeadLetterWindowBytes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeadLetterLoad)->Unit(benchmark::kMillisecond);

}  // namespace
