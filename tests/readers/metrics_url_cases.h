// The case tables of the metrics URL rules. The unit tests check every
// case; the fuzz target's seeds are written from the same rows
// (tests/fuzz/write_seeds.cpp), so that a case added here is a seed too.
#pragma once

#include <cstdint>
#include <string>

#include "readers/metrics_url.h"

// URLs after "http://", with what parse_metrics_url makes of them.
struct MetricsUrlCase {
  const char* after_scheme;
  const char* host;
  std::int32_t port;
  const char* path;
  std::string error;
};

inline const MetricsUrlCase kMetricsUrlCases[] = {
    {"h:9464/metrics", "h", 9464, "/metrics", ""},                // the usual form
    {"h", "h", 80, "/", ""},                                      // defaults for port and path
    {"h/", "h", 80, "/", ""},                                     // a bare slash
    {"h:9464/metrics?x=1", "h", 9464, "/metrics?x=1", ""},        // the query travels with the path
    {"h:80abc/", "h", 80, "/", ""},                               // the port stops at a non-digit
    {"h:65536/", "h", 65536, "/", ""},                            // no upper bound on the port
    {"h:9464?x=1", "h", 9464, "/", ""},                           // no slash: the query is lost
    {"[::1]:9464/metrics", "[::1]", 9464, "/metrics", ""},        // brackets stay in the host
    {"[::1]/metrics", "[:", 1, "/metrics", ""},                   // split at the last colon
    {"h:4294967376/", "h", 80, "/", ""},                          // 2^32 + 80 keeps its low 32 bits
    {"", "", 80, "/", kMetricsUrlInvalidMessage},                 // nothing after the scheme
    {"/metrics", "", 80, "/metrics", kMetricsUrlInvalidMessage},  // no host
    {":9464/metrics", "", 9464, "/metrics",
     kMetricsUrlInvalidMessage},                                    // empty host before the port
    {"h:/metrics", "h", 0, "/metrics", kMetricsUrlInvalidMessage},  // an empty port is 0
    {"h:0/", "h", 0, "/", kMetricsUrlInvalidMessage},               // port 0
    {"h:-5/", "h", -5, "/", kMetricsUrlInvalidMessage},             // a negative port
    {"h:abc/", "h", 0, "/", kMetricsUrlInvalidMessage},             // no digits
};

// URLs refused for their scheme.
inline const char* const kRejectedMetricsUrls[] = {
    "https://h:9464/metrics",  // another scheme
    "HTTP://h:9464/metrics",   // the scheme in capitals
    " http://h:9464/metrics",  // a leading space
    "http:/",                  // shorter than the prefix
    "",                        // empty
    "h:9464/metrics",          // no scheme at all
};
