#include "readers/metrics_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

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
    EXPECT_EQ(got[i].value, static_cast<double>(i + 1));
  }
}

TEST(ParseMetricsText, ReadsOneSampleLine) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* line;
    bool kept;
    const char* name;
    Labels labels;
    double value;  // a NaN here asks for a NaN
  } cases[] = {
      {"m 7\r", true, "m", {}, 7},                       // CR line end
      {"   m 7", true, "m", {}, 7},                      // leading blanks
      {"m \t  7", true, "m", {}, 7},                     // several blanks and tabs before the value
      {"m\t7", true, "m", {}, 7},                        // a tab as the gap
      {"m\t7 8", true, "m", {}, 7},                      // a tab before a later blank is the gap
      {"m 12abc", true, "m", {}, 12},                    // text after the number is ignored
      {"m +Inf", true, "m", {}, inf},                    // the format's infinity
      {"m -Inf", true, "m", {}, -inf},                   // and its negative
      {"m NaN", true, "m", {}, std::nan("")},            // not a number
      {"m 1e3", true, "m", {}, 1000},                    // an exponent
      {"m 0x10", true, "m", {}, 16},                     // strtod's hexadecimal form
      {"m 1e999", true, "m", {}, inf},                   // beyond double range
      {"m abc", false, "", {}, 0},                       // letters are no value
      {"m -", false, "", {}, 0},                         // a lone minus sign
      {"m", false, "", {}, 0},                           // no gap, no value
      {"  # TYPE m counter", false, "", {}, 0},          // comment after leading blanks
      {"m{a=\"1\" 4", true, "m", {}, 4},                 // "{" without "}": no labels
      {"m{a=\"1\"} 3", true, "m", {{"a", "1"}}, 3},      // a closed label set
      {"m{} 3", true, "m", {}, 3},                       // empty braces
      {"{a=\"1\"} 3", true, "", {{"a", "1"}}, 3},        // an empty name
      {"m}x{a=\"1\" 3", true, "m}x", {}, 3},             // the only "}" stands before the "{"
      {"m{a=\"x}y\"} 3", true, "m", {{"a", "x}y"}}, 3},  // the last "}" closes the set
      {"m{a=\"x y\"} 3", true, "m", {{"a", "x y"}}, 3},  // a blank inside quotes is kept
      {"m{a=\"x 5y\"} 3", true, "m", {{"a", "x 5y"}}, 3},   // ... a number after it is no value
      {"m{a=\"x\ty\"}\t3", true, "m", {{"a", "x\ty"}}, 3},  // so is a tab
      // blanks in two values, then a timestamp
      {"m{a=\"x  y\",b=\"z \"} 3 1700000000000", true, "m", {{"a", "x  y"}, {"b", "z "}}, 3},
      {"m{a=\"q\\\" r\"} 3", true, "m", {{"a", "q\" r"}}, 3},  // an escaped quote does not close
      // an escaped backslash, then the closing quote
      {"m{a=\"x\\\\\",b=\"y z\"} 3", true, "m", {{"a", "x\\"}, {"b", "y z"}}, 3},
      {"m{a=\"} {\"} 3", true, "m", {{"a", "} {"}}, 3},  // braces and a blank inside quotes
      {"m{a=\"x y\"}", false, "", {}, 0},                // no blank outside quotes: no value
      {"m{a=\"1\", b=\"2\"} 3", false, "", {}, 0},       // a blank between labels still ends it
      {"m 3 {a=\"x y\"}", true, "m", {}, 3},             // quotes count only after a "{"
      {"m{a=\"x y 4", false, "", {}, 0},        // an unclosed quote: cut at the first blank
      {"m{a=\"x 4 y", true, "m", {}, 4},        // ... as a line without quotes would be
      {"m{a=\"x\\\" 4", true, "m", {}, 4},      // an escaped quote leaves it unclosed
      {"m{a=\"x y\",b=\"4", false, "", {}, 0},  // so does a later quote without a close
      {"m{a=\"x 4\",b=\"4", true, "m", {}, 4},  // ... the line is cut at its first blank
      {"m{a=\"x y\"} 3 \"z", true, "m", {{"a", "x y"}}, 3},  // a quote after the gap is no value's
  };
  for (const auto& c : cases) {
    const std::vector<MetricSample> got = parse_metrics_text(c.line);
    ASSERT_EQ(got.size(), c.kept ? 1u : 0u) << c.line;
    if (!c.kept) continue;
    EXPECT_EQ(got[0].name, c.name) << c.line;
    EXPECT_EQ(got[0].labels, c.labels) << c.line;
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

TEST(ParseMetricLabels, ReadsQuotedAndBareValues) {
  struct Case {
    const char* text;
    Labels want;
  } cases[] = {
      {"a=\"1\",b=\"2\"", {{"a", "1"}, {"b", "2"}}},        // two quoted values
      {"a=1,b=two", {{"a", "1"}, {"b", "two"}}},            // bare values up to the comma
      {"a= x ,b=2", {{"a", " x "}, {"b", "2"}}},            // bare values are not trimmed
      {"a=\"1\",a=\"2\"", {{"a", "2"}}},                    // the later value wins
      {"", {}},                                             // empty text
      {" , ,", {}},                                         // only separators
      {"a=\"1\",b", {{"a", "1"}}},                          // a key without "=" ends the text
      {"a=\"1\",b=", {{"a", "1"}, {"b", ""}}},              // "=" as the last byte: empty value
      {"a=\"say \\\"hi\\\"\"", {{"a", "say \"hi\""}}},      // escaped double quotes
      {"a=\"back\\\\slash\"", {{"a", "back\\slash"}}},      // an escaped backslash
      {"a=\"line\\nfeed\"", {{"a", "line\nfeed"}}},         // \n is a line feed
      {"a=\"x,y\",b=\"z\"", {{"a", "x,y"}, {"b", "z"}}},    // a comma inside quotes
      {"a=\"open,b=\"z\"", {{"a", "open,b="}}},             // the next quote closes it
      {"a=\"unclosed", {{"a", "unclosed"}}},                // missing closing quote runs to the end
      {"a=\"ends\\", {{"a", "ends\\"}}},                    // a backslash as the last byte
      {"a=\"x\\\\\",b=\"2\"", {{"a", "x\\"}, {"b", "2"}}},  // an escaped backslash, then the quote
      {"a=\"x\\\"", {{"a", "x\""}}},                        // an escaped quote at the end: unclosed
      {"a=\"1\"b=\"2\"", {{"a", "1"}, {"b", "2"}}},         // no comma needed after a quoted value
      {" key =\"v\"", {{"key", "v"}}},                      // keys are trimmed
      {"=\"v\"", {{"", "v"}}},                              // an empty key
      {"a=\"1\", \tb=\"2\"", {{"a", "1"}, {"b", "2"}}},     // spaces after the comma
  };
  for (const auto& c : cases) EXPECT_EQ(parse_metric_labels(c.text), c.want) << c.text;
}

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
  for (const auto& c : cases) EXPECT_EQ(histogram_mean(c.samples, "h"), c.want) << c.what;
}

TEST(FirstUnlabelledValue, TakesTheFirstUnlabelledSampleOfTheExactName) {
  const std::vector<MetricSample> samples = {sample("c_total", 9, {{"shard", "1"}}),
                                             sample("c_total_x", 8), sample("c_total", 1),
                                             sample("c_total", 2)};
  EXPECT_EQ(first_unlabelled_value(samples, "c_total"), 1);
  EXPECT_EQ(first_unlabelled_value(samples, "c"), 0);
  EXPECT_EQ(first_unlabelled_value({}, "c_total"), 0);
}

}  // namespace
