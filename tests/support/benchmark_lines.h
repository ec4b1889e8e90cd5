// The benchmark results read from a stream, line by line: the reference that
// the dashboard's own parse of a whole text is held to, and the parser of
// the tests that build results as text.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dashboard/benchmark_results.h"
#include "readers/text.h"

// The rows of every line of `in` (read to its end with getline, so a "\r"
// stays in its line): blank lines and lines without a format dropped, one
// row per (format, target_json_bytes, records, batch_size) with the last
// such line winning whole, in ascending order of those four (format
// byte-wise, the numbers as signed values).
inline std::vector<BenchmarkRow> parse_benchmark_lines(std::istream& in) {
  using Case = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>;
  std::map<Case, BenchmarkRow> by_case;
  std::string line;
  while (std::getline(in, line)) {
    if (trim(line).empty()) continue;
    BenchmarkRow row = parse_benchmark_line(line);
    if (row.format.empty()) continue;
    Case key(row.format, row.target_json_bytes, row.records, row.batch_size);
    by_case[std::move(key)] = std::move(row);
  }
  std::vector<BenchmarkRow> rows;
  rows.reserve(by_case.size());
  for (auto& entry : by_case) rows.push_back(std::move(entry.second));
  return rows;
}
