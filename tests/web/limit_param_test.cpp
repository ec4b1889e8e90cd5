#include "web/limit_param.h"

#include <gtest/gtest.h>

namespace {

TEST(LimitParam, ConvertsLikeStrtolAndFallsBackOutsideOneToFiveThousand) {
  struct Case {
    const char* text;
    std::int32_t want;
  } cases[] = {
      {"3", 3},
      {"5000", 5000},
      {"5001", 5000},  // capped
      {"99999", 5000},
      {"10abc", 10},  // conversion stops at the first non-digit
      {"  7", 7},     // leading blanks accepted
      {"+8", 8},
      {"0", 500},  // not positive: fallback
      {"-5", 500},
      {"abc", 500},                   // no digits
      {"", 500},                      // "limit" written without "="
      {"4294967297", 1},              // low 32 bits of 2^32 + 1
      {"99999999999999999999", 500},  // strtol saturates; its low 32 bits are -1
  };
  for (const auto& c : cases) EXPECT_EQ(limit_from_text(c.text, 500), c.want) << c.text;
}

TEST(LimitParam, UsesTheFirstLimitOfTheRequest) {
  httplib::Request req;
  EXPECT_EQ(limit_param(req, 100), 100);
  req.params.emplace("limit", "7");
  req.params.emplace("limit", "9");
  EXPECT_EQ(limit_param(req, 100), 7);
}

}  // namespace
