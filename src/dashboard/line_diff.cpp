#include "dashboard/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "readers/text.h"

std::vector<DiffRow> line_diff(std::string_view active, std::string_view candidate) {
  const std::vector<std::string> a_lines = split_lines(active);
  const std::vector<std::string> c_lines = split_lines(candidate);
  const std::size_t n = std::max(a_lines.size(), c_lines.size());
  const std::string none;

  std::vector<DiffRow> rows;
  for (std::size_t i = 0; i < n && rows.size() < kMaxDiffRows; ++i) {
    const std::string& a = i < a_lines.size() ? a_lines[i] : none;
    const std::string& c = i < c_lines.size() ? c_lines[i] : none;
    if (a == c) continue;
    DiffRow row;
    row.line = static_cast<std::int32_t>(i + 1);
    row.active = a;
    row.candidate = c;
    row.kind = a.empty() ? "added" : (!c.empty() ? "changed" : "removed");
    rows.push_back(std::move(row));
  }
  return rows;
}
