#include "readers/metrics_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "readers/ndjson_fields.h"
#include "readers/number.h"
#include "readers/text.h"

namespace {

// The first blank or tab of `line` at or after `from`; npos when there is
// none. A tab can only come first if it stands before the first blank, so
// only the bytes before that blank are searched for one.
std::size_t first_gap(std::string_view line, std::size_t from) {
  const std::size_t blank = line.find(' ', from);
  const std::size_t stop = blank == std::string_view::npos ? line.size() : blank;
  const void* tab = std::memchr(line.data() + from, '\t', stop - from);
  if (tab == nullptr) return blank;
  return static_cast<std::size_t>(static_cast<const char*>(tab) - line.data());
}

// The double quote that closes a quoted value whose text starts at `from`:
// the first one that no backslash takes, a backslash taking the byte after
// it, whatever that is. text.size() when none closes it. `escaped` is set
// when a backslash stands before that end. Each step searches for the next
// quote and then for a backslash before it, not byte by byte.
std::size_t closing_quote(std::string_view text, std::size_t from, bool& escaped) {
  const std::size_t length = text.size();
  std::size_t i = from;
  while (i < length) {
    const std::size_t quote = std::min(text.find('"', i), length);
    const void* slash = std::memchr(text.data() + i, '\\', quote - i);
    if (slash == nullptr) return quote;
    escaped = true;
    // As the last byte a backslash steps past the end: the value ends there.
    i = static_cast<std::size_t>(static_cast<const char*>(slash) - text.data()) + 2;
  }
  return length;
}

// Whether [begin, end) holds a backslash or an odd number of double quotes.
// Eight bytes at a time: zero_bytes marks exactly the bytes of a word that
// are 0 (with their top bit), and the parity of the marks survives their XOR.
bool odd_quotes_or_backslash(const char* begin, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
  const auto zero_bytes = [](std::uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); };
  std::uint64_t quotes = 0;
  std::uint64_t slashes = 0;
  for (; end - begin >= 8; begin += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin, sizeof word);
    quotes ^= zero_bytes(word ^ ('"' * kOnes));
    slashes |= zero_bytes(word ^ ('\\' * kOnes));
  }
  for (; begin < end; ++begin) {
    quotes ^= static_cast<std::uint64_t>(*begin == '"') << 7;
    slashes |= *begin == '\\';
  }
  quotes ^= quotes >> 32;
  quotes ^= quotes >> 16;
  quotes ^= quotes >> 8;
  return slashes != 0 || (quotes & 0x80) != 0;
}

bool is_gap(char c) { return c == ' ' || c == '\t'; }

// series_end of a line whose first blank or tab, at `first`, stands after
// the "{" at `open`: one pass from that "{" that steps over quoted values
// whole and notes where the label set closes.
std::size_t series_end_in_set(std::string_view line, std::size_t open, std::size_t first) {
  const std::size_t length = line.size();
  std::size_t inner_gap = std::string_view::npos;  // the first one outside values
  std::size_t close = std::string_view::npos;
  std::size_t i = open + 1;
  while (i < length) {
    const char c = line[i];
    if (c == '"') {
      bool escaped = false;
      const std::size_t end = closing_quote(line, i + 1, escaped);
      if (end < length) {
        i = end + 1;
        continue;
      }
      // A value that never closes. Before the "}", the set never closes
      // either, and blanks and tabs inside it end the series text after all.
      if (close != std::string_view::npos) return first_gap(line, close + 1);
      return inner_gap != std::string_view::npos ? inner_gap : first;
    }
    if (is_gap(c)) {
      if (close != std::string_view::npos) return i;
      if (inner_gap == std::string_view::npos) inner_gap = i;
    } else if (c == '}' && close == std::string_view::npos) {
      close = i;
    }
    ++i;
  }
  return close != std::string_view::npos ? std::string_view::npos : inner_gap;
}

// Where the series text of a trimmed line ends, npos when it ends at no blank
// or tab: the rule of parse_metrics_text. `open` is set to the place of the
// "{" when it stands before the first blank or tab, and to npos otherwise.
std::size_t series_end(std::string_view line, std::size_t& open) {
  open = std::string_view::npos;
  const std::size_t first = first_gap(line, 0);
  if (first == std::string_view::npos) return first;
  const void* brace = std::memchr(line.data(), '{', first);
  if (brace == nullptr) return first;
  open = static_cast<std::size_t>(static_cast<const char*>(brace) - line.data());
  // The usual line: the set closes right before the first gap, and with no
  // backslash the quotes before it open and close in turn, so an even number
  // of them leaves that "}" and the gap outside every value.
  if (line[first - 1] == '}' &&
      !odd_quotes_or_backslash(line.data() + open + 1, line.data() + first)) {
    return first;
  }
  return series_end_in_set(line, open, first);
}

// The parts of one sample line that parse_metrics_text keeps, as views into
// the line: nothing is copied until the sample is built.
struct SampleLine {
  std::string_view name;
  std::string_view label_text;
  bool labelled = false;
  double value = 0.0;
};

std::optional<SampleLine> read_sample_line(std::string_view raw_line) {
  const std::string_view line = trim_view(raw_line);
  if (line.empty() || line[0] == '#') return std::nullopt;
  std::size_t open = std::string_view::npos;
  const std::size_t gap = series_end(line, open);
  if (gap == std::string_view::npos) return std::nullopt;
  const std::string_view series = line.substr(0, gap);
  // strtod_prefix skips leading spaces itself and stops before trailing ones,
  // so the value text needs no trimming of its own.
  const std::optional<double> value = strtod_prefix(line.substr(gap + 1));
  if (!value) return std::nullopt;

  SampleLine sample;
  sample.value = *value;
  if (open == std::string_view::npos) {
    sample.name = series;
    return sample;
  }
  sample.name = series.substr(0, open);
  // The labels run to the last "}" of the series text, so a bare value may
  // hold a "}" itself.
  const std::size_t close = series.rfind('}');
  if (close != std::string_view::npos && close > open) {
    sample.labelled = true;
    sample.label_text = series.substr(open + 1, close - open - 1);
  }
  return sample;
}

}  // namespace

std::vector<MetricSample> parse_metrics_text(std::string_view body) {
  return *parse_metrics_text_at_most(body, std::numeric_limits<std::size_t>::max());
}

std::optional<std::vector<MetricSample>> parse_metrics_text_at_most(std::string_view body,
                                                                    std::size_t max_samples) {
  std::vector<MetricSample> samples;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    if (const std::optional<SampleLine> line = read_sample_line(body.substr(start, end - start))) {
      if (samples.size() == max_samples) return std::nullopt;
      MetricSample& sample = samples.emplace_back();
      sample.name = std::string(line->name);
      if (line->labelled) sample.labels = parse_metric_labels(line->label_text);
      sample.value = line->value;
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
    std::size_t v = eq + 1;
    while (v < length && is_gap(text[v])) ++v;
    std::string value;
    if (v >= length) {
      p = length;
    } else if (text[v] == '"') {
      bool escaped = false;
      const std::size_t stop = closing_quote(text, v + 1, escaped);
      const std::string_view raw = text.substr(v + 1, stop - v - 1);
      value = escaped ? json_unescape(raw) : std::string(raw);
      p = stop < length ? stop + 1 : length;
    } else {
      const std::size_t comma = text.find(',', v);
      std::size_t stop = comma == std::string_view::npos ? length : comma;
      while (stop > v && is_gap(text[stop - 1])) --stop;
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
