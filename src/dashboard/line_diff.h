// The positional line diff of the active and the candidate rules texts.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "dashboard/ruleset_view.h"

// The most rows a diff holds; later differing positions are not looked at.
inline constexpr std::size_t kMaxDiffRows = 500;

// One row per line position (no alignment) at which the two texts, split by
// split_lines, differ byte for byte, in line order, at most kMaxDiffRows.
// A line missing from one side compares as the empty text. The kind is
// "added" when the active line is empty, else "changed" when the candidate
// line is not empty, else "removed". Pure; linear in the longer text.
std::vector<DiffRow> line_diff(std::string_view active, std::string_view candidate);
