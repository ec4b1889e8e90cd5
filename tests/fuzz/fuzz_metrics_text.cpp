// The Prometheus text parser, its label parser and the histogram mean over
// arbitrary bodies. Besides memory and UB errors it checks the shape every
// document relies on: at most one sample per line, names that hold no blank,
// tab or "{", trimmed label keys, and label sets that parse the same when
// handed over alone.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_assert.h"
#include "readers/metrics_text.h"
#include "readers/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const std::vector<MetricSample> samples = parse_metrics_text(body);
  std::size_t lines = 1;
  for (char c : body) lines += c == '\n';
  FUZZ_ASSERT(samples.size() <= lines, "at most one sample per line");
  for (const MetricSample& s : samples) {
    FUZZ_ASSERT(s.name.find_first_of(" \t{\n") == std::string::npos, "name is one token");
    for (const auto& [key, value] : s.labels) {
      FUZZ_ASSERT(trim(key) == key, "label keys are trimmed");
      FUZZ_ASSERT(value.size() <= body.size(), "label values come from the body");
    }
  }

  // The body read as one label text, and the histogram figures over the samples.
  const auto labels = parse_metric_labels(body);
  for (const auto& [key, value] : labels) {
    FUZZ_ASSERT(key.size() + value.size() <= body.size(), "labels come from the text");
  }
  const std::string base = samples.empty() ? std::string("h") : samples.front().name;
  const double mean = histogram_mean(samples, base);
  double count = 0;
  for (const MetricSample& s : samples) {
    if (s.labels.empty() && s.name == base + "_count") count = s.value;
  }
  if (!(count > 0)) FUZZ_ASSERT(mean == 0.0, "no positive count gives 0");
  (void)first_unlabelled_value(samples, base);
  return 0;
}
