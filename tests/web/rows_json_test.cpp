/*
 * Checks the decisions and errors documents built from a DashboardSnapshot: empty states, the cut
 * to the last limit rows, and the field order and escaping of each row. with_rows fills both logs
 * with the same timestamps, so one case table serves both documents. int_values reads the numbers
 * back out of the text, so the tests compare timestamps and not whole documents.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "web/documents.h"

namespace {

// The values of every integer member `key` in `text`, in order.
std::vector<long long> int_values(const std::string& text, const std::string& key) {
  std::vector<long long> out;
  // The needle carries the quotes and the colon, so only a member named exactly key matches.
  // std::stoll reads the digits after it and stops at the following comma or brace.
  const std::string needle = "\"" + key + "\":";
  // Searching again from at + 1 moves past the match just found, so each occurrence is read once,
  // in text order.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    out.push_back(std::stoll(text.substr(at + needle.size())));
  }
  return out;
}

DashboardSnapshot with_rows(int count) {
  DashboardSnapshot snap;
  for (int i = 1; i <= count; ++i) {
    DecisionRow d;
    d.ts_ms = i;
    d.decision = "allow";
    snap.decisions.rows.push_back(d);
    ErrorRow e;
    e.ts_ms = i;
    // Odd timestamps get E_ODD and even ones get E_EVEN. Ten rows therefore give five of each,
    // matching the expected code_counts.
    e.code = i % 2 ? "E_ODD" : "E_EVEN";
    snap.errors.rows.push_back(e);
    ++snap.errors.code_counts[e.code];
  }
  // total_recent is set here and not computed from the rows. In these tests it equals the row
  // count.
  snap.decisions.total_recent = count;
  snap.errors.total_recent = count;
  return snap;
}

TEST(RowsJson, EmptyStatesGiveZeroTotalsAndEmptyArrays) {
  const DashboardSnapshot snap;
  EXPECT_EQ(decisions_json(snap, 500), R"({"total_recent":0,"rows":[]})");
  EXPECT_EQ(errors_json(snap, 200), R"({"total_recent":0,"code_counts":{},"rows":[]})");
}

TEST(RowsJson, WritesTheLastLimitRowsOldestFirstAndTotalsOverAllRows) {
  const DashboardSnapshot snap = with_rows(10);
  struct Case {
    std::size_t limit;
    std::vector<long long> want_ts;
  } cases[] = {
      {3, {8, 9, 10}},                          // cut: the newest three, oldest first
      {1, {10}},                                // only the newest
      {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},    // exactly the row count
      {5000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // above the row count: all rows
      {0, {}},                                  // never passed by the routes: no rows
  };
  for (const auto& c : cases) {
    const std::string decisions = decisions_json(snap, c.limit);
    const std::string errors = errors_json(snap, c.limit);
    EXPECT_EQ(int_values(decisions, "ts_ms"), c.want_ts) << c.limit;
    EXPECT_EQ(int_values(errors, "ts_ms"), c.want_ts) << c.limit;
    // rfind starting at position 0 can only match at the start, so a result of 0 means the
    // document begins with this header for every limit.
    EXPECT_EQ(decisions.rfind(R"({"total_recent":10,"rows":[)", 0), 0u) << decisions;
    EXPECT_EQ(
        errors.rfind(R"({"total_recent":10,"code_counts":{"E_EVEN":5,"E_ODD":5},"rows":[)", 0), 0u)
        << errors;
  }
}

TEST(RowsJson, DecisionRowHasEveryFieldInOrderEscapedWithNonFiniteScoreAsZero) {
  DashboardSnapshot snap;
  DecisionRow row;
  row.ts_ms = -1;
  row.ruleset_version = "v\"2";
  row.batch_row = 7;
  row.matched = true;
  row.decision = "deny";
  // The first row expects a NaN score to be written as 0. The second row reuses every field except
  // matched and a finite score, so the two rows differ only there.
  row.score = std::nan("");
  row.risk_band = "high\n";
  row.winning_rule_id = "r\\1";
  snap.decisions.rows.push_back(row);
  row.matched = false;
  row.score = 0.25;
  snap.decisions.rows.push_back(row);
  snap.decisions.total_recent = 2;

  EXPECT_EQ(decisions_json(snap, 500),
            R"({"total_recent":2,"rows":[)"
            R"({"ts_ms":-1,"ruleset_version":"v\"2","batch_row":7,"matched":true,)"
            R"("decision":"deny","score":0,"risk_band":"high\n","winning_rule_id":"r\\1"},)"
            R"({"ts_ms":-1,"ruleset_version":"v\"2","batch_row":7,"matched":false,)"
            R"("decision":"deny","score":0.25,"risk_band":"high\n","winning_rule_id":"r\\1"}]})");
}

TEST(RowsJson, ErrorRowHasEveryFieldInOrderWithAbsentRowIndexAsMinusOne) {
  DashboardSnapshot snap;
  ErrorRow row;
  row.ts_ms = 1700000000000;
  row.code = "E_PARSE";
  row.message = std::string("bad\0byte", 8);
  row.source = "in/a.csv";
  row.row_index = -1;
  row.column_name = "amount";
  snap.errors.rows.push_back(row);
  snap.errors.code_counts["E_PARSE"] = 1;
  snap.errors.total_recent = 1;

  EXPECT_EQ(errors_json(snap, 200),
            R"({"total_recent":1,"code_counts":{"E_PARSE":1},"rows":[)"
            R"({"ts_ms":1700000000000,"code":"E_PARSE","message":"bad\u0000byte",)"
            R"("source":"in/a.csv","row_index":-1,"column_name":"amount"}]})");
}

}  // namespace
