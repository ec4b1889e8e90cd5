// The decision-log input: the tail of the engine's compact decision NDJSON.
#pragma once

#include <cstdint>
#include <string>

#include "readers/records.h"

// Input name of the decision log in the snapshot's sources.
inline constexpr const char* kDecisionLogInputName = "decision_log";

// Byte window read from the end of the decision log in each cycle.
inline constexpr std::uint64_t kDecisionLogWindowBytes = 16777216;

// The decision-log source: its fixed path and line limit and the last good
// state. Only the refresh thread touches it.
class DecisionLogSource {
 public:
  DecisionLogSource(std::string path, std::uint64_t tail_lines);

  // Fills `status` for "decision_log" and returns a copy of the cache after
  // the step. A read of the last `tail_lines` lines within the last 16 MiB
  // replaces the cache whole (also with no rows), sets `active`, `bytes` and
  // `last_success_ms`. A missing, non-regular or unopenable file leaves the
  // cache as it was (the last good rows stay on show) and reports inactive,
  // "file not found or not readable", `bytes` -1 when the size query failed.
  // Never throws for bad input and prints nothing. Refresh thread only.
  DecisionState load(SourceStatus& status);

  std::string path;
  std::uint64_t tail_lines;
  DecisionState cache;
};
