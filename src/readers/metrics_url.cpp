#include "readers/metrics_url.h"

#include "readers/number.h"

namespace {
constexpr std::string_view kScheme = "http://";
}  // namespace

ParsedUrl parse_metrics_url(std::string_view url) {
  ParsedUrl parsed;
  if (url.substr(0, kScheme.size()) != kScheme) {
    parsed.error = kMetricsUrlSchemeMessage;
    return parsed;
  }
  const std::string_view rest = url.substr(kScheme.size());
  std::string_view authority = rest;
  // The authority ends at the first slash; without one the path keeps its default "/".
  const std::size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    parsed.path = std::string(rest.substr(slash));
  }
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    parsed.host = std::string(authority);
  } else {
    parsed.host = std::string(authority.substr(0, colon));
    // strtol needs a terminated text; the copy ends where the authority ends.
    const std::string port_text(authority.substr(colon + 1));
    parsed.port = parse_int32_prefix(port_text.c_str());
  }
  // "host:" reads no digits and gives port 0, which is rejected here; a URL without a colon keeps
  // port 80.
  if (parsed.host.empty() || parsed.port < 1) parsed.error = kMetricsUrlInvalidMessage;
  return parsed;
}
