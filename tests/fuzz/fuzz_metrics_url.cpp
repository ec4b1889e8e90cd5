// parse_metrics_url over arbitrary texts. An accepted URL must be one the
// scrape can hand to the HTTP client as it stands: the exact scheme, a
// non-empty host, a positive port, a path that starts with "/"; a rejected
// one carries one of the two fixed messages.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_assert.h"
#include "readers/metrics_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const ParsedUrl parsed = parse_metrics_url(url);
  const bool has_scheme = url.substr(0, 7) == "http://";
  if (!has_scheme) {
    FUZZ_ASSERT(parsed.error == kMetricsUrlSchemeMessage, "scheme message without http://");
    return 0;
  }
  FUZZ_ASSERT(!parsed.path.empty() && parsed.path.front() == '/', "path starts with /");
  FUZZ_ASSERT(parsed.host.find('/') == std::string::npos, "host ends before the path");
  FUZZ_ASSERT(parsed.host.size() + 7 <= url.size(), "host comes from the URL");
  if (parsed.error.empty()) {
    FUZZ_ASSERT(!parsed.host.empty() && parsed.port >= 1, "accepted URLs are usable");
  } else {
    FUZZ_ASSERT(parsed.error == kMetricsUrlInvalidMessage, "the invalid-URL message");
    FUZZ_ASSERT(parsed.host.empty() || parsed.port < 1, "rejected for a reason");
  }
  return 0;
}
