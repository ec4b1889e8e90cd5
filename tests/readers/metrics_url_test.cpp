#include "readers/metrics_url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ParseMetricsUrl, SplitsHostPortAndPathAfterTheScheme) {
  const std::string invalid = kMetricsUrlInvalidMessage;
  struct Case {
    const char* after_scheme;
    const char* host;
    std::int32_t port;
    const char* path;
    std::string error;
  } cases[] = {
      {"h:9464/metrics", "h", 9464, "/metrics", ""},          // the usual form
      {"h", "h", 80, "/", ""},                                // defaults for port and path
      {"h/", "h", 80, "/", ""},                               // a bare slash
      {"h:9464/metrics?x=1", "h", 9464, "/metrics?x=1", ""},  // the query travels with the path
      {"h:80abc/", "h", 80, "/", ""},                         // the port stops at a non-digit
      {"h:65536/", "h", 65536, "/", ""},                      // no upper bound on the port
      {"h:9464?x=1", "h", 9464, "/", ""},                     // no slash: the query is lost
      {"[::1]:9464/metrics", "[::1]", 9464, "/metrics", ""},  // brackets stay in the host
      {"[::1]/metrics", "[:", 1, "/metrics", ""},             // split at the last colon
      {"h:4294967376/", "h", 80, "/", ""},                    // 2^32 + 80 keeps its low 32 bits
      {"", "", 80, "/", invalid},                             // nothing after the scheme
      {"/metrics", "", 80, "/metrics", invalid},              // no host
      {":9464/metrics", "", 9464, "/metrics", invalid},       // empty host before the port
      {"h:/metrics", "h", 0, "/metrics", invalid},            // an empty port is 0
      {"h:0/", "h", 0, "/", invalid},                         // port 0
      {"h:-5/", "h", -5, "/", invalid},                       // a negative port
      {"h:abc/", "h", 0, "/", invalid},                       // no digits
  };
  for (const auto& c : cases) {
    const ParsedUrl got = parse_metrics_url(std::string("http://") + c.after_scheme);
    EXPECT_EQ(got.host, c.host) << c.after_scheme;
    EXPECT_EQ(got.port, c.port) << c.after_scheme;
    EXPECT_EQ(got.path, c.path) << c.after_scheme;
    EXPECT_EQ(got.error, c.error) << c.after_scheme;
  }
}

TEST(ParseMetricsUrl, AcceptsOnlyTheExactLowerCaseHttpScheme) {
  const char* rejected[] = {
      "https://h:9464/metrics",  // another scheme
      "HTTP://h:9464/metrics",   // the scheme in capitals
      " http://h:9464/metrics",  // a leading space
      "http:/",                  // shorter than the prefix
      "",                        // empty
      "h:9464/metrics",          // no scheme at all
  };
  for (const char* url : rejected) {
    EXPECT_EQ(parse_metrics_url(url).error, kMetricsUrlSchemeMessage) << url;
  }
}

}  // namespace
