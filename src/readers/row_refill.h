// Refilling a log source's cached rows from the lines of a new reading.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "readers/text.h"

// Makes `rows` hold one row per line that is not blank, oldest first, each
// filled by fill(line, row), which must set every field of the row it gets.
// The rows of the last reading are overwritten in place, so their strings
// keep the blocks they have (a window read again every second mostly holds
// rows like the last one's: a row refilled costs no allocation where one
// freed and built again costs a release and an allocation for every string
// too long to live inside it); rows beyond the new count are dropped at the
// end. `rows` is reserved for every line before the first is filled, so
// views into the rows filled so far stay valid until the refill returns.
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
