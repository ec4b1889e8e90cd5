#include "readers/decision_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include "readers/clock.h"
#include "support/source_status.h"
#include "support/test_files.h"

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(DecisionLogSource, ReadsEachFieldByKeyLookup) {
  struct Case {
    const char* line;
    DecisionRow want;
  } cases[] = {
      // every field present
      {R"({"ts_ms":1700000000123,"ruleset_version":"v2","batch_row":7,"matched":true,)"
       R"("decision":"deny","score":0.75,"risk_band":"high","winning_rule_id":"r9"})",
       {1700000000123, "v2", 7, true, "deny", 0.75, "high", "r9"}},
      // a plain word: every field takes its default
      {"hello", {0, "", 0, false, "", 0.0, "", ""}},
      // an empty object
      {"{}", {0, "", 0, false, "", 0.0, "", ""}},
      // fractions truncate toward zero; 1e300 has no 64-bit equivalent
      {R"({"ts_ms":-1.5,"batch_row":1e300})", {-1, "", kMin, false, "", 0.0, "", ""}},
      // matched needs the four bytes t r u e at the value
      {R"({"matched":false})", {0, "", 0, false, "", 0.0, "", ""}},
      {R"({"matched":"true"})", {0, "", 0, false, "", 0.0, "", ""}},
      {R"({"matched":True})", {0, "", 0, false, "", 0.0, "", ""}},
      {R"({"matched":1})", {0, "", 0, false, "", 0.0, "", ""}},
      {R"({"matched": true})", {0, "", 0, true, "", 0.0, "", ""}},
      {R"({"matched":tru)", {0, "", 0, false, "", 0.0, "", ""}},
      // a decision value equal to a key name moves the later lookup
      {R"({"decision":"score","score":2})", {0, "", 0, false, "score", 2.0, "", ""}},
      // strings are unescaped
      {R"({"decision":"a\"b","winning_rule_id":"r\\1"})",
       {0, "", 0, false, "a\"b", 0.0, "", "r\\1"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("d.ndjson"), std::string(c.line) + "\n");
    DecisionLogSource source(dir.file("d.ndjson"), 10);
    SourceStatus status;
    const DecisionState state = load_once(source, status);
    ASSERT_EQ(state.rows.size(), 1u) << c.line;
    const DecisionRow& got = state.rows[0];
    EXPECT_EQ(got.ts_ms, c.want.ts_ms) << c.line;
    EXPECT_EQ(got.ruleset_version, c.want.ruleset_version) << c.line;
    EXPECT_EQ(got.batch_row, c.want.batch_row) << c.line;
    EXPECT_EQ(got.matched, c.want.matched) << c.line;
    EXPECT_EQ(got.decision, c.want.decision) << c.line;
    EXPECT_EQ(got.score, c.want.score) << c.line;
    EXPECT_EQ(got.risk_band, c.want.risk_band) << c.line;
    EXPECT_EQ(got.winning_rule_id, c.want.winning_rule_id) << c.line;
  }
}

TEST(DecisionLogSource, CountsRowsOfTheTailAndReportsActive) {
  TempDir dir;
  const std::string path = dir.file("d.ndjson");
  const std::string content =
      R"({"decision":"deny","risk_band":"high","winning_rule_id":"r1","ruleset_version":"v1","matched":true,"score":1})"
      "\r\n"
      "   \t\n"  // blank: no row
      R"({"decision":"allow","risk_band":"low","ruleset_version":"v2","score":2})"
      "\n"
      R"({"decision":"deny","risk_band":"","winning_rule_id":"r1","ruleset_version":"v1","matched":true})"
      "\n"
      "not json\n"
      R"({"decision":"Deny","score":5})";  // still being written: no final line feed
  write_file(path, content);
  DecisionLogSource source(path, 100);
  SourceStatus status;
  const std::int64_t before = unix_now_ms();
  const DecisionState state = load_once(source, status);
  const std::int64_t after = unix_now_ms();

  EXPECT_TRUE(is_good_read(status, "decision_log", path, static_cast<std::int64_t>(content.size()),
                           before, after));

  ASSERT_EQ(state.rows.size(), 5u);
  EXPECT_EQ(state.total_recent, 5);
  EXPECT_EQ(state.matched_recent, 2);
  EXPECT_EQ(state.rows[3].decision, "");  // the non-JSON line is a row of defaults
  EXPECT_EQ(state.rows[4].decision, "Deny");
  EXPECT_DOUBLE_EQ(state.avg_score_recent, 8.0 / 5.0);
  // Upper-case keys order before lower-case ones; empty values are not counted.
  EXPECT_EQ(state.decision_counts, (CountMap{{"Deny", 1}, {"allow", 1}, {"deny", 2}}));
  EXPECT_EQ(state.risk_band_counts, (CountMap{{"high", 1}, {"low", 1}}));
  EXPECT_EQ(state.winning_rule_counts, (CountMap{{"r1", 2}}));
  EXPECT_EQ(state.ruleset_versions, (std::set<std::string>{"v1", "v2"}));
  EXPECT_EQ(source.cache.total_recent, 5);  // the cache holds what was returned
}

TEST(DecisionLogSource, CountsThousandsOfWinningRulesInByteOrder) {
  // Thousands of distinct ids, short (kept inside the string) and long, with
  // upper-case letters, bytes from 0x80 up and ids that are prefixes of
  // others, each repeated a different number of times; against a map built
  // row by row. The same source then reads a log whose ids are partly the
  // same, partly gone and partly new.
  TempDir dir;
  const std::string path = dir.file("d.ndjson");
  DecisionLogSource source(path, 20000);
  for (const int shift : {0, 1500}) {
    std::string content;
    CountMap want;
    for (int i = 0; i < 12000; ++i) {
      const int id = (i * 7919) % 3001 + shift;
      std::string rule = "r" + std::to_string(id % 1000);
      if (id % 3 == 1) rule += "_long_rule_identifier_" + std::to_string(id);
      if (id % 5 == 2) rule = "R" + rule;
      if (id % 7 == 3) rule += "\xc3\xa9";
      content += R"({"winning_rule_id":")" + rule + "\"}\n";
      ++want[rule];
    }
    write_file(path, content);
    SourceStatus status;
    const DecisionState state = load_once(source, status);
    EXPECT_EQ(state.total_recent, 12000);
    EXPECT_GT(want.size(), 2000u);
    EXPECT_TRUE(state.winning_rule_counts == want) << "shift " << shift;
  }
}

// Every field of two states, row by row.
void expect_same_state(const DecisionState& got, const DecisionState& want, const std::string& at) {
  ASSERT_EQ(got.rows.size(), want.rows.size()) << at;
  for (std::size_t i = 0; i < got.rows.size(); ++i) {
    const DecisionRow& g = got.rows[i];
    const DecisionRow& w = want.rows[i];
    EXPECT_EQ(g.ts_ms, w.ts_ms) << at << " row " << i;
    EXPECT_EQ(g.ruleset_version, w.ruleset_version) << at << " row " << i;
    EXPECT_EQ(g.batch_row, w.batch_row) << at << " row " << i;
    EXPECT_EQ(g.matched, w.matched) << at << " row " << i;
    EXPECT_EQ(g.decision, w.decision) << at << " row " << i;
    EXPECT_EQ(g.score, w.score) << at << " row " << i;
    EXPECT_EQ(g.risk_band, w.risk_band) << at << " row " << i;
    EXPECT_EQ(g.winning_rule_id, w.winning_rule_id) << at << " row " << i;
  }
  EXPECT_EQ(got.decision_counts, want.decision_counts) << at;
  EXPECT_EQ(got.risk_band_counts, want.risk_band_counts) << at;
  EXPECT_EQ(got.winning_rule_counts, want.winning_rule_counts) << at;
  EXPECT_EQ(got.ruleset_versions, want.ruleset_versions) << at;
  EXPECT_EQ(got.total_recent, want.total_recent) << at;
  EXPECT_EQ(got.matched_recent, want.matched_recent) << at;
  EXPECT_EQ(got.avg_score_recent, want.avg_score_recent) << at;
}

TEST(DecisionLogSource, ReloadingGivesWhatAFreshSourceGives) {
  // One source reads the log as it changes between cycles: more rows, fewer,
  // fields that go missing, shorter and longer values, escapes, none at all.
  const std::string full =
      R"({"ts_ms":5,"ruleset_version":"version-long-enough-for-the-heap","batch_row":3,)"
      R"("matched":true,"decision":"deny","score":0.5,"risk_band":"high",)"
      R"("winning_rule_id":"r_a_winning_rule_with_a_long_identifier"})"
      "\n";
  const std::string bare = "{\"score\":1}\n";
  const std::string escaped = R"({"decision":"a\"b","winning_rule_id":"r\\1","matched":false})"
                              "\n";
  const std::string contents[] = {
      full + full + bare,
      full,
      bare + escaped + bare + full + "\n",
      escaped + escaped,
      "",
      full + full + full + full,
      bare,
      "\n \n",
      std::string(3, ' ') + "\n" + full + bare,
  };
  TempDir dir;
  const std::string path = dir.file("d.ndjson");
  DecisionLogSource reloaded(path, 4);
  for (std::size_t step = 0; step < std::size(contents); ++step) {
    write_file(path, contents[step]);
    SourceStatus status;
    const DecisionState got = load_once(reloaded, status);
    DecisionLogSource fresh(path, 4);
    const DecisionState want = load_once(fresh, status);
    expect_same_state(got, want, "step " + std::to_string(step));
    expect_same_state(reloaded.cache, want, "cache at step " + std::to_string(step));
  }
}

TEST(DecisionLogSource, DoesNotKeepTheRoomOfAValueOnceMuchLonger) {
  TempDir dir;
  const std::string path = dir.file("d.ndjson");
  write_file(path, "{\"decision\":\"" + std::string(1 << 20, 'x') + "\"}\n");
  DecisionLogSource source(path, 10);
  SourceStatus status;
  load_once(source, status);
  write_file(path, "{\"decision\":\"deny\"}\n");
  load_once(source, status);
  ASSERT_EQ(source.cache.rows.size(), 1u);
  EXPECT_EQ(source.cache.rows[0].decision, "deny");
  EXPECT_LT(source.cache.rows[0].decision.capacity(), 4096u);
}

TEST(DecisionLogSource, AveragesScoresOverAllRowsCountingMissingAsZero) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 20; ++i)
    content += R"({"score":1.0})"
               "\n";
  for (int i = 0; i < 20; ++i)
    content += R"({"decision":"x"})"
               "\n";
  write_file(dir.file("d"), content);
  DecisionLogSource source(dir.file("d"), 100);
  SourceStatus status;
  EXPECT_DOUBLE_EQ(load_once(source, status).avg_score_recent, 0.5);
}

TEST(DecisionLogSource, BlankLinesCountTowardTailLinesButGiveNoRows) {
  TempDir dir;
  write_file(dir.file("d"),
             "{\"decision\":\"a\"}\n{\"decision\":\"b\"}\n\n  \n{\"decision\":\"c\"}\n");
  DecisionLogSource source(dir.file("d"), 3);
  SourceStatus status;
  const DecisionState state = load_once(source, status);
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(state.rows[0].decision, "c");
  EXPECT_EQ(state.total_recent, 1);
}

TEST(DecisionLogSource, ReadsFromFirstByteUpToSixteenMiBAndDropsFirstLineBeyond) {
  // A first line, then filler lines, padded to exactly the window size.
  const std::string content = lines_filling("{\"decision\":\"first\"}\n", "{\"decision\":\"x\"}\n",
                                            kDecisionLogWindowBytes);
  ASSERT_EQ(content.size(), kDecisionLogWindowBytes);

  TempDir dir;
  const std::string path = dir.file("d");
  write_file(path, content);
  DecisionLogSource source(path, 1000000000);
  SourceStatus status;
  DecisionState state = load_once(source, status);
  ASSERT_FALSE(state.rows.empty());
  EXPECT_EQ(state.rows.front().decision, "first");

  write_file(path, " " + content);  // one byte longer: the first line is cut and dropped
  state = load_once(source, status);
  ASSERT_FALSE(state.rows.empty());
  EXPECT_EQ(state.rows.front().decision, "x");
  EXPECT_EQ(state.decision_counts.count("first"), 0u);
}

TEST(DecisionLogSource, KeepsLastGoodRowsWhileTheFileCannotBeRead) {
  TempDir dir;
  const std::string path = dir.file("d");
  write_file(path, "{\"decision\":\"old\"}\n");
  DecisionLogSource source(path, 100);
  SourceStatus status;
  ASSERT_EQ(load_once(source, status).rows.size(), 1u);

  // Missing file: last good rows, bytes -1, no success time.
  ASSERT_EQ(unlink(path.c_str()), 0);
  DecisionState state = load_once(source, status);
  EXPECT_FALSE(status.active);
  EXPECT_TRUE(status.configured);
  EXPECT_EQ(status.bytes, -1);
  EXPECT_EQ(status.last_success_ms, 0);
  EXPECT_EQ(status.last_error, "file not found or not readable");
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(state.rows[0].decision, "old");

  // A directory at the path reads as missing.
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  state = load_once(source, status);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.bytes, -1);
  EXPECT_EQ(status.last_error, "file not found or not readable");
  EXPECT_EQ(state.decision_counts, (CountMap{{"old", 1}}));
  ASSERT_EQ(rmdir(path.c_str()), 0);

  // A read that fails (the process's own memory at address 0 gives EIO, as
  // a failing disk would): as unreadable, with the size the query gave.
  ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
  state = load_once(source, status);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.bytes, 0);
  EXPECT_EQ(status.last_success_ms, 0);
  EXPECT_EQ(status.last_error, "file not found or not readable");
  EXPECT_EQ(state.decision_counts, (CountMap{{"old", 1}}));
  ASSERT_EQ(unlink(path.c_str()), 0);

  // Back again: the rows are replaced whole.
  write_file(path, "{\"decision\":\"new\"}\n{\"decision\":\"new\"}\n");
  state = load_once(source, status);
  EXPECT_TRUE(status.active);
  EXPECT_EQ(status.last_error, "");
  EXPECT_EQ(state.decision_counts, (CountMap{{"new", 2}}));

  // Emptied: a good read with no rows empties the state.
  write_file(path, "");
  state = load_once(source, status);
  EXPECT_TRUE(status.active);
  EXPECT_EQ(status.bytes, 0);
  EXPECT_TRUE(state.rows.empty());
  EXPECT_TRUE(state.decision_counts.empty());
  EXPECT_EQ(state.total_recent, 0);
}

TEST(DecisionLogSource, UnreadableFileKeepsRowsAndReportsItsSize) {
  TempDir dir;
  const std::string path = dir.file("d");
  const std::string content = "{\"decision\":\"old\"}\n";
  write_file(path, content);
  DecisionLogSource source(path, 100);
  SourceStatus status;
  load_once(source, status);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const UnprivilegedRun run = run_unprivileged(dir, [&] {
    const DecisionState state = load_once(source, status);
    return status.last_error + "|" + std::to_string(status.active) + "|" +
           std::to_string(status.bytes) + "|" + std::to_string(status.last_success_ms) + "|" +
           std::to_string(state.rows.size()) + "|" +
           (state.rows.empty() ? std::string() : state.rows[0].decision);
  });
  if (!run.ran) GTEST_SKIP() << run.why_not;
  EXPECT_EQ(run.report,
            "file not found or not readable|0|" + std::to_string(content.size()) + "|0|1|old");
}

TEST(DecisionLogSource, UnconfiguredSourceReportsNothingAndTouchesNoFile) {
  DecisionLogSource source("", 100);
  SourceStatus status;
  const DecisionState state = load_once(source, status);
  EXPECT_TRUE(is_unconfigured(status, "decision_log"));
  EXPECT_TRUE(state.rows.empty());
}

}  // namespace
