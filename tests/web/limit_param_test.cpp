/*
 * Checks that the "limit" text converts like strtol through the shared case table, and that only
 * the first of repeated limit parameters counts.
 */
#include "web/limit_param.h"

#include <gtest/gtest.h>

#include "web/limit_param_cases.h"

namespace {

TEST(LimitParam, ConvertsLikeStrtolAndFallsBackOutsideOneToFiveThousand) {
  for (const auto& c : kLimitTextCases) EXPECT_EQ(limit_from_text(c.text, 500), c.want) << c.text;
}

TEST(LimitParam, UsesTheFirstLimitOfTheRequest) {
  httplib::Request req;
  EXPECT_EQ(limit_param(req, 100), 100);
  req.params.emplace("limit", "7");
  req.params.emplace("limit", "9");
  EXPECT_EQ(limit_param(req, 100), 7);
}

}  // namespace
