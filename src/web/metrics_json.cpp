#include "web/documents.h"
#include "web/json_text.h"

std::string metrics_json(const DashboardSnapshot& snapshot) {
  const MetricsState& metrics = snapshot.metrics;
  std::string out = "{";
  append_int_member(out, "last_success_ms", metrics.last_success_ms);
  out += ',';
  append_string_member(out, "last_error", metrics.last_error);
  out += ",\"metrics\":[";
  bool first_sample = true;
  for (const MetricSample& sample : metrics.samples) {
    if (!first_sample) out += ',';
    first_sample = false;
    out += '{';
    append_string_member(out, "name", sample.name);
    out += ',';
    append_double_member(out, "value", sample.value);
    out += ",\"labels\":{";
    bool first_label = true;
    for (const auto& [key, value] : sample.labels) {
      if (!first_label) out += ',';
      first_label = false;
      append_string_member(out, key, value);
    }
    out += "}}";
  }
  out += "]}";
  return out;
}
