/*
 * Turns a JSON-lines results file into one benchmark row per case and keeps the parse between
 * refresh cycles. ResultsSource::load fills the caller's status, checks the file's size and write
 * time, and hands back its cache without rereading when neither changed. Otherwise it reads the
 * whole file under a size cap and passes the text to parse_benchmark_text. That function reads
 * each line's fields through parse_benchmark_line, keeps the last line of each case and sorts the
 * result. Every failure hands back the rows of the last successful parse.
 */
#include "dashboard/benchmark_results.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

#include "readers/clock.h"
#include "readers/input_constants.h"
#include "readers/input_file.h"
#include "readers/ndjson_fields.h"
#include "readers/number.h"
#include "readers/text.h"

namespace {

// A missing or non-string field gives "".
std::string string_or_empty(std::string_view line, std::string_view key) {
  std::optional<std::string> value = json_string_field(line, key);
  return value ? std::move(*value) : std::string();
}

double number_or_zero(std::string_view line, std::string_view key) {
  return json_number_field(line, key).value_or(0.0);
}

// A missing field counts as 0; a fractional count goes through truncate_to_int64.
std::int64_t count_or_zero(std::string_view line, std::string_view key) {
  const std::optional<double> value = json_number_field(line, key);
  return value ? truncate_to_int64(*value) : 0;
}

}  // namespace

// Absent fields only fall back to their defaults, so every line yields a row; an empty format is
// what the caller drops on.
BenchmarkRow parse_benchmark_line(std::string_view line) {
  BenchmarkRow row;
  row.format = string_or_empty(line, "format");
  row.status = string_or_empty(line, "status");
  row.error = string_or_empty(line, "error");
  row.target_json_bytes = count_or_zero(line, "target_json_bytes");
  row.actual_avg_json_bytes = count_or_zero(line, "actual_avg_json_bytes");
  row.records = count_or_zero(line, "records");
  row.batch_size = count_or_zero(line, "batch_size");
  row.matched_records = count_or_zero(line, "matched_records");
  row.rule_match_count_entries = count_or_zero(line, "rule_match_count_entries");
  row.records_per_sec = number_or_zero(line, "tallowmere_records_per_sec");
  row.end_to_end_records_per_sec = number_or_zero(line, "end_to_end_records_per_sec");
  row.input_mib_per_sec = number_or_zero(line, "input_mib_per_sec");
  row.avg_batch_latency_ms = number_or_zero(line, "avg_batch_latency_ms");
  row.p50_batch_latency_ms = number_or_zero(line, "p50_batch_latency_ms");
  row.p95_batch_latency_ms = number_or_zero(line, "p95_batch_latency_ms");
  row.p99_batch_latency_ms = number_or_zero(line, "p99_batch_latency_ms");
  return row;
}

std::vector<BenchmarkRow> parse_benchmark_text(std::string_view text) {
  std::map<std::string, BenchmarkRow> by_case;
  // Lines are cut at "\n" only; a "\r" before it stays in the line, as
  // getline leaves it, and changes nothing for the key search.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // A last line without "\n" is still read.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (trim_view(line).empty()) continue;
    BenchmarkRow row = parse_benchmark_line(line);
    // Lines without a format are dropped, because the format leads the case key.
    if (row.format.empty()) continue;
    // A case is format, target bytes, records and batch size, e.g. "json|1024|5000|256".
    std::string key = row.format + "|" + std::to_string(row.target_json_bytes) + "|" +
                      std::to_string(row.records) + "|" + std::to_string(row.batch_size);
    // The later line of a case replaces the earlier one whole.
    by_case[std::move(key)] = std::move(row);
  }

  std::vector<BenchmarkRow> rows;
  rows.reserve(by_case.size());
  for (auto& entry : by_case) rows.push_back(std::move(entry.second));
  // The keys hold the numbers as text; the rows are ordered by their values.
  std::sort(rows.begin(), rows.end(), [](const BenchmarkRow& a, const BenchmarkRow& b) {
    return std::tie(a.format, a.target_json_bytes, a.records, a.batch_size) <
           std::tie(b.format, b.target_json_bytes, b.records, b.batch_size);
  });
  return rows;
}

ResultsSource::ResultsSource(std::string path_) : path(std::move(path_)) {}

BenchmarkState ResultsSource::load(SourceStatus& status) {
  namespace fs = std::filesystem;
  status.name = kResultsInputName;
  status.location = path;
  status.configured = !path.empty();
  // Not configured: the status stays inactive and the cache comes back unchanged.
  if (!status.configured) return cache;

  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    // Unlike the log readers, this input reports no -1 for a failed query.
    status.last_error = kFileUnreadableMessage;
    return cache;
  }
  status.active = true;
  status.bytes = static_cast<std::int64_t>(size);
  const fs::file_time_type written = fs::last_write_time(path, ec);
  // A failed time query stores 0, which leaves only the size to detect a change.
  const std::int64_t mtime = ec ? 0 : static_cast<std::int64_t>(written.time_since_epoch().count());

  // An empty cache never counts as current, so a file that parsed to no rows is read again on
  // every call.
  if (size == cached_size && mtime == cached_mtime && !cache.rows.empty()) {
    status.last_success_ms = cache.last_success_ms;
    return cache;
  }

  InputFile in(path);
  if (in.outcome() == InputOpen::kNotRegular) {
    // Swapped for a FIFO, a device or a directory since the size query: as
    // that query would now find it.
    status.active = false;
    status.bytes = 0;
    status.last_error = kFileUnreadableMessage;
    return cache;
  }
  if (!in.is_regular()) {
    status.active = false;
    status.last_error = kResultsFileUnopened;
    return cache;
  }
  std::string text;
  const WholeRead read = read_whole(in, kResultsFileCapBytes, text);
  if (read != WholeRead::kRead) {
    // Not remembered as parsed: the next cycle tries again.
    status.active = false;
    status.last_error = read == WholeRead::kTooLarge ? kResultsFileTooLarge : kResultsFileUnopened;
    return cache;
  }
  // Only failures set status.last_error; the cache's own error is cleared on each success.
  cache.rows = parse_benchmark_text(text);
  cache.last_error.clear();
  cache.last_success_ms = unix_now_ms();
  // Size and time are remembered only after a full parse, so that a failed read is retried on the
  // next call.
  cached_size = size;
  cached_mtime = mtime;
  status.last_success_ms = cache.last_success_ms;
  return cache;
}
