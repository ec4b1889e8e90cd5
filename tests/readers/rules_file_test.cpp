/*
 * Tests the rules text scan and validate_rules_file. count_yaml_value and scan_rules_text run on
 * in-memory text from the case tables. validate_rules_file runs on real files in a temporary
 * directory: missing, directory, dangling link, FIFO, device, sparse oversized, unreadable, blank,
 * linked and one with a far time. The Validation helper presets every out-parameter, so each
 * outcome shows exactly which outputs it writes and which it leaves alone.
 */
#include "readers/rules_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "readers/rules_file_cases.h"
#include "support/test_files.h"

namespace {

// Sets both the access and the modification time to sec plus nsec. ASSERT_EQ in a void helper
// returns only from the helper, so a failure marks the test failed but the caller goes on.
void set_mtime(const std::string& path, std::int64_t sec, long nsec) {
  const timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The out-parameters of one validate_rules_file call, preset to values that
// no outcome writes so that an untouched one shows.
struct Validation {
  std::string content = "untouched";
  bool valid = true;
  std::string error = "untouched";
  std::int64_t rule_count = 77;
  std::int64_t bytes = 55;
  std::int64_t modified_ms = 33;
  CountMap operators{{"stale", 1}};
  CountMap actions{{"stale", 1}};
  CountMap fields{{"stale", 1}};

  void run(const std::string& path) {
    validate_rules_file(path, content, valid, error, rule_count, bytes, modified_ms, &operators,
                        &actions, &fields);
  }
};

// Each row counts at most one value. A non-null want must therefore be the map's only key, with
// count 1.
TEST(CountYamlValue, CountsTheValueOfTheFirstWholeKeyOnly) {
  for (const auto& c : kCountYamlValueCases) {
    CountMap counts;
    count_yaml_value(c.line, c.key, counts);
    if (c.want == nullptr) {
      EXPECT_TRUE(counts.empty()) << c.line;
    } else {
      EXPECT_EQ(counts, (CountMap{{c.want, 1}})) << c.line;
    }
  }
}

TEST(ScanRulesText, ReportsTheFirstFailingTestInOrder) {
  for (const auto& c : kScanRulesTextCases) {
    const RulesScan scan = scan_rules_text(c.text);
    EXPECT_EQ(scan.valid, c.valid) << c.text;
    EXPECT_EQ(scan.error, c.error) << c.text;
    EXPECT_EQ(scan.rule_count, c.rule_count) << c.text;
  }
}

// The commented first line adds nothing, and CRLF and LF lines mix. r2's decision and action both
// go to the action map. "'gt' # again" is cut at the comment and unquoted, so gt counts twice:
// once from r1 and once from r2.
TEST(ScanRulesText, CountsOperatorsActionsAndFieldsOfEveryLine) {
  const std::string text =
      "# op: commented\n"
      "rules:\r\n"
      "  - id: r1\r\n"
      "    field: amount\r\n"
      "    op: gt\r\n"
      "    action: deny\r\n"
      "  - id: r2\n"
      "    when: {field: country, op: eq}\n"
      "    decision: deny\n"
      "    op: 'gt' # again\n"
      "    action: \"review\"\n";
  const RulesScan scan = scan_rules_text(text);
  EXPECT_TRUE(scan.valid);
  EXPECT_EQ(scan.rule_count, 2);
  // action and decision share one map; inside the one-line mapping each key's
  // value runs to the end of the line.
  EXPECT_EQ(scan.operator_counts, (CountMap{{"eq}", 1}, {"gt", 2}}));
  EXPECT_EQ(scan.action_counts, (CountMap{{"deny", 2}, {"review", 1}}));
  EXPECT_EQ(scan.field_counts, (CountMap{{"amount", 1}, {"country, op: eq}", 1}}));
}

TEST(ScanRulesText, InvalidTextStillReportsItsCounts) {
  // The text fails for want of a rules: line. Its id line and op line are still counted.
  const RulesScan scan = scan_rules_text("- id: a\n  op: lt\n");
  EXPECT_FALSE(scan.valid);
  EXPECT_EQ(scan.error, "missing top-level rules:");
  EXPECT_EQ(scan.rule_count, 1);
  EXPECT_EQ(scan.operator_counts, (CountMap{{"lt", 1}}));
}

// The untouched presets (77, 33, "untouched" and the stale map) show that these failures write
// nothing beyond bytes -1, valid and the error.
TEST(ValidateRulesFile, PathThatIsNoRegularFileWritesOnlyBytesValidAndError) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("rules.yaml"));
  std::filesystem::create_symlink(dir.file("gone.yaml"), dir.file("dangling.yaml"));
  for (const std::string& path :
       {dir.file("missing.yaml"), dir.file("rules.yaml"), dir.file("dangling.yaml")}) {
    Validation v;
    v.run(path);
    EXPECT_EQ(v.bytes, -1) << path;
    EXPECT_FALSE(v.valid) << path;
    EXPECT_EQ(v.error, "file not found or not readable") << path;
    EXPECT_EQ(v.rule_count, 77) << path;
    EXPECT_EQ(v.modified_ms, 33) << path;
    EXPECT_EQ(v.content, "untouched") << path;
    EXPECT_EQ(v.operators, (CountMap{{"stale", 1}})) << path;
  }
}

TEST(ValidateRulesFile, FileAboveTheCapIsTooLargeAndIsNotRead) {
  TempDir dir;
  const std::string path = dir.file("huge.yaml");
  write_file(path, "rules:\n- id: a\n");
  // Sparse: 10 GiB of holes after a valid head, never read.
  ASSERT_EQ(truncate(path.c_str(), std::int64_t{10} << 30), 0);
  set_mtime(path, 1700000000, 0);
  Validation v;
  v.run(path);
  EXPECT_FALSE(v.valid);
  EXPECT_EQ(v.error, "rules file too large");
  EXPECT_EQ(v.bytes, std::int64_t{10} << 30);
  // 1700000000 s plus 0 ns gives 1700000000000 ms. The time is written even though the file is
  // rejected.
  EXPECT_EQ(v.modified_ms, 1700000000000);
  EXPECT_EQ(v.content, "untouched");
  EXPECT_EQ(v.rule_count, 77);
  EXPECT_EQ(v.operators, (CountMap{{"stale", 1}}));
}

TEST(ValidateRulesFile, FileWhoseReadFailsDoesNotOpenAndGivesNoText) {
  // The process's own memory: a regular file sized 0 whose first read fails
  // with EIO, as a failing disk would.
  Validation v;
  v.run("/proc/self/mem");
  EXPECT_FALSE(v.valid);
  EXPECT_EQ(v.error, "failed to open rules file");
  // bytes 0 shows that the size from the metadata was written before the read failed. Content and
  // counts keep their presets.
  EXPECT_EQ(v.bytes, 0);
  EXPECT_EQ(v.content, "untouched");
  EXPECT_EQ(v.rule_count, 77);
  EXPECT_EQ(v.operators, (CountMap{{"stale", 1}}));
}

TEST(ValidateRulesFile, FileOfExactlyTheCapIsRead) {
  TempDir dir;
  const std::string path = dir.file("cap.yaml");
  const std::string head = "rules:\n- id: a\n";
  // The head plus the filler newlines is exactly kRulesFileCapBytes long. A file of exactly the
  // cap must be read whole.
  write_file(path, head + std::string(kRulesFileCapBytes - head.size(), '\n'));
  Validation v;
  v.run(path);
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.bytes, static_cast<std::int64_t>(kRulesFileCapBytes));
  EXPECT_EQ(v.content.size(), kRulesFileCapBytes);
}

TEST(ValidateRulesFile, FifoOrDeviceIsNeverWaitedOnOrRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe.yaml").c_str(), 0600), 0);
  // Opening a FIFO that has no writer blocks, and /dev/zero, reached through a link, never ends.
  // The test finishing at all, with bytes -1, shows both are turned away like a missing file.
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.yaml"));
  for (const std::string& path : {dir.file("pipe.yaml"), dir.file("zero.yaml")}) {
    Validation v;
    v.run(path);
    EXPECT_EQ(v.bytes, -1) << path;
    EXPECT_EQ(v.error, "file not found or not readable") << path;
    EXPECT_EQ(v.content, "untouched") << path;
  }
}

TEST(ValidateRulesFile, UnreadableFileReportsSizeAndTimeButNoText) {
  TempDir dir;
  const std::string path = dir.file("locked.yaml");
  write_file(path, "rules:\n- id: a\n");
  set_mtime(path, 1700000000, 250500000);
  // Mode 0 does not stop a privileged process, so the call runs through run_unprivileged. The test
  // is skipped when run.ran is false.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);

  const UnprivilegedRun run = run_unprivileged(dir, [&] {
    Validation v;
    v.run(path);
    return v.error + "|" + std::to_string(v.valid) + "|" + std::to_string(v.bytes) + "|" +
           std::to_string(v.modified_ms) + "|" + std::to_string(v.rule_count) + "|" + v.content +
           "|" + std::to_string(v.operators.size());
  });
  if (!run.ran) GTEST_SKIP() << run.why_not;
  // The report holds: the open error, valid 0, 15 bytes, and 1700000000 s plus 250500000 ns cut to
  // 1700000000250 ms. Then come the preset 77 and "untouched", and one operator entry, which is
  // the stale one.
  EXPECT_EQ(run.report, "failed to open rules file|0|15|1700000000250|77|untouched|1");
}

TEST(ValidateRulesFile, BlankFileKeepsItsBytesAndEmptiesTheCounts) {
  TempDir dir;
  const std::string path = dir.file("blank.yaml");
  // Six blank bytes: the file is read, so bytes and content are written. The empty-file result
  // also clears the stale entry from all three maps.
  write_file(path, "  \n\n\t\n");
  Validation v;
  v.run(path);
  EXPECT_FALSE(v.valid);
  EXPECT_EQ(v.error, "empty rules file");
  EXPECT_EQ(v.rule_count, 0);
  EXPECT_EQ(v.bytes, 6);
  EXPECT_EQ(v.content, "  \n\n\t\n");
  EXPECT_TRUE(v.operators.empty());
  EXPECT_TRUE(v.actions.empty());
  EXPECT_TRUE(v.fields.empty());
}

TEST(ValidateRulesFile, ValidFileThroughALinkHandsOutTextTimeAndOnlyItsOwnCounts) {
  TempDir dir;
  const std::string text = "rules:\n  - id: a\n    op: eq\n    field: amount\n";
  write_file(dir.file("real.yaml"), text);
  // 1600000000 s plus 999500000 ns gives 1600000000999 ms, so the sub-millisecond part is dropped,
  // not rounded up.
  set_mtime(dir.file("real.yaml"), 1600000000, 999500000);
  std::filesystem::create_symlink(dir.file("real.yaml"), dir.file("link.yaml"));

  Validation v;
  // The path is a symlink, so bytes and time are expected to be those of real.yaml.
  v.run(dir.file("link.yaml"));
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.error, "");
  EXPECT_EQ(v.rule_count, 1);
  EXPECT_EQ(v.bytes, static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(v.modified_ms, 1600000000999);
  EXPECT_EQ(v.content, text);
  EXPECT_EQ(v.operators, (CountMap{{"eq", 1}}));
  EXPECT_TRUE(v.actions.empty());
  EXPECT_EQ(v.fields, (CountMap{{"amount", 1}}));
}

TEST(ValidateRulesFile, TimeTheFileClockCannotHoldGivesZeroAndNoError) {
  TempDir dir;
  const std::string path = dir.file("future.yaml");
  write_file(path, "rules:\n- id: a\n");
  set_mtime(path, 13569465600, 0);  // 2400-01-01, beyond the 64-bit nanosecond range
  Validation v;
  v.run(path);
  // The time becomes 0, yet the file is still read and judged valid, so an unrepresentable time
  // raises no error.
  EXPECT_EQ(v.modified_ms, 0);
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.bytes, 15);
}

TEST(ValidateRulesFile, WithoutCountMapsStillReportsTheOutcome) {
  TempDir dir;
  write_file(dir.file("r.yaml"), "rules: []\n");
  std::string content;
  bool valid = true;
  std::string error;
  std::int64_t rule_count = 5;
  std::int64_t bytes = 0;
  std::int64_t modified_ms = 0;
  // Only the seven out-parameters are passed, so the three map pointers take their defaults.
  // "rules: []" has no id line, so rule_count 5 becomes 0 and bytes becomes 10.
  validate_rules_file(dir.file("r.yaml"), content, valid, error, rule_count, bytes, modified_ms);
  EXPECT_FALSE(valid);
  EXPECT_EQ(error, "no rule ids found");
  EXPECT_EQ(rule_count, 0);
  EXPECT_EQ(bytes, 10);
  EXPECT_GT(modified_ms, 0);
}

}  // namespace
