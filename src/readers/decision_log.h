// The decision-log input: the tail of the engine's compact decision NDJSON.
#pragma once

#include <cstdint>
#include <string>

#include "readers/records.h"

// Byte window read from the end of the decision log in each cycle.
inline constexpr std::uint64_t kDecisionLogWindowBytes = 16777216;

// The decision-log source: its fixed path and line limit and the last good
// state. Only the refresh thread touches it.
class DecisionLogSource {
 public:
  DecisionLogSource(std::string path, std::uint64_t tail_lines);

  // Fills `status` for "decision_log" and returns a copy of the cache after
  // the step: the newly read state when the file could be read, else the last
  // good state. Never throws for bad input and prints nothing.
  DecisionState load(SourceStatus& status);

  std::string path;
  std::uint64_t tail_lines;
  DecisionState cache;
};
