// The number conversions of outside text: the "limit" parameter, the
// command line's numbers (strtol, cut to 32 bits), the bounded strtod prefix
// and the truncation to 64 bits. Each is compared with the C library call it
// stands for; the truncation is fed every double bit pattern, where UBSan
// catches any out-of-range conversion.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_assert.h"
#include "readers/number.h"
#include "web/limit_param.h"

namespace {

bool same_double(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // A terminated copy, cut at the first NUL as a C string would be.
  const std::string text(input.substr(0, input.find('\0')));

  const long wide = std::strtol(text.c_str(), nullptr, 10);
  const std::int32_t low = parse_int32_prefix(text.c_str());
  FUZZ_ASSERT(static_cast<std::uint32_t>(low) ==
                  static_cast<std::uint32_t>(static_cast<unsigned long>(wide)),
              "the low 32 bits of strtol");

  for (const std::int32_t fallback : {100, 200, 500}) {
    const std::int32_t limit = limit_from_text(text, fallback);
    if (low > 0) {
      FUZZ_ASSERT(limit == (low < kMaxLimit ? low : kMaxLimit), "a positive value, capped");
    } else {
      FUZZ_ASSERT(limit == fallback, "anything else gives the fallback");
    }
  }

  const auto prefix = strtod_prefix(input);
  char* end = nullptr;
  const double want = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) {
    FUZZ_ASSERT(!prefix, "absent when strtod reads nothing");
  } else {
    FUZZ_ASSERT(prefix && same_double(*prefix, want), "the value strtod reads");
  }

  if (size >= sizeof(double)) {
    double v;
    std::memcpy(&v, data, sizeof v);
    const std::int64_t t = truncate_to_int64(v);
    if (std::isfinite(v) && std::fabs(v) < 9223372036854775808.0) {
      FUZZ_ASSERT(static_cast<double>(t) == std::trunc(v), "truncated toward zero");
    } else {
      FUZZ_ASSERT(t == std::numeric_limits<std::int64_t>::min(), "no 64-bit equivalent");
    }
  }
  if (prefix) (void)truncate_to_int64(*prefix);
  return 0;
}
