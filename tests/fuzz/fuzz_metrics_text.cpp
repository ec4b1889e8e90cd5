// The Prometheus text parser, its label parser and the histogram mean over
// arbitrary bodies. Besides memory and UB errors it checks the shape every
// document relies on: at most one sample per line, names that hold no blank,
// tab or "{", trimmed label keys, and label sets that parse the same when
// handed over alone. Each line must also give what a byte-by-byte reading of
// the line rule gives (blanks and tabs inside a quoted label value, or inside
// a label set that closes, do not end the series text); the capped parse
// must give the same samples at their own number and fail one below it; and
// the input written as two quoted label values, escaped as exporters escape
// them, with or without blanks and tabs between the pairs, must come back
// whole: blanks, tabs, braces, commas and "=" inside quotes end nothing.
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_assert.h"
#include "readers/metrics_text.h"
#include "readers/number.h"
#include "readers/text.h"

namespace {

bool is_gap(char c) { return c == ' ' || c == '\t'; }

// Where the series text of a trimmed line ends, one byte at a time; npos
// when it ends at no blank or tab.
std::size_t reference_series_end(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && !is_gap(line[first])) ++first;
  if (first == line.size()) return std::string_view::npos;
  const std::size_t open = line.find('{');
  if (open == std::string_view::npos || open > first) return first;
  bool quoted = false;
  std::size_t close = std::string_view::npos;   // the "}" that closes the set
  std::size_t in_set = std::string_view::npos;  // the first gap inside it
  for (std::size_t i = open + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (is_gap(c)) {
      if (close != std::string_view::npos) return i;
      if (in_set == std::string_view::npos) in_set = i;
    } else if (c == '}' && close == std::string_view::npos) {
      close = i;
    }
  }
  if (close == std::string_view::npos) {
    // A set that never closes: its first gap outside values counts, or the
    // line's first when the line ends inside a value before one.
    if (in_set != std::string_view::npos) return in_set;
    return quoted ? first : std::string_view::npos;
  }
  if (!quoted) return std::string_view::npos;
  // A value opened after the "}" never closes: the first gap after the "}".
  for (std::size_t i = close + 1; i < line.size(); ++i) {
    if (is_gap(line[i])) return i;
  }
  return std::string_view::npos;
}

// The sample of one line by the rules of parse_metrics_text, with the
// series text cut by reference_series_end.
std::optional<MetricSample> reference_sample(std::string_view raw_line) {
  const std::string_view line = trim_view(raw_line);
  if (line.empty() || line[0] == '#') return std::nullopt;
  const std::size_t gap = reference_series_end(line);
  if (gap == std::string_view::npos) return std::nullopt;
  const std::optional<double> value = strtod_prefix(line.substr(gap + 1));
  if (!value) return std::nullopt;
  const std::string_view series = line.substr(0, gap);
  MetricSample sample;
  sample.value = *value;
  const std::size_t open = series.find('{');
  sample.name = std::string(series.substr(0, open));
  if (open == std::string_view::npos) return sample;
  const std::size_t close = series.rfind('}');
  if (close != std::string_view::npos && close > open) {
    sample.labels = parse_metric_labels(series.substr(open + 1, close - open - 1));
  }
  return sample;
}

bool same_sample(const MetricSample& a, const MetricSample& b) {
  const bool same_value = (std::isnan(a.value) && std::isnan(b.value)) || a.value == b.value;
  return a.name == b.name && a.labels == b.labels && same_value;
}

// A label value as the text format writes it inside its quotes.
std::string escaped_label_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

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

  // Line by line beside the byte-by-byte reading.
  std::size_t next = 0;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    if (const auto want = reference_sample(body.substr(start, end - start))) {
      FUZZ_ASSERT(next < samples.size(), "every line the reference keeps is kept");
      FUZZ_ASSERT(same_sample(samples[next], *want), "the sample equals the reference's");
      ++next;
    }
    start = end + 1;
  }
  FUZZ_ASSERT(next == samples.size(), "no line the reference passes over is kept");

  const auto capped = parse_metrics_text_at_most(body, samples.size());
  FUZZ_ASSERT(capped && capped->size() == samples.size(), "a cap of their number takes them all");
  if (!samples.empty()) {
    FUZZ_ASSERT(!parse_metrics_text_at_most(body, samples.size() - 1), "one past the cap fails");
  }

  // The input as two quoted label values of one sample line, written tight
  // and with blanks and tabs around the pairs.
  const std::string quoted = escaped_label_value(body);
  const std::map<std::string, std::string> want_labels = {{"k", std::string(body)},
                                                          {"l", std::string(body)}};
  for (const std::string& line :
       {"m{k=\"" + quoted + "\",l=\"" + quoted + "\"} 1.5 1700000000000\n",
        "m{ k = \"" + quoted + "\" ,\tl=\t\"" + quoted + "\" } 1.5 1700000000000\n"}) {
    const std::vector<MetricSample> round_trip = parse_metrics_text(line);
    FUZZ_ASSERT(round_trip.size() == 1, "one quoted line is one sample");
    FUZZ_ASSERT(round_trip[0].name == "m" && round_trip[0].value == 1.5, "name and value kept");
    FUZZ_ASSERT(round_trip[0].labels == want_labels, "quoted values come back whole");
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
