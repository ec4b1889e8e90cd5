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

// The plain decimal number at `at` (a sign, at most 15 digits with at most one
// point, and then no byte that strtod would read on: no exponent, point or
// digit), converted without strtod; absent for any other text, which goes to
// strtod. Its digits form an integer below 2^53, exact in a double, and the
// division by an exact power of ten is rounded once, correctly, as strtod
// rounds: the value is the same, bit for bit, negative zero included.
std::optional<double> plain_decimal(std::string_view text, std::size_t at) {
  const std::size_t size = text.size();
  bool negative = false;
  if (at < size && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  const std::size_t first_digit = at;
  std::uint64_t digits = 0;
  while (at < size && text[at] >= '0' && text[at] <= '9') {
    digits = digits * 10 + static_cast<std::uint64_t>(text[at] - '0');
    ++at;
  }
  std::size_t count = at - first_digit;
  std::size_t fraction = 0;
  if (at < size && text[at] == '.') {
    const std::size_t first_fraction = ++at;
    while (at < size && text[at] >= '0' && text[at] <= '9') {
      digits = digits * 10 + static_cast<std::uint64_t>(text[at] - '0');
      ++at;
    }
    fraction = at - first_fraction;
    count += fraction;
  }
  // More than 15 digits may overflow the integer or pass 2^53.
  if (count == 0 || count > 15) return std::nullopt;
  if (at < size) {
    const char next = text[at];
    // An exponent, a second point, or the x of a hexadecimal constant.
    if (next == 'e' || next == 'E' || next == '.' || next == 'x' || next == 'X')
      return std::nullopt;
  }
  double value = static_cast<double>(digits);
  if (fraction > 0) value /= kExactPowersOfTen[fraction];
  return negative ? -value : value;
}

}  // namespace

std::optional<double> strtod_prefix(std::string_view text) {
  std::size_t end_of_run = 0;
  while (end_of_run < text.size() && is_space_byte(text[end_of_run])) ++end_of_run;
  if (const std::optional<double> plain = plain_decimal(text, end_of_run)) return plain;

  // strtod needs a terminated text: copy only the run it could consume, since
  // it stops at the first other byte anyway.
  while (end_of_run < text.size() && could_be_in_number(text[end_of_run])) ++end_of_run;
  const std::string copy(text.substr(0, end_of_run));
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str()) return std::nullopt;
  return value;
}
