#include "readers/number.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "readers/text.h"

std::int64_t truncate_to_int64(double v) {
  constexpr double two_pow_63 = 9223372036854775808.0;
  if (!(std::fabs(v) < two_pow_63)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::int32_t parse_int32_prefix(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long>(value)));
}

namespace {

// Bytes strtod may consume after leading spaces: signs, digits, letters, the
// point, and the parentheses and underscore of a nan tail.
bool could_be_in_number(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
         c == '-' || c == '.' || c == '(' || c == ')' || c == '_';
}

}  // namespace

std::optional<double> strtod_prefix(std::string_view text) {
  // strtod needs a terminated text: copy only the run it could consume, since
  // it stops at the first other byte anyway.
  std::size_t end_of_run = 0;
  while (end_of_run < text.size() && is_space_byte(text[end_of_run])) ++end_of_run;
  while (end_of_run < text.size() && could_be_in_number(text[end_of_run])) ++end_of_run;
  const std::string copy(text.substr(0, end_of_run));
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str()) return std::nullopt;
  return value;
}
