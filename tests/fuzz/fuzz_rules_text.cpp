// The rules file scan and count_yaml_value over arbitrary texts. Besides
// memory and UB errors it checks the outcome table: one of the fixed
// messages, valid exactly when there is no message, rule counts that agree
// with the message, and count maps that only ever hold usable values.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_assert.h"
#include "readers/rules_file.h"
#include "readers/text.h"

namespace {

std::int64_t total(const CountMap& counts) {
  std::int64_t sum = 0;
  for (const auto& [value, count] : counts) {
    FUZZ_ASSERT(count >= 1, "only counted values are kept");
    FUZZ_ASSERT(!value.empty() && value.front() != '[' && value.front() != '{',
                "empty values and flow collections are never counted");
    sum += count;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const RulesScan scan = scan_rules_text(content);

  FUZZ_ASSERT(scan.valid == scan.error.empty(), "valid exactly when there is no message");
  FUZZ_ASSERT(scan.error.empty() || scan.error == "empty rules file" ||
                  scan.error == "missing top-level rules:" || scan.error == "no rule ids found",
              "a fixed message");
  if (scan.valid) FUZZ_ASSERT(scan.rule_count >= 1, "a valid file has a rule");
  if (scan.error == "no rule ids found") FUZZ_ASSERT(scan.rule_count == 0, "no rules counted");
  if (scan.error == "empty rules file") {
    FUZZ_ASSERT(trim(content).empty(), "only blank text is empty");
    FUZZ_ASSERT(scan.rule_count == 0 && scan.operator_counts.empty() &&
                    scan.action_counts.empty() && scan.field_counts.empty(),
                "an empty file counts nothing");
  }

  const auto lines = split_lines(content);
  const auto line_count = static_cast<std::int64_t>(lines.size());
  FUZZ_ASSERT(scan.rule_count <= line_count, "at most one rule per line");
  FUZZ_ASSERT(total(scan.operator_counts) <= line_count, "at most one op per line");
  FUZZ_ASSERT(total(scan.field_counts) <= line_count, "at most one field per line");
  FUZZ_ASSERT(total(scan.action_counts) <= 2 * line_count, "action and decision per line");

  // Each line alone, with the first line of the text as an arbitrary key.
  const std::string key = lines.empty() ? std::string("op") : trim(lines.front());
  for (const std::string& raw : lines) {
    const std::string line = trim(raw);
    CountMap counts;
    count_yaml_value(line, key, counts);
    FUZZ_ASSERT(total(counts) <= 1, "one line counts at most once");
  }
  return 0;
}
