#include "readers/metrics_scrape.h"

#include <httplib.h>

#include <utility>

#include "readers/clock.h"
#include "readers/metrics_text.h"
#include "readers/metrics_url.h"

MetricsSource::MetricsSource(std::string url_) : url(std::move(url_)) {}

MetricsState MetricsSource::scrape(SourceStatus& status) {
  status.name = kMetricsInputName;
  status.location = url;
  status.configured = !url.empty();
  status.active = false;
  if (!status.configured) return cache;

  const auto fail = [&](std::string message) {
    cache.last_error = message;
    status.last_error = std::move(message);
    return cache;
  };

  const ParsedUrl parsed = parse_metrics_url(url);
  if (!parsed.error.empty()) return fail(parsed.error);

  // A new client per cycle: every scrape starts from a fresh connection.
  httplib::Client client(parsed.host, parsed.port);
  client.set_connection_timeout(0, kMetricsConnectTimeoutUsec);
  client.set_read_timeout(0, kMetricsReadTimeoutUsec);
  const httplib::Result result = client.Get(parsed.path);
  if (!result) return fail(kMetricsUnavailableMessage);
  if (result->status != 200) {
    return fail(kMetricsHttpStatusMessage + std::to_string(result->status));
  }

  std::vector<MetricSample> samples = parse_metrics_text(result->body);
  const std::int64_t now_ms = unix_now_ms();
  cache.samples = std::move(samples);
  cache.last_error.clear();
  cache.last_success_ms = now_ms;
  status.active = true;
  status.bytes = static_cast<std::int64_t>(result->body.size());
  status.last_success_ms = now_ms;
  status.last_error.clear();
  return cache;
}
