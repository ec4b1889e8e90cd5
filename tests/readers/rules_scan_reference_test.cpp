// scan_rules_text counts all four keys of a line in one walk over its colons
// and takes its lines as views; these cases hold it to the rule applied key
// by key (count_yaml_value on each trimmed line of split_lines), on lines
// built to put the keys, their look-alikes and several colons together. A
// scan without counting, and a file validated without count maps, must
// report the same outcome.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "readers/rules_file.h"
#include "readers/text.h"
#include "support/test_files.h"

namespace {

RulesScan reference_scan(const std::string& content) {
  RulesScan scan;
  for (const std::string& raw : split_lines(content)) {
    const std::string line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    count_yaml_value(line, "op", scan.operator_counts);
    count_yaml_value(line, "action", scan.action_counts);
    count_yaml_value(line, "decision", scan.action_counts);
    count_yaml_value(line, "field", scan.field_counts);
  }
  return scan;
}

std::string random_rules(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "op:", "action:", "decision:", "field:", "op",   ":",        " ",     "  ",
      "\t",  "#",       " #",        "x",      "gt",   "'a'",      "\"b\"", "[c]",
      "{d}", "-",       "_",         "sub",    "top:", "my_",      "\r\n",  "\n",
      "\n",  "rules:",  "- id: r",   "id:",    "e",    "fieldop:", "ion:"};
  std::string text;
  const std::size_t pieces = rng() % 60;
  for (std::size_t i = 0; i < pieces; ++i)
    text += kPieces[rng() % (sizeof kPieces / sizeof *kPieces)];
  return text;
}

TEST(ScanRulesText, CountsLikeTheKeyByKeyRuleOnEveryLine) {
  std::mt19937 rng(3);
  TempDir dir;
  const std::string path = dir.file("rules.yaml");
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_rules(rng);
    const RulesScan got = scan_rules_text(text);
    const RulesScan want = reference_scan(text);
    EXPECT_EQ(got.operator_counts, want.operator_counts) << text;
    EXPECT_EQ(got.action_counts, want.action_counts) << text;
    EXPECT_EQ(got.field_counts, want.field_counts) << text;

    const RulesScan uncounted = scan_rules_text(text, false);
    EXPECT_EQ(uncounted.valid, got.valid) << text;
    EXPECT_EQ(uncounted.error, got.error) << text;
    EXPECT_EQ(uncounted.rule_count, got.rule_count) << text;
    EXPECT_TRUE(uncounted.operator_counts.empty() && uncounted.action_counts.empty() &&
                uncounted.field_counts.empty())
        << text;

    if (round % 10 != 0) continue;
    write_file(path, text);
    std::string content;
    bool valid = false;
    std::string error;
    std::int64_t rule_count = 0;
    std::int64_t bytes = 0;
    std::int64_t modified_ms = 0;
    validate_rules_file(path, content, valid, error, rule_count, bytes, modified_ms);
    EXPECT_EQ(content, text);
    EXPECT_EQ(valid, got.valid) << text;
    EXPECT_EQ(error, got.error) << text;
    EXPECT_EQ(rule_count, got.rule_count) << text;
  }
}

}  // namespace
