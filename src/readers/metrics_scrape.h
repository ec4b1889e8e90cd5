// The metrics input: one HTTP GET of the engine's Prometheus text per cycle.
#pragma once

#include <cstddef>
#include <string>

#include "readers/input_constants.h"
#include "readers/records.h"

// Input name of the metrics endpoint in the snapshot's sources.
inline constexpr const char* kMetricsInputName = "metrics_url";

// Messages of a failed fetch; a status other than 200 is appended in decimal
// to the second one.
inline constexpr const char* kMetricsUnavailableMessage = "metrics endpoint unavailable";
inline constexpr const char* kMetricsHttpStatusMessage = "metrics endpoint returned HTTP ";

// Timeouts of the fetch: connecting, and each wait while reading the reply.
inline constexpr long kMetricsConnectTimeoutUsec = 300000;
inline constexpr long kMetricsReadTimeoutUsec = 500000;

// The whole fetch (connection, headers and body) is cut off after this long,
// so that it ends within 1 s however slowly the endpoint answers: the read
// timeout bounds each wait, not a reply that trickles in.
inline constexpr long kMetricsScrapeBudgetMs = 900;

// The most bytes of the decoded body that are taken, and the message of a
// body (plain, or after Brotli or gzip decoding) that holds more.
inline constexpr std::size_t kMetricsBodyCapBytes = kInputTextCapBytes;
inline constexpr const char* kMetricsBodyTooLargeMessage = "metrics body too large";

// The most samples that one scrape takes, and the message of a body that
// holds more. A sample costs many times its line (a name, a label map), so
// the byte cap alone would let a body of tiny lines take gigabytes; this is
// far above real endpoints (a node exporter writes about 600).
inline constexpr std::size_t kMetricsSampleCap = 200000;
inline constexpr const char* kMetricsTooManySamplesMessage = "metrics body has too many samples";

// The metrics source: its fixed URL and the last good samples. Only the
// refresh thread touches it.
class MetricsSource {
 public:
  explicit MetricsSource(std::string url);

  // Fills `status` for "metrics_url" and returns a copy of the cache after the
  // step. An empty URL is reported as not configured and contacts nothing; a
  // rejected URL contacts nothing either. The GET sends only the library's
  // default headers; a Brotli- or gzip-encoded body is decoded. A reply with
  // status 200 replaces the samples whole (also by none), clears `last_error`
  // and sets the success time, `active` and `bytes` (the decoded body length).
  // Every failure only sets `last_error` in the cache and the status: the last
  // good samples and their time stay on show. The body of a reply other than
  // 200 is not read; a decoded body above kMetricsBodyCapBytes is "metrics body
  // too large", and decoding stops there; one that gives more than
  // kMetricsSampleCap samples is "metrics body has too many samples", and
  // parsing stops there. One request, no retry; blocks for at most the 300 ms
  // connection timeout plus 500 ms per wait while reading, and for
  // kMetricsScrapeBudgetMs in all (a fetch cut off is "metrics endpoint
  // unavailable"); name resolution before the connection is the library's and
  // not bounded here. Starts, and joins before it returns, one thread that
  // keeps the budget. Refresh thread only.
  MetricsState scrape(SourceStatus& status);

  std::string url;
  MetricsState cache;
};
