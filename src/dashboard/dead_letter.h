// The dead-letter input: the tail of the engine's compact dead-letter NDJSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "readers/records.h"

// Input name of the dead-letter log in the snapshot's sources.
inline constexpr const char* kDeadLetterInputName = "dead_letter_log";

// Byte window read from the end of the dead-letter log in each cycle: 8 MiB.
inline constexpr std::uint64_t kDeadLetterWindowBytes = 8388608;

// One rejected input record.
struct ErrorRow {
  std::int64_t ts_ms = 0;
  std::string code;
  std::string message;
  std::string source;
  std::int64_t row_index = 0;  // -1 when the record gives none
  std::string column_name;
};

// The tail of the dead-letter log.
struct ErrorState {
  std::vector<ErrorRow> rows;  // file order, oldest first
  CountMap code_counts;
  std::int64_t total_recent = 0;  // always rows.size()
};

// The dead-letter source: fixed path and line limit, and the last good state.
// Only the refresh thread touches it.
class DeadLetterSource {
 public:
  DeadLetterSource(std::string path, std::uint64_t tail_lines);

  // Fills `status` for kDeadLetterInputName as load_log_tail does and
  // returns a copy of the cache after the step. A read of the last
  // `tail_lines` lines within the last kDeadLetterWindowBytes replaces the
  // cache whole (also with no rows); an unconfigured path or a file that
  // cannot be sized, opened or read leaves it as it was (the last good rows
  // stay on show). Never throws for bad input and prints nothing. Refresh
  // thread only.
  ErrorState load(SourceStatus& status);

  std::string path;
  std::uint64_t tail_lines;
  ErrorState cache;
};
