#include "readers/metrics_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "readers/ndjson_fields.h"
#include "readers/number.h"
#include "readers/text.h"

namespace {

std::optional<MetricSample> parse_sample_line(std::string_view raw_line) {
  const std::string_view line = trim_view(raw_line);
  if (line.empty() || line[0] == '#') return std::nullopt;
  // The gap is the first blank or tab: memchr finds the first blank, and a
  // tab can only come first if it stands before that blank.
  std::size_t gap = line.find(' ');
  const std::size_t tab = line.substr(0, gap).find('\t');
  if (tab != std::string_view::npos) gap = tab;
  if (gap == std::string_view::npos) return std::nullopt;
  const std::string_view series = line.substr(0, gap);
  // strtod_prefix skips leading spaces itself and stops before trailing ones,
  // so the value text needs no trimming of its own.
  const std::optional<double> value = strtod_prefix(line.substr(gap + 1));
  if (!value) return std::nullopt;

  MetricSample sample;
  sample.value = *value;
  const std::size_t open = series.find('{');
  if (open == std::string_view::npos) {
    sample.name = std::string(series);
    return sample;
  }
  sample.name = std::string(series.substr(0, open));
  // The last "}" closes the set, so a quoted value may hold a "}" itself.
  const std::size_t close = series.rfind('}');
  if (close != std::string_view::npos && close > open) {
    sample.labels = parse_metric_labels(series.substr(open + 1, close - open - 1));
  }
  return sample;
}

}  // namespace

std::vector<MetricSample> parse_metrics_text(std::string_view body) {
  std::vector<MetricSample> samples;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    if (auto sample = parse_sample_line(body.substr(start, end - start))) {
      samples.push_back(std::move(*sample));
    }
    start = end + 1;
  }
  return samples;
}

std::map<std::string, std::string> parse_metric_labels(std::string_view text) {
  std::map<std::string, std::string> labels;
  const std::size_t length = text.size();
  std::size_t p = 0;
  while (p < length) {
    while (p < length && (text[p] == ',' || is_space_byte(text[p]))) ++p;
    if (p >= length) break;
    const std::size_t eq = text.find('=', p);
    if (eq == std::string_view::npos) break;
    std::string key(trim_view(text.substr(p, eq - p)));
    const std::size_t v = eq + 1;
    std::string value;
    if (v >= length) {
      p = length;
    } else if (text[v] == '"') {
      // The value ends at the first quote that no backslash takes; runs
      // between backslashes are skipped with memchr, not byte by byte.
      std::size_t i = v + 1;
      bool escaped = false;
      while (i < length) {
        const std::size_t quote = std::min(text.find('"', i), length);
        const void* slash = std::memchr(text.data() + i, '\\', quote - i);
        if (slash == nullptr) {
          i = quote;
          break;
        }
        escaped = true;
        // The backslash takes the byte after it, whatever that is; as the
        // last byte it steps past the end, and the value ends there.
        i = static_cast<std::size_t>(static_cast<const char*>(slash) - text.data()) + 2;
      }
      const std::size_t stop = i < length ? i : length;
      const std::string_view raw = text.substr(v + 1, stop - v - 1);
      value = escaped ? json_unescape(raw) : std::string(raw);
      p = i < length ? i + 1 : length;
    } else {
      const std::size_t comma = text.find(',', v);
      const std::size_t stop = comma == std::string_view::npos ? length : comma;
      value = std::string(text.substr(v, stop - v));
      p = comma == std::string_view::npos ? length : comma + 1;
    }
    // Exporters write the labels of a series in order, so the end is the
    // usual place of a new key; a repeated key is overwritten wherever it is.
    labels.insert_or_assign(labels.end(), std::move(key), std::move(value));
  }
  return labels;
}

double first_unlabelled_value(const std::vector<MetricSample>& samples, std::string_view name) {
  for (const MetricSample& sample : samples) {
    if (sample.labels.empty() && sample.name == name) return sample.value;
  }
  return 0.0;
}

double histogram_mean(const std::vector<MetricSample>& samples, std::string_view base) {
  const std::string sum_name = std::string(base) + "_sum";
  const std::string count_name = std::string(base) + "_count";
  double sum = 0.0;
  double count = 0.0;
  for (const MetricSample& sample : samples) {
    if (!sample.labels.empty()) continue;
    if (sample.name == sum_name) sum = sample.value;
    if (sample.name == count_name) count = sample.value;
  }
  return count > 0.0 ? sum / count : 0.0;
}
