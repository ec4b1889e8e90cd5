#include "dashboard/dead_letter.h"

#include <string_view>
#include <utility>

#include "readers/log_tail.h"
#include "readers/ndjson_fields.h"
#include "readers/number.h"
#include "readers/row_refill.h"

namespace {

// Sets every field of the row from the line, whatever it held before.
void parse_error_line(std::string_view line, ErrorRow& row) {
  row.ts_ms = truncate_to_int64(json_number_field(line, "ts_ms").value_or(0.0));
  assign_json_string_field(line, "code", row.code);
  assign_json_string_field(line, "message", row.message);
  assign_json_string_field(line, "source", row.source);
  const auto row_index = json_number_field(line, "row_index");
  row.row_index = row_index ? truncate_to_int64(*row_index) : -1;
  assign_json_string_field(line, "column_name", row.column_name);
}

// Refills `state` from the lines as if it were built anew, keeping the rows'
// blocks (the messages rarely fit inside a row).
void refill_state(const std::vector<std::string_view>& lines, ErrorState& state) {
  std::vector<ErrorRow> rows = std::move(state.rows);
  state = ErrorState();
  refill_rows(lines, rows, [&state](std::string_view line, ErrorRow& row) {
    parse_error_line(line, row);
    ++state.total_recent;
    if (!row.code.empty()) ++state.code_counts[row.code];
  });
  state.rows = std::move(rows);
}

}  // namespace

DeadLetterSource::DeadLetterSource(std::string path_, std::uint64_t tail_lines_)
    : path(std::move(path_)), tail_lines(tail_lines_) {}

ErrorState DeadLetterSource::load(SourceStatus& status) {
  load_log_tail(kDeadLetterInputName, path, tail_lines, kDeadLetterWindowBytes, status,
                [this](const std::vector<std::string_view>& lines) { refill_state(lines, cache); });
  return cache;
}
