// The eight JSON documents built from snapshots full of hostile values: any
// bytes in every text (NUL, control bytes, quotes, invalid UTF-8), every
// double bit pattern (NaN, infinities, subnormals), extreme integers, and
// samples, benchmark rows and rule counts that came through the real
// parsers. Every document must be one valid, compact JSON value in which no
// object repeats a key: whatever the inputs hold, the dashboard never
// serves a broken document.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dashboard/benchmark_results.h"
#include "dashboard/snapshot.h"
#include "fuzz_assert.h"
#include "json_check.h"
#include "readers/metrics_text.h"
#include "readers/rules_file.h"
#include "web/documents.h"

namespace {

// Names the documents look for, so that their special paths are reached.
const char* const kMetricNames[] = {"tallowmere_records_evaluated_total",
                                    "tallowmere_batches_evaluated_total",
                                    "tallowmere_records_skipped_total",
                                    "tallowmere_records_matched_total",
                                    "tallowmere_batch_total_latency_us_sum",
                                    "tallowmere_batch_total_latency_us_count",
                                    "tallowmere_batch_evaluation_latency_us_sum",
                                    "tallowmere_batch_evaluation_latency_us_count",
                                    "tallowmere_batch_transpose_latency_us_sum",
                                    "tallowmere_batch_transpose_latency_us_count",
                                    "tallowmere_rule_fired_total",
                                    "tallowmere_rule_fire_rate"};
// Each name becomes a key of snapshot.sources only when a flag says so.
const char* const kSourceNames[] = {"dead_letter_log", "decision_log", "metrics_url",
                                    "results_jsonl", "ruleset"};
// The empty status is included, and pick_or_text sometimes chooses free text instead of any of
// these.
const char* const kStatuses[] = {"ok", "error", "skipped", ""};

// Values turns fuzz bytes into typed values, and every call consumes bytes from the same provider.
// The order of calls in make_snapshot therefore decides which bytes become which field, and
// reordering them changes what a stored input reproduces.
class Values {
 public:
  explicit Values(FuzzedDataProvider& in) : in_(in) {}

  std::string text(std::size_t most = 48) { return in_.ConsumeRandomLengthString(most); }
  std::int64_t integer() { return in_.ConsumeIntegral<std::int64_t>(); }
  bool flag() { return in_.ConsumeBool(); }
  // The range is inclusive: any value from 0 to most.
  std::size_t count(std::size_t most) { return in_.ConsumeIntegralInRange<std::size_t>(0, most); }
  double number() {
    const auto bits = in_.ConsumeIntegral<std::uint64_t>();
    // memcpy keeps the consumed 64 bits exactly as they are, without the undefined behaviour of a
    // pointer cast.
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A flag chooses between a known name, whose index count(N - 1) falls in 0..N-1, and arbitrary
  // text.
  template <typename T, std::size_t N>
  std::string pick_or_text(const T (&names)[N]) {
    return flag() ? std::string(names[count(N - 1)]) : text();
  }
  // There are up to six random keys. A repeated key overwrites the earlier one, so the map can
  // hold fewer entries than the count drawn.
  CountMap counts() {
    CountMap m;
    for (std::size_t i = count(6); i > 0; --i) m[text(16)] = integer();
    return m;
  }

 private:
  FuzzedDataProvider& in_;
};

DashboardSnapshot make_snapshot(Values& v) {
  DashboardSnapshot s;
  s.last_update_ms = v.integer();
  for (const char* name : kSourceNames) {
    if (!v.flag()) continue;
    // The fields follow SourceStatus member order, and the name matches the map key.
    s.sources[name] =
        SourceStatus{name, v.text(), v.flag(), v.flag(), v.integer(), v.integer(), v.text()};
  }

  for (std::size_t i = v.count(8); i > 0; --i) {
    s.decisions.rows.push_back(DecisionRow{v.integer(), v.text(), v.integer(), v.flag(), v.text(),
                                           v.number(), v.text(), v.text()});
  }
  s.decisions.decision_counts = v.counts();
  s.decisions.risk_band_counts = v.counts();
  s.decisions.winning_rule_counts = v.counts();
  for (std::size_t i = v.count(3); i > 0; --i) s.decisions.ruleset_versions.insert(v.text());
  s.decisions.total_recent = v.integer();
  s.decisions.matched_recent = v.integer();
  s.decisions.avg_score_recent = v.number();

  for (std::size_t i = v.count(8); i > 0; --i) {
    s.errors.rows.push_back(
        ErrorRow{v.integer(), v.text(), v.text(), v.text(), v.integer(), v.text()});
  }
  s.errors.code_counts = v.counts();
  s.errors.total_recent = v.integer();

  // The parser's output on random text comes first, then built samples are appended. Some of them
  // carry a rule_id label.
  s.metrics.samples = parse_metrics_text(v.text(512));
  for (std::size_t i = v.count(12); i > 0; --i) {
    MetricSample sample{v.pick_or_text(kMetricNames), {}, v.number()};
    if (v.flag()) sample.labels["rule_id"] = v.text(16);
    for (std::size_t k = v.count(2); k > 0; --k) sample.labels[v.text(8)] = v.text(16);
    s.metrics.samples.push_back(std::move(sample));
  }
  s.metrics.last_error = v.text();
  s.metrics.last_success_ms = v.integer();

  s.benchmarks.rows = parse_benchmark_text(v.text(512));
  for (std::size_t i = v.count(6); i > 0; --i) {
    // Each parsed line keeps whatever else the parser filled, while the fields below are
    // overwritten with raw values.
    BenchmarkRow row = parse_benchmark_line(v.text(256));
    row.format = v.flag() ? std::string("json") : v.text(8);
    row.status = v.pick_or_text(kStatuses);
    row.error = v.text();
    row.records = v.integer();
    row.matched_records = v.integer();
    row.records_per_sec = v.number();
    row.p99_batch_latency_ms = v.number();
    s.benchmarks.rows.push_back(std::move(row));
  }
  s.benchmarks.last_error = v.text();
  s.benchmarks.last_success_ms = v.integer();

  // Every ruleset field is drawn on its own, so flags, counts and texts may contradict each other.
  RulesetState& r = s.ruleset;
  r.active_path = v.text();
  r.candidate_path = v.text();
  r.history_dir = v.text();
  r.active_configured = v.flag();
  r.candidate_configured = v.flag();
  r.active_valid = v.flag();
  r.candidate_valid = v.flag();
  r.active_modified_ms = v.integer();
  r.candidate_modified_ms = v.integer();
  r.active_bytes = v.integer();
  r.candidate_bytes = v.integer();
  r.active_rule_count = v.integer();
  r.candidate_rule_count = v.integer();
  r.active_error = v.text();
  r.candidate_error = v.text();
  r.active_yaml = v.text(1024);
  // Now and then a text longer than the document's cut, which may fall inside
  // an escaped byte.
  if (v.flag()) {
    // For an empty text the chunk is a quote and byte 0x01, and both must be escaped. Appending it
    // takes the size from 0 to 200002, the first length above 200001.
    const std::string chunk = r.active_yaml.empty() ? std::string("\"\x01") : r.active_yaml;
    while (r.active_yaml.size() <= 200001) r.active_yaml += chunk;
  }
  r.candidate_yaml = v.text(1024);
  // The operator and action counts come from scanning the final, possibly lengthened text. The
  // field counts come from that scan only half the time.
  RulesScan scan = scan_rules_text(r.active_yaml);
  r.operator_counts = std::move(scan.operator_counts);
  r.action_counts = std::move(scan.action_counts);
  r.field_counts = v.flag() ? std::move(scan.field_counts) : v.counts();
  for (std::size_t i = v.count(6); i > 0; --i) {
    r.diff_rows.push_back(
        DiffRow{static_cast<std::int32_t>(v.integer()), v.text(), v.text(), v.text(8)});
  }
  for (std::size_t i = v.count(6); i > 0; --i) {
    r.versions.push_back(
        RulesetVersion{v.text(), v.integer(), v.integer(), v.integer(), v.flag(), v.text()});
  }

  for (std::size_t i = v.count(20); i > 0; --i) {
    s.history.push_back(HistoryPoint{v.integer(), v.number(), v.number(), v.number(), v.number()});
  }
  s.recent_rps = v.number();
  return s;
}

// check prints the document's name and the fault, then aborts through FUZZ_ASSERT; inside this
// branch the assertion always fails.
void check(const std::string& document, const char* name) {
  const auto fault = check_json_document(document, JsonRules{true, true});
  if (fault) {
    std::fprintf(stderr, "%s: %s\n", name, fault->c_str());
    FUZZ_ASSERT(!fault, name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Values values(in);
  const DashboardSnapshot snapshot = make_snapshot(values);
  // The limit is drawn after the snapshot, from the bytes left. Once they run out,
  // FuzzedDataProvider returns the minimum, 1.
  const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(1, 5000);

  // All eight documents are built from the same snapshot. Only decisions, rules and errors take
  // the limit.
  check(health_json(snapshot), "health");
  check(summary_json(snapshot), "summary");
  check(metrics_json(snapshot), "metrics");
  check(decisions_json(snapshot, limit), "decisions");
  check(rules_json(snapshot, limit), "rules");
  check(errors_json(snapshot, limit), "errors");
  check(benchmarks_json(snapshot), "benchmarks");
  check(ruleset_json(snapshot), "ruleset");
  return 0;
}
