/*
 * Tests `line_diff`, which compares two texts line by line at the same position and never aligns
 * or shifts lines. So one line inserted at the top marks every later line as changed. A row is
 * "added" when the active line is blank or absent, "removed" when the candidate line is, and
 * "changed" otherwise. Line endings and a final newline do not count as differences, and output
 * stops after 500 rows.
 */
#include "dashboard/line_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Row =
    std::tuple<int, std::string, std::string, std::string>;  // line, kind, active, candidate

// Turns the rows into tuples so whole results compare with one `EXPECT_EQ` and print on failure.
std::vector<Row> rows_of(const std::string& active, const std::string& candidate) {
  std::vector<Row> rows;
  for (const DiffRow& r : line_diff(active, candidate)) {
    rows.emplace_back(r.line, r.kind, r.active, r.candidate);
  }
  return rows;
}

TEST(LineDiff, ComparesLinesByPositionAndNamesTheKindByWhichSideIsEmpty) {
  struct Case {
    const char* what;
    std::string active;
    std::string candidate;
    std::vector<Row> want;
  } cases[] = {
      {"identical texts", "rules:\n- id: a\n", "rules:\n- id: a\n", {}},
      {"CRLF against LF", "rules:\r\n- id: a\r\n", "rules:\n- id: a\n", {}},
      {"final newline or not", "rules:\n- id: a\n", "rules:\n- id: a", {}},
      {"candidate two lines longer",
       "rules:\n- id: a\n",
       "rules:\n- id: a\n- id: b\n  op: eq\n",
       {{3, "added", "", "- id: b"}, {4, "added", "", "  op: eq"}}},
      {"active longer", "a\nb\nc\n", "a\n", {{2, "removed", "b", ""}, {3, "removed", "c", ""}}},
      {"blank line past the other end", "a\n\n", "a\n", {}},
      {"blank active line facing text", "a\n\nc\n", "a\nb\nc\n", {{2, "added", "", "b"}}},
      {"text facing a blank candidate line", "a\nb\nc\n", "a\n\nc\n", {{2, "removed", "b", ""}}},
      {"indentation and trailing blanks",
       "  op: eq\nx\n",
       "    op: eq\nx \n",
       {{1, "changed", "  op: eq", "    op: eq"}, {2, "changed", "x", "x "}}},
      {"line inserted at the top",
       "a\nb\nb\n",
       "new\na\nb\nb\n",
       {{1, "changed", "a", "new"}, {2, "changed", "b", "a"}, {4, "added", "", "b"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows_of(c.active, c.candidate), c.want) << c.what;
}

TEST(LineDiff, StopsAtTheFirstFiveHundredDifferingPositions) {
  std::string active;
  std::string candidate;
  for (int i = 1; i <= 800; ++i) {
    active += "line " + std::to_string(i) + "\n";
    // Every third line stays equal, so rows skip those positions.
    candidate += (i % 3 == 0 ? "line " : "other ") + std::to_string(i) + "\n";
  }
  const std::vector<DiffRow> rows = line_diff(active, candidate);
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows.front().line, 1);
  EXPECT_EQ(rows[1].line, 2);
  EXPECT_EQ(rows[2].line, 4);
  EXPECT_EQ(rows.back().line, 749);  // 500 of the lines 1 to 749 are not multiples of 3
  for (const DiffRow& r : rows) EXPECT_EQ(r.kind, "changed");
}

}  // namespace
