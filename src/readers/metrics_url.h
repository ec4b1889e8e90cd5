// Taking the metrics URL apart: plain http:// only, host, port and request
// target. Pure function of the text: no resolution, no network, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Messages of a rejected metrics URL.
inline constexpr const char* kMetricsUrlSchemeMessage = "only http:// metrics URLs are supported";
inline constexpr const char* kMetricsUrlInvalidMessage = "invalid metrics URL";

// The metrics URL taken apart; lives for one scrape.
struct ParsedUrl {
  std::string host;        // handed to the HTTP client unchanged
  std::int32_t port = 80;  // no upper bound is checked
  std::string path = "/";  // request target, query and fragment included
  std::string error;       // non-empty when the URL is rejected
};

// Splits `url` into host, port and path. The URL must start with exactly
// "http://" (else `error` is the scheme message); the authority ends at the
// first "/", the port follows its last ":" and is read as strtol does, then
// cut to its low 32 bits. An empty host or a port below 1 sets the invalid
// message. Brackets get no special meaning. Never fails otherwise.
ParsedUrl parse_metrics_url(std::string_view url);
