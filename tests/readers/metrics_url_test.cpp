#include "readers/metrics_url.h"

#include <gtest/gtest.h>

#include <string>

#include "readers/metrics_url_cases.h"

namespace {

TEST(ParseMetricsUrl, SplitsHostPortAndPathAfterTheScheme) {
  for (const auto& c : kMetricsUrlCases) {
    const ParsedUrl got = parse_metrics_url(std::string("http://") + c.after_scheme);
    EXPECT_EQ(got.host, c.host) << c.after_scheme;
    EXPECT_EQ(got.port, c.port) << c.after_scheme;
    EXPECT_EQ(got.path, c.path) << c.after_scheme;
    EXPECT_EQ(got.error, c.error) << c.after_scheme;
  }
}

TEST(ParseMetricsUrl, AcceptsOnlyTheExactLowerCaseHttpScheme) {
  for (const char* url : kRejectedMetricsUrls) {
    EXPECT_EQ(parse_metrics_url(url).error, kMetricsUrlSchemeMessage) << url;
  }
}

}  // namespace
