#include "readers/metrics_text.h"

#include <cstring>
#include <optional>
#include <utility>

#include "readers/ndjson_fields.h"
#include "readers/number.h"
#include "readers/text.h"

namespace {

using Labels = std::map<std::string, std::string>;

// `text` without leading and trailing spaces, as trim() gives it, as a view:
// a body holds one line per sample, and no line is copied whole.
std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space_byte(text[begin])) ++begin;
  while (end > begin && is_space_byte(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Sets `out` to the decoded text between the quotes of a label value. Most
// values hold no backslash and are assigned as they stand, into the
// string's own storage.
void assign_quoted(std::string& out, std::string_view text) {
  if (std::memchr(text.data(), '\\', text.size()) == nullptr) {
    out.assign(text);
  } else {
    out = json_unescape(text);
  }
}

// Stores one label in `labels`, a later key overwriting an earlier one.
// Takes its node from `spare` while there is one, so that a series whose
// labels were parsed into these nodes before allocates nothing.
void store_label(Labels& labels, Labels& spare, std::string_view key, std::string_view value,
                 bool quoted) {
  if (spare.empty()) {
    std::string text;
    if (quoted) {
      assign_quoted(text, value);
    } else {
      text.assign(value);
    }
    // Exporters write the labels of a series in order, so the end is the
    // usual place of a new key; a repeated key is overwritten wherever it is.
    labels.insert_or_assign(labels.end(), std::string(key), std::move(text));
    return;
  }
  Labels::node_type node = spare.extract(spare.begin());
  node.key().assign(key);
  if (quoted) {
    assign_quoted(node.mapped(), value);
  } else {
    node.mapped().assign(value);
  }
  const auto at = labels.insert(labels.end(), std::move(node));
  // A node whose key is already there stays with us: the value moves over.
  if (!node.empty()) at->second = std::move(node.mapped());
}

// Parses the label text into `labels`, reusing the nodes it held before.
void fill_labels(std::string_view text, Labels& labels) {
  Labels spare;
  spare.swap(labels);
  const std::size_t length = text.size();
  std::size_t p = 0;
  while (p < length) {
    while (p < length && (text[p] == ',' || is_space_byte(text[p]))) ++p;
    if (p >= length) break;
    const std::size_t eq = text.find('=', p);
    if (eq == std::string_view::npos) break;
    const std::string_view key = trimmed(text.substr(p, eq - p));
    const std::size_t v = eq + 1;
    if (v >= length) {
      store_label(labels, spare, key, {}, false);
      break;
    }
    if (text[v] == '"') {
      std::size_t i = v + 1;
      while (i < length && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      // A backslash as the last byte steps past the end: the value ends there.
      const std::size_t stop = i < length ? i : length;
      store_label(labels, spare, key, text.substr(v + 1, stop - v - 1), true);
      p = i < length ? i + 1 : length;
    } else {
      const std::size_t comma = text.find(',', v);
      const std::size_t stop = comma == std::string_view::npos ? length : comma;
      store_label(labels, spare, key, text.substr(v, stop - v), false);
      p = comma == std::string_view::npos ? length : comma + 1;
    }
  }
}

// The parts of one accepted sample line, as views into the body.
struct SampleLine {
  std::string_view name;
  std::string_view label_text;
  bool has_labels = false;
  double value = 0.0;
};

bool read_sample_line(std::string_view raw_line, SampleLine& out) {
  const std::string_view line = trimmed(raw_line);
  if (line.empty() || line[0] == '#') return false;
  std::size_t gap = 0;
  while (gap < line.size() && line[gap] != ' ' && line[gap] != '\t') ++gap;
  if (gap == line.size()) return false;
  // strtod_prefix skips leading spaces itself and stops before trailing ones,
  // so the value text needs no trimming of its own.
  const std::optional<double> value = strtod_prefix(line.substr(gap + 1));
  if (!value) return false;

  const std::string_view series = line.substr(0, gap);
  out.value = *value;
  const std::size_t open = series.find('{');
  if (open == std::string_view::npos) {
    out.name = series;
    out.has_labels = false;
    return true;
  }
  out.name = series.substr(0, open);
  // The last "}" closes the set, so a quoted value may hold a "}" itself.
  const std::size_t close = series.rfind('}');
  out.has_labels = close != std::string_view::npos && close > open;
  if (out.has_labels) out.label_text = series.substr(open + 1, close - open - 1);
  return true;
}

}  // namespace

void parse_metrics_text_into(std::string_view body, std::vector<MetricSample>& samples) {
  std::size_t count = 0;
  std::size_t start = 0;
  SampleLine line;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    if (read_sample_line(body.substr(start, end - start), line)) {
      if (count == samples.size()) samples.emplace_back();
      MetricSample& sample = samples[count++];
      sample.name.assign(line.name);
      sample.value = line.value;
      if (line.has_labels) {
        fill_labels(line.label_text, sample.labels);
      } else {
        sample.labels.clear();
      }
    }
    start = end + 1;
  }
  samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(count), samples.end());
}

std::vector<MetricSample> parse_metrics_text(std::string_view body) {
  std::vector<MetricSample> samples;
  parse_metrics_text_into(body, samples);
  return samples;
}

std::map<std::string, std::string> parse_metric_labels(std::string_view text) {
  Labels labels;
  fill_labels(text, labels);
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
