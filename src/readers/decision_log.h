// The decision-log input: the tail of the engine's compact decision NDJSON.
#pragma once

#include <cstdint>
#include <string>

#include "readers/records.h"

// Input name of the decision log in the snapshot's sources.
inline constexpr const char* kDecisionLogInputName = "decision_log";

// Byte window read from the end of the decision log in each cycle: 16 MiB.
inline constexpr std::uint64_t kDecisionLogWindowBytes = 16777216;

// The decision-log source: its fixed path and line limit and the last good
// state. Only the refresh thread touches it.
class DecisionLogSource {
 public:
  DecisionLogSource(std::string path, std::uint64_t tail_lines);

  // Fills `status` for kDecisionLogInputName as load_log_tail does and
  // returns a copy of the cache after the step. A read of the last
  // `tail_lines` lines within the last kDecisionLogWindowBytes replaces the
  // cache whole (also with no rows); an unconfigured path or a file that
  // cannot be sized, opened or read leaves it as it was (the last good rows
  // stay on show). Never throws for bad input and prints nothing. Refresh
  // thread only.
  DecisionState load(SourceStatus& status);

  std::string path;
  std::uint64_t tail_lines;
  DecisionState cache;
};
