// strtod_prefix converts plain decimals without strtod; these cases hold it
// to strtod, bit for bit, on plain decimals and on every text close to one
// that strtod reads differently (exponents, hexadecimal, too many digits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "readers/number.h"

namespace {

// What strtod reads from a terminated copy: absent when it reads nothing.
std::optional<double> reference(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return std::nullopt;
  return value;
}

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (std::isnan(*a) && std::isnan(*b)) return true;
  return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

TEST(StrtodPrefix, AgreesWithStrtodBitForBit) {
  const char* const fixed[] = {
      "0",
      "-0",
      "+0",
      "-0.0",
      "5.",
      ".5",
      "-.5",
      ".",
      "-",
      "+",
      "1765800000123",
      "49.54",
      "0.1",
      "0.3",
      "2.675",
      "9007199254740993",
      "999999999999999",
      "1000000000000000",
      "123456789012345.6",
      "0.000000000000001",
      "0.1234567890123456",
      "1e5",
      "1E5",
      "1e",
      "1.5e+3",
      "0x10",
      "0X1p4",
      "00x1",
      "1x",
      "12abc",
      "1..2",
      "1.2.3",
      "  7,",
      "\t-3}",
      "- 5",
      "inf",
      "nan",
      "1,5",
      "3.14159265358979",
  };
  for (const char* text : fixed) {
    EXPECT_TRUE(same(strtod_prefix(text), reference(text))) << text;
  }

  // Random texts from digits, points, signs, exponent letters and stops.
  static const char kBytes[] = "0123456789012345678901234567890123456789..-+eEx,} a";
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t length = rng() % 22;
    for (std::size_t i = 0; i < length; ++i) text += kBytes[rng() % (sizeof kBytes - 1)];
    EXPECT_TRUE(same(strtod_prefix(text), reference(text))) << text;
  }
}

}  // namespace
