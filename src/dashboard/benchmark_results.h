// The benchmark results input: the JSONL rows of the load_sweep tool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "readers/input_constants.h"
#include "readers/records.h"

// Input name of the benchmark results in the snapshot's sources.
inline constexpr const char* kResultsInputName = "results_jsonl";

// The most bytes of the results file that are read.
inline constexpr std::uint64_t kResultsFileCapBytes = kInputTextCapBytes;

// Message of a results file larger than kResultsFileCapBytes; one that is no
// readable regular file gets kFileUnreadableMessage.
inline constexpr const char* kResultsFileTooLarge = "results JSONL too large";

// Message of a results file that does not open, or whose read fails.
inline constexpr const char* kResultsFileUnopened = "failed to open results JSONL";

// One load_sweep result row.
struct BenchmarkRow {
  std::string format;  // never empty in a stored row
  std::string status;
  std::string error;
  std::int64_t target_json_bytes = 0;
  std::int64_t actual_avg_json_bytes = 0;
  std::int64_t records = 0;
  std::int64_t batch_size = 0;
  std::int64_t matched_records = 0;
  std::int64_t rule_match_count_entries = 0;
  double records_per_sec = 0.0;
  double end_to_end_records_per_sec = 0.0;
  double input_mib_per_sec = 0.0;
  double avg_batch_latency_ms = 0.0;
  double p50_batch_latency_ms = 0.0;
  double p95_batch_latency_ms = 0.0;
  double p99_batch_latency_ms = 0.0;
};

// The de-duplicated, sorted benchmark rows of the last parse.
struct BenchmarkState {
  std::vector<BenchmarkRow> rows;
  std::string last_error;
  std::int64_t last_success_ms = 0;
};

// The row of one results line, its sixteen keys found by key search: strings
// missing or not quoted are empty, numbers missing or quoted are 0, the six
// counts truncated toward zero (no 64-bit equivalent gives the least value),
// the rates and latencies as read, NaN and infinities included. Pure.
BenchmarkRow parse_benchmark_line(std::string_view line);

// The rows of every line of `text`, cut at "\n" as getline cuts them (a "\r"
// stays in its line): blank lines and lines without a format dropped, one
// row per (format, target_json_bytes, records, batch_size) with the last such
// line winning whole, sorted ascending by those four (format byte-wise, the
// numbers as signed values). Pure.
std::vector<BenchmarkRow> parse_benchmark_text(std::string_view text);

// The results source: fixed path, the size and raw write time of the file at
// the last parse, and the rows of that parse. Only the refresh thread touches it.
class ResultsSource {
 public:
  explicit ResultsSource(std::string path);

  // Fills `status` for "results_jsonl" and returns a copy of the cache after
  // the step. Parses the whole file only when its size or raw write time
  // changed or the cache holds no row; an unchanged file reuses the cache and
  // reports the time of its parse. A file that is missing, does not open,
  // is no regular file when opened (opened without blocking), cannot be read
  // to its end or holds more than kResultsFileCapBytes leaves the cache as it
  // was (the last good rows) and is tried again next cycle; 0 bytes are
  // reported when it is no regular file. Holds at most the cap plus 64 KiB of
  // the file's text. Refresh thread only; prints nothing.
  BenchmarkState load(SourceStatus& status);

  std::string path;
  std::uint64_t cached_size = 0;
  std::int64_t cached_mtime = 0;
  BenchmarkState cache;
};
