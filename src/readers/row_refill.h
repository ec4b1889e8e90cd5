// Refilling a log source's cached rows from the lines of a new reading.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "readers/text.h"

// Makes `rows` hold one row per non-blank line, oldest first, each filled by
// fill(line, row), which must set every field of the row. The rows of the
// last reading are overwritten in place, so their strings keep their blocks;
// rows beyond the new count are dropped at the end. No row moves during the
// call (room for every line is reserved first), so views into the filled rows
// stay valid after it, also after `rows` is moved, until the rows are next
// changed.
template <typename Row, typename Fill>
void refill_rows(const std::vector<std::string_view>& lines, std::vector<Row>& rows, Fill fill) {
  rows.reserve(lines.size());
  std::size_t used = 0;
  for (const std::string_view line : lines) {
    if (trim_view(line).empty()) continue;
    if (used == rows.size()) rows.emplace_back();
    fill(line, rows[used++]);
  }
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(used), rows.end());
}
