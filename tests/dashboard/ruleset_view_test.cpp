/*
 * Tests RulesetSource::load, which reads an active rules file, a candidate file and a history
 * directory into one RulesetState view and fills the SourceStatus named "ruleset" from the active
 * file alone. Each test writes its files into a TempDir before it builds the source, then calls
 * load with a fresh status. The cases run from nothing configured to all three inputs present, a
 * missing active file, and a candidate with no active file. They also cover which candidates still
 * get diff rows, and one source loaded repeatedly while its active file turns invalid and then
 * disappears.
 */
#include "dashboard/ruleset_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "readers/clock.h"
#include "support/source_status.h"
#include "support/test_files.h"

namespace {

// kActive holds one rule (op eq, action deny). kCandidate changes rule a's op to gt on its third
// line and adds rule b on its fifth line, which gives the two diff rows expected below. Rule b has
// no op or action.
const char* const kActive = "rules:\n  - id: a\n    op: eq\n    action: deny\n";
const char* const kCandidate = "rules:\n  - id: a\n    op: gt\n    action: deny\n  - id: b\n";

// Empty paths for all three inputs leave the status unconfigured under the name "ruleset", and the
// view holds only zeros and empty collections.
TEST(RulesetSource, NothingConfiguredGivesAnEmptyViewAndAnIdleStatus) {
  RulesetSource source("", "", "");
  SourceStatus status;
  const RulesetState view = source.load(status);
  EXPECT_TRUE(is_unconfigured(status, "ruleset"));
  EXPECT_FALSE(view.active_configured);
  EXPECT_FALSE(view.candidate_configured);
  EXPECT_EQ(view.active_bytes, 0);
  EXPECT_EQ(view.active_error, "");
  EXPECT_TRUE(view.operator_counts.empty());
  EXPECT_TRUE(view.diff_rows.empty());
  EXPECT_TRUE(view.versions.empty());
}

TEST(RulesetSource, ValidActiveFileMakesTheStatusActiveWithSizeAndTime) {
  TempDir dir;
  write_file(dir.file("active.yaml"), kActive);
  write_file(dir.file("candidate.yaml"), kCandidate);
  std::filesystem::create_directory(dir.file("history"));
  write_file(dir.file("history") + "/v1.yaml", kActive);
  RulesetSource source(dir.file("active.yaml"), dir.file("candidate.yaml"), dir.file("history"));

  SourceStatus status;
  // before and after bound the time at which load runs; is_good_read receives them together with
  // the expected path and byte count, which is the size of kActive.
  const std::int64_t before = unix_now_ms();
  const RulesetState view = source.load(status);
  const std::int64_t after = unix_now_ms();

  EXPECT_TRUE(is_good_read(status, "ruleset", dir.file("active.yaml"),
                           static_cast<std::int64_t>(std::string(kActive).size()), before, after));

  EXPECT_TRUE(view.active_valid);
  EXPECT_EQ(view.active_yaml, kActive);
  EXPECT_EQ(view.active_rule_count, 1);
  EXPECT_EQ(view.operator_counts, (CountMap{{"eq", 1}}));
  EXPECT_EQ(view.action_counts, (CountMap{{"deny", 1}}));
  EXPECT_TRUE(view.candidate_valid);
  EXPECT_EQ(view.candidate_rule_count, 2);
  EXPECT_EQ(view.candidate_yaml, kCandidate);
  ASSERT_EQ(view.diff_rows.size(), 2u);
  EXPECT_EQ(view.diff_rows[0].line, 3);
  EXPECT_EQ(view.diff_rows[0].kind, "changed");
  EXPECT_EQ(view.diff_rows[1].line, 5);
  EXPECT_EQ(view.diff_rows[1].kind, "added");
  ASSERT_EQ(view.versions.size(), 1u);
  EXPECT_EQ(view.versions[0].path, dir.file("history") + "/v1.yaml");
  // load also keeps the view it returns in source.cache.
  EXPECT_EQ(source.cache.active_yaml, kActive);  // the cache holds the latest view
}

// The status reports 0 bytes for a missing file, while the view reports -1 for the same file. The
// history path names no directory, so versions stays empty.
TEST(RulesetSource, MissingActiveFileShowsMinusOneInTheViewAndZeroInTheStatus) {
  TempDir dir;
  RulesetSource source(dir.file("missing.yaml"), "", dir.file("no-such-dir"));
  SourceStatus status;
  const RulesetState view = source.load(status);
  EXPECT_TRUE(status.configured);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.bytes, 0);
  EXPECT_EQ(status.last_success_ms, 0);
  EXPECT_EQ(status.last_error, "file not found or not readable");
  EXPECT_EQ(view.active_bytes, -1);
  EXPECT_EQ(view.active_rule_count, 0);
  EXPECT_EQ(view.active_modified_ms, 0);
  EXPECT_EQ(view.active_yaml, "");
  EXPECT_TRUE(view.versions.empty());
}

// The status follows only the active path, so it stays unconfigured here. The diff and the
// operator counts need the active file, so they stay empty.
TEST(RulesetSource, OnlyACandidateFillsItsFieldsButNeitherStatusNorDiff) {
  TempDir dir;
  write_file(dir.file("candidate.yaml"), kCandidate);
  RulesetSource source("", dir.file("candidate.yaml"), "");
  SourceStatus status;
  const RulesetState view = source.load(status);
  EXPECT_FALSE(status.configured);
  EXPECT_FALSE(status.active);
  EXPECT_TRUE(view.candidate_configured);
  EXPECT_TRUE(view.candidate_valid);
  EXPECT_EQ(view.candidate_rule_count, 2);
  EXPECT_TRUE(view.diff_rows.empty());
  EXPECT_TRUE(view.operator_counts.empty());  // counts come from the active file only
}

// Each case replaces the candidate next to a valid active file. The blank-and-newline candidate is
// rejected as empty, yet its text is not empty, so it still produces diff rows.
TEST(RulesetSource, DiffNeedsTwoNonEmptyTextsButNotTwoValidFiles) {
  TempDir dir;
  write_file(dir.file("active.yaml"), kActive);
  struct Case {
    const char* what;
    const char* candidate;  // nullptr: no candidate file at all
    std::size_t want_rows;
    const char* want_error;
  } cases[] = {
      {"missing candidate", nullptr, 0, "file not found or not readable"},
      {"zero-byte candidate", "", 0, "empty rules file"},
      {"candidate of blanks and newlines", " \n\n", 4, "empty rules file"},
  };
  for (const auto& c : cases) {
    // The file is removed before each case so that the previous case's candidate cannot leak into
    // the nullptr case.
    std::filesystem::remove(dir.file("candidate.yaml"));
    if (c.candidate != nullptr) write_file(dir.file("candidate.yaml"), c.candidate);
    RulesetSource source(dir.file("active.yaml"), dir.file("candidate.yaml"), "");
    SourceStatus status;
    const RulesetState view = source.load(status);
    EXPECT_EQ(view.diff_rows.size(), c.want_rows) << c.what;
    EXPECT_EQ(view.candidate_error, c.want_error) << c.what;
    EXPECT_FALSE(view.candidate_valid) << c.what;
  }
}

// One source is loaded three times: with a valid file, an invalid file, and no file. Each load
// replaces every field of the view, so nothing from an earlier valid load survives.
TEST(RulesetSource, ActiveFileTurnedInvalidReplacesTheWholeViewAtOnce) {
  TempDir dir;
  write_file(dir.file("active.yaml"), kActive);
  RulesetSource source(dir.file("active.yaml"), "", "");
  SourceStatus first;
  source.load(first);
  ASSERT_TRUE(first.active);

  // This text lacks the top-level "rules:" key. The field counts still come from it ("amount"
  // once), bytes still reports its size, and last_success_ms falls back to 0.
  const std::string broken = "- id: a\n  field: amount\n";
  write_file(dir.file("active.yaml"), broken);
  SourceStatus second;
  const RulesetState view = source.load(second);
  EXPECT_FALSE(second.active);
  EXPECT_EQ(second.last_error, "missing top-level rules:");
  EXPECT_EQ(second.last_success_ms, 0);
  EXPECT_EQ(second.bytes, static_cast<std::int64_t>(broken.size()));
  EXPECT_FALSE(view.active_valid);
  EXPECT_EQ(view.active_error, "missing top-level rules:");
  EXPECT_TRUE(view.operator_counts.empty());  // nothing left of the valid file
  EXPECT_TRUE(view.action_counts.empty());
  EXPECT_EQ(view.field_counts, (CountMap{{"amount", 1}}));
  EXPECT_EQ(view.active_yaml, broken);

  // Once the file is gone, its text and its field counts are cleared too.
  std::filesystem::remove(dir.file("active.yaml"));
  SourceStatus third;
  const RulesetState gone = source.load(third);
  EXPECT_EQ(third.last_error, "file not found or not readable");
  EXPECT_EQ(gone.active_yaml, "");
  EXPECT_TRUE(gone.field_counts.empty());
  EXPECT_EQ(gone.active_rule_count, 0);
}

}  // namespace
