#include "readers/metrics_scrape.h"

#include <utility>

MetricsSource::MetricsSource(std::string url_) : url(std::move(url_)) {}

MetricsState MetricsSource::scrape(SourceStatus& status) {
  status.name = "metrics_url";
  status.location = url;
  status.configured = !url.empty();
  status.active = false;
  return cache;
}
