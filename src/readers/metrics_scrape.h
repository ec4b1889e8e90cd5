// The metrics input: one HTTP GET of the engine's Prometheus text per cycle.
#pragma once

#include <string>

#include "readers/records.h"

// The metrics source: its fixed URL and the last good samples. Only the
// refresh thread touches it.
class MetricsSource {
 public:
  explicit MetricsSource(std::string url);

  // Fills `status` for "metrics_url" and returns a copy of the cache after
  // the step. A failed scrape keeps the last good samples and records its
  // message. Blocks for at most the connection and read timeouts.
  MetricsState scrape(SourceStatus& status);

  std::string url;
  MetricsState cache;
};
