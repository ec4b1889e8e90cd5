#include "web/documents.h"
#include "web/json_text.h"

std::string metrics_json(const DashboardSnapshot& snapshot) {
  const MetricsState& metrics = snapshot.metrics;
  std::string out = "{";
  out += json_int_member("last_success_ms", metrics.last_success_ms);
  out += ',';
  out += json_string_member("last_error", metrics.last_error);
  out += ",\"metrics\":[";
  bool first_sample = true;
  for (const MetricSample& sample : metrics.samples) {
    if (!first_sample) out += ',';
    first_sample = false;
    out += '{';
    out += json_string_member("name", sample.name);
    out += ',';
    out += json_double_member("value", sample.value);
    out += ",\"labels\":{";
    bool first_label = true;
    for (const auto& [key, value] : sample.labels) {
      if (!first_label) out += ',';
      first_label = false;
      out += json_string_member(key, value);
    }
    out += "}}";
  }
  out += "]}";
  return out;
}
