// The double text takes a short path for decimals of few digits; these cases
// hold every path to printf's %.12g in the "C" locale, which the program never
// leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "support/json_value_text.h"
#include "web/json_text.h"

namespace {

std::string printf_text(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", value);
  return buf;
}

TEST(JsonDoubleText, AgreesWithPrintfAtTheEdgesOfTheShortForm) {
  const double cases[] = {
      0.0001,                       // smallest magnitude in fixed form
      std::nextafter(0.0001, 0.0),  // just below: exponent form
      std::nextafter(0.0001, 1.0),  // just above: needs all digits
      0.00009999999999995,          // rounds up to 0.0001
      0.00012,                      // leading zeros after the point
      999999999999.0,               // twelve integer digits
      999999999999.4,               // thirteen digits: rounded
      999999999999.5,               // rounds to 1e+12
      1e12,                         // exponent form
      123456789012.0,
      12345678901.25,
      1234567890.125,
      0.1 + 0.2,  // seventeen digits: rounded to twelve
      1643908.085,
      5.2324,
      0.0068,
      19.8846,
      49.54,
      -2.5,
      -0.001,
      100.336 / 1024,      // a quotient with many digits
      9007199254740993.0,  // beyond 2^53
      1.0,
      10.0,
      0.5,
      0.25,
      0.125,
      3.0,
      -7.0,
  };
  for (const double v : cases) EXPECT_EQ(json_double_text(v), printf_text(v)) << printf_text(v);
}

TEST(JsonDoubleText, AgreesWithPrintfOnRandomValuesOfEveryShape) {
  std::mt19937_64 rng(29);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    double v = 0.0;
    switch (i % 5) {
      case 0: {  // any finite bit pattern
        const std::uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) v = 1.5;
        break;
      }
      case 1:  // a decimal of up to six places, scaled over many decades
        v = std::round(unit(rng) * 1e6) / 1e6 * std::pow(10.0, static_cast<int>(rng() % 24) - 10);
        break;
      case 2:  // a reading with two to four decimals
        v = std::round(unit(rng) * 1e7 * std::pow(10.0, static_cast<int>(rng() % 3))) /
            std::pow(10.0, 2 + static_cast<int>(rng() % 3));
        break;
      case 3:  // a count
        v = static_cast<double>(rng() % 2000000000000ULL);
        break;
      default:  // a quotient
        v = -1.0 / static_cast<double>(1 + rng() % 100000);
    }
    ASSERT_EQ(json_double_text(v), printf_text(v)) << printf_text(v);
  }
}

}  // namespace
