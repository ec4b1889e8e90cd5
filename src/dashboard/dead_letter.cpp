#include "dashboard/dead_letter.h"

#include <string_view>
#include <utility>

#include "readers/clock.h"
#include "readers/log_tail.h"
#include "readers/ndjson_fields.h"
#include "readers/number.h"
#include "readers/text.h"

namespace {

// Fills a default row from the line.
void parse_error_line(std::string_view line, ErrorRow& row) {
  row.ts_ms = truncate_to_int64(json_number_field(line, "ts_ms").value_or(0.0));
  row.code = json_string_field(line, "code").value_or("");
  row.message = json_string_field(line, "message").value_or("");
  row.source = json_string_field(line, "source").value_or("");
  const auto row_index = json_number_field(line, "row_index");
  row.row_index = row_index ? truncate_to_int64(*row_index) : -1;
  row.column_name = json_string_field(line, "column_name").value_or("");
}

ErrorState build_state(const std::vector<std::string_view>& lines) {
  ErrorState state;
  state.rows.reserve(lines.size());
  for (const std::string_view line : lines) {
    if (trim_view(line).empty()) continue;
    ErrorRow& row = state.rows.emplace_back();
    parse_error_line(line, row);
    ++state.total_recent;
    if (!row.code.empty()) ++state.code_counts[row.code];
  }
  return state;
}

}  // namespace

DeadLetterSource::DeadLetterSource(std::string path_, std::uint64_t tail_lines_)
    : path(std::move(path_)), tail_lines(tail_lines_) {}

ErrorState DeadLetterSource::load(SourceStatus& status) {
  status.name = "dead_letter_log";
  status.location = path;
  status.configured = !path.empty();
  if (!status.configured) {
    status.active = false;
    return cache;
  }

  const bool read = read_log_tail(
      path, tail_lines, kDeadLetterWindowBytes, status,
      [this](const std::vector<std::string_view>& lines) { cache = build_state(lines); });
  if (!read) return cache;
  status.last_success_ms = unix_now_ms();
  return cache;
}
