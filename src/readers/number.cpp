#include "readers/number.h"

#include <cmath>
#include <cstdlib>
#include <limits>

std::int64_t truncate_to_int64(double v) {
  constexpr double two_pow_63 = 9223372036854775808.0;
  if (!(std::fabs(v) < two_pow_63)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::int32_t parse_int32_prefix(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}
