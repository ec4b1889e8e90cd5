#include "dashboard/line_diff.h"

#include <cstdint>
#include <string>
#include <utility>

#include "readers/text.h"

std::vector<DiffRow> line_diff(std::string_view active, std::string_view candidate) {
  // Both texts are walked line by line side by side, as views: only the
  // lines of the rows are copied, and the walk ends at the last row.
  std::size_t a_pos = 0;
  std::size_t c_pos = 0;
  std::vector<DiffRow> rows;
  for (std::size_t i = 0; rows.size() < kMaxDiffRows; ++i) {
    std::string_view a;
    std::string_view c;
    const bool a_has = next_line(active, a_pos, a);
    const bool c_has = next_line(candidate, c_pos, c);
    if (!a_has && !c_has) break;
    if (a == c) continue;
    DiffRow row;
    row.line = static_cast<std::int32_t>(i + 1);
    row.active = std::string(a);
    row.candidate = std::string(c);
    row.kind = a.empty() ? "added" : (!c.empty() ? "changed" : "removed");
    rows.push_back(std::move(row));
  }
  return rows;
}
