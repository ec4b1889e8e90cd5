// The summary history: one point per refresh that has anything to show.
#pragma once

#include <cstddef>
#include <cstdint>

// Most points kept; at the default poll period, the last three minutes.
inline constexpr std::size_t kHistoryCapacity = 180;

// One point of the summary history.
struct HistoryPoint {
  std::int64_t ts_ms = 0;  // start time of the refresh that made it
  double rps = 0.0;
  double total_ms = 0.0;
  double evaluation_ms = 0.0;
  double transpose_ms = 0.0;
};
