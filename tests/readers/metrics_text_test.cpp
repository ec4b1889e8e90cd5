/*
 * Checks the metrics text parser and the lookups built on its samples. parse_metrics_text turns a
 * body into one sample per sample line, in line order. parse_metrics_text_at_most does the same
 * but gives no value once a body holds more samples than the cap. Single-line and label cases come
 * from the shared tables in metrics_text_cases.h, so every row there is checked here. The cap test
 * uses kMetricsSampleCap, the same limit the scrape applies.
 */
#include "readers/metrics_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "readers/metrics_scrape.h"
#include "readers/metrics_text_cases.h"

namespace {

using Labels = std::map<std::string, std::string>;

TEST(ParseMetricsText, KeepsSampleLinesAndPassesOverCommentsAndBlankLines) {
  const std::vector<MetricSample> got = parse_metrics_text(
      "up 1\n"
      "# HELP requests_total Requests.\n"
      "\n"
      "requests_total{method=\"get\",code=\"200\"} 2.5 1700000000123\n");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "up");
  EXPECT_TRUE(got[0].labels.empty());
  EXPECT_EQ(got[0].value, 1.0);
  EXPECT_EQ(got[1].name, "requests_total");
  // Labels compare as a std::map, so key order in the text does not matter: "code" sorts before
  // "method".
  EXPECT_EQ(got[1].labels, (Labels{{"code", "200"}, {"method", "get"}}));
  EXPECT_EQ(got[1].value, 2.5);  // the timestamp is not the value
}

TEST(ParseMetricsText, KeepsEveryLineInOrderWithoutMerging) {
  const std::vector<MetricSample> got =
      parse_metrics_text("a 1\nb{x=\"1\"} 2\na 3\nb{x=\"1\"} 4\nlast 5");  // no final line feed
  ASSERT_EQ(got.size(), 5u);
  const char* names[] = {"a", "b", "a", "b", "last"};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, names[i]);
    // Values run 1 to 5 in line order, so a value matching its index plus one shows that the
    // repeated "a" and "b" lines were kept apart, not merged.
    EXPECT_EQ(got[i].value, static_cast<double>(i + 1));
  }
}

TEST(ParseMetricsText, ReadsOneSampleLine) {
  for (const auto& c : kMetricsLineCases) {
    const std::vector<MetricSample> got = parse_metrics_text(c.line);
    ASSERT_EQ(got.size(), c.kept ? 1u : 0u) << c.line;
    if (!c.kept) continue;
    EXPECT_EQ(got[0].name, c.name) << c.line;
    EXPECT_EQ(got[0].labels, c.labels) << c.line;
    // NaN never equals itself, so a NaN row is checked with isnan rather than EXPECT_EQ.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(got[0].value)) << c.line;
    } else {
      EXPECT_EQ(got[0].value, c.value) << c.line;
    }
  }
}

TEST(ParseMetricsText, BodyWithoutSampleLinesGivesNoSamples) {
  EXPECT_TRUE(parse_metrics_text("").empty());
  EXPECT_TRUE(parse_metrics_text("<html>\n<body>Not found</body>\n</html>\n").empty());
  EXPECT_TRUE(parse_metrics_text("\n\n# only comments\n").empty());
}

TEST(ParseMetricsTextAtMost, TakesTheScrapesCapOfSamplesAndStopsPastIt) {
  const std::size_t cap = kMetricsSampleCap;
  const auto lines = [](std::size_t n) {
    std::string body;
    // Each "a 1\n" is four bytes, so the body needs exactly 4 * n.
    body.reserve(4 * n);
    for (std::size_t i = 0; i < n; ++i) body += "a 1\n";
    return body;
  };
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::size_t> want;
  } cases[] = {
      {"exactly the cap", lines(cap), cap},
      {"one sample above it", lines(cap + 1), std::nullopt},
      {"lines that give no sample do not count", lines(cap) + "# HELP a A.\n\nbare\nb x\n", cap},
      {"a last sample without a line feed counts", lines(cap) + "b 2", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_metrics_text_at_most(c.body, cap);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    ASSERT_EQ(got->size(), *c.want) << c.what;
    // In every case that has a value, the extra lines after the capped "a" lines give no sample,
    // so the last sample is still an "a".
    EXPECT_EQ(got->back().name, "a") << c.what;
  }
  // Below the cap it gives what the uncapped parse gives.
  const std::string body = "a 1\nb{x=\"1\",y=\"2\"} 2\n# c\n";
  EXPECT_EQ(parse_metrics_text_at_most(body, 2)->size(), 2u);
  EXPECT_EQ((*parse_metrics_text_at_most(body, 2))[1].labels, parse_metrics_text(body)[1].labels);
  // The body holds two samples, so a cap of 1 is exceeded by the second and gives no value.
  EXPECT_FALSE(parse_metrics_text_at_most(body, 1).has_value());
  // An empty body under a cap of 0 is an empty list, not a failure.
  EXPECT_TRUE(parse_metrics_text_at_most("", 0)->empty());
}

TEST(ParseMetricLabels, ReadsQuotedAndBareValues) {
  for (const auto& c : kMetricLabelsCases) EXPECT_EQ(parse_metric_labels(c.text), c.want) << c.text;
}

// MetricSample is built in field order name, labels, value.
MetricSample sample(const char* name, double value, Labels labels = {}) {
  return MetricSample{name, std::move(labels), value};
}

TEST(HistogramMean, DividesTheLastUnlabelledSumByTheLastUnlabelledCount) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    std::vector<MetricSample> samples;
    double want;
  } cases[] = {
      {"sum 10, count 4", {sample("h_sum", 10), sample("h_count", 4)}, 2.5},
      {"a later sum wins", {sample("h_sum", 10), sample("h_count", 4), sample("h_sum", 20)}, 5},
      {"a labelled sum is never used",
       {sample("h_sum", 10, {{"le", "1"}}), sample("h_count", 4)},
       0},
      {"a labelled count is never used",
       {sample("h_sum", 10), sample("h_count", 4), sample("h_count", 1, {{"x", "y"}})},
       2.5},
      {"count 0", {sample("h_sum", 10), sample("h_count", 0)}, 0},
      {"negative count", {sample("h_sum", 10), sample("h_count", -2)}, 0},
      {"NaN count", {sample("h_sum", 10), sample("h_count", nan)}, 0},
      {"no count", {sample("h_sum", 10)}, 0},
      {"no sum", {sample("h_count", 4)}, 0},
      {"other histograms do not count",
       {sample("hx_sum", 10), sample("hx_count", 4), sample("h_sum2", 1)},
       0},
  };
  // For base "h", only h_sum and h_count count. A count that is 0, negative, NaN or missing gives
  // 0; for example, a later sum of 20 over a count of 4 gives 5.
  for (const auto& c : cases) EXPECT_EQ(histogram_mean(c.samples, "h"), c.want) << c.what;
}

TEST(FirstUnlabelledValue, TakesTheFirstUnlabelledSampleOfTheExactName) {
  const std::vector<MetricSample> samples = {sample("c_total", 9, {{"shard", "1"}}),
                                             sample("c_total_x", 8), sample("c_total", 1),
                                             sample("c_total", 2)};
  // Gives 1 because the labelled 9 and the differently named c_total_x are skipped.
  EXPECT_EQ(first_unlabelled_value(samples, "c_total"), 1);
  // A name that only prefixes c_total matches nothing and gives 0, as does an empty list.
  EXPECT_EQ(first_unlabelled_value(samples, "c"), 0);
  EXPECT_EQ(first_unlabelled_value({}, "c_total"), 0);
}

}  // namespace
