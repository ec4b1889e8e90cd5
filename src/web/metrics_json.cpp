/*
 * Builds "/api/metrics" from the scrape's last success time and error. Each sample follows in
 * stored order as an object of name, value and a labels object holding one string member per
 * label.
 */
#include "web/documents.h"
#include "web/json_text.h"

std::string metrics_json(const DashboardSnapshot& snapshot) {
  const MetricsState& metrics = snapshot.metrics;
  std::string out = "{";
  append_int_member(out, "last_success_ms", metrics.last_success_ms);
  out += ',';
  append_string_member(out, "last_error", metrics.last_error);
  out += ",\"metrics\":[";
  for (const MetricSample& sample : metrics.samples) {
    append_separator(out);
    out += '{';
    append_string_member(out, "name", sample.name);
    out += ',';
    append_double_member(out, "value", sample.value);
    out += ",\"labels\":{";
    for (const auto& [key, value] : sample.labels) {
      // The labels object has just opened with "{", so the first label gets no comma.
      append_separator(out);
      append_string_member(out, key, value);
    }
    // Closes the labels object and the sample object together.
    out += "}}";
  }
  out += "]}";
  return out;
}
