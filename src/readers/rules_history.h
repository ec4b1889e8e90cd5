// Listing of the rules history directory: every YAML version with its size,
// time and validation, newest first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "readers/records.h"

// The most versions a history listing holds.
inline constexpr std::size_t kMaxRulesVersions = 200;

// The regular files (links followed) directly inside `dir` whose extension
// is exactly ".yaml" or ".yml", sorted by modified_ms newest first (equal
// times in no defined order), cut to the newest kMaxRulesVersions, each of
// those validated by validate_rules_file. Each entry is judged by itself: a
// failed size or time query gives that entry bytes -1 or modified_ms 0. Empty
// when `dir` is no directory or cannot be opened; a walk that fails part-way
// keeps the entries found so far. Cost: two metadata queries per matching
// file, and a whole read of the listed ones only, on every call.
std::vector<RulesetVersion> scan_rules_history(const std::string& dir);
