#include "dashboard/dead_letter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "readers/clock.h"
#include "support/source_status.h"
#include "support/test_files.h"

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(DeadLetterSource, ReadsTheSixFieldsByKeyLookup) {
  struct Case {
    const char* line;
    ErrorRow want;
  } cases[] = {
      // every field present, in another order than the row's
      {R"({"column_name":"amount","row_index":12,"source":"batch.csv","message":"bad \"x\"",)"
       R"("code":"E_TYPE","ts_ms":1700000000123})",
       {1700000000123, "E_TYPE", "bad \"x\"", "batch.csv", 12, "amount"}},
      // plain text: defaults, row_index -1
      {"plain text", {0, "", "", "", -1, ""}},
      // fractions truncate toward zero
      {R"({"row_index":3.9,"ts_ms":-2.5})", {-2, "", "", "", 3, ""}},
      {R"({"row_index":-2.5})", {0, "", "", "", -2, ""}},
      // numbers written as strings are not numbers
      {R"({"row_index":"4","ts_ms":"5"})", {0, "", "", "", -1, ""}},
      // a string field given as a bare number is absent
      {R"({"code":7})", {0, "", "", "", -1, ""}},
      // no signed 64-bit equivalent
      {R"({"row_index":1e300,"ts_ms":nan})", {kMin, "", "", "", kMin, ""}},
      {R"({"row_index":0})", {0, "", "", "", 0, ""}},
  };
  // Each case on a fresh source, then all of them in turn on one source that
  // reads the log again at every step (1 to 3 rows): nothing of the rows
  // before may remain.
  TempDir dir;
  const std::string shared_path = dir.file("shared");
  DeadLetterSource shared(shared_path, 10);
  for (std::size_t i = 0; i < std::size(cases) * 2; ++i) {
    const auto& c = cases[i % std::size(cases)];
    const bool fresh = i < std::size(cases);
    const std::size_t copies = fresh ? 1 : 1 + i % 3;
    std::string content;
    for (std::size_t k = 0; k < copies; ++k) content += std::string(c.line) + "\n";
    const std::string path = fresh ? dir.file("dl" + std::to_string(i)) : shared_path;
    write_file(path, content);
    DeadLetterSource own(path, 10);
    SourceStatus status;
    const ErrorState state = load_once(fresh ? own : shared, status);
    ASSERT_EQ(state.rows.size(), copies) << c.line;
    for (const ErrorRow& got : state.rows) {
      EXPECT_EQ(got.ts_ms, c.want.ts_ms) << c.line;
      EXPECT_EQ(got.code, c.want.code) << c.line;
      EXPECT_EQ(got.message, c.want.message) << c.line;
      EXPECT_EQ(got.source, c.want.source) << c.line;
      EXPECT_EQ(got.row_index, c.want.row_index) << c.line;
      EXPECT_EQ(got.column_name, c.want.column_name) << c.line;
    }
    const CountMap codes = c.want.code.empty()
                               ? CountMap{}
                               : CountMap{{c.want.code, static_cast<std::int64_t>(copies)}};
    EXPECT_EQ(state.code_counts, codes) << c.line;
  }
}

TEST(DeadLetterSource, CountsCodesOfNonBlankLinesAndReportsActive) {
  TempDir dir;
  const std::string path = dir.file("dl");
  const std::string content = R"({"code":"E1","row_index":1})"
                              "\n"
                              "\t \n"  // blank: no row
                              R"({"code":"E1","row_index":1})"
                              "\r\n"  // the same record again: a second row
                              R"({"code":""})"
                              "\n"  // a row, not counted under a code
                              "garbage\n"
                              R"({"code":"A0"})";  // no final line feed
  write_file(path, content);
  DeadLetterSource source(path, 100);
  SourceStatus status;
  const std::int64_t before = unix_now_ms();
  const ErrorState state = load_once(source, status);
  const std::int64_t after = unix_now_ms();

  EXPECT_TRUE(is_good_read(status, "dead_letter_log", path,
                           static_cast<std::int64_t>(content.size()), before, after));
  EXPECT_EQ(state.rows.size(), 5u);
  EXPECT_EQ(state.total_recent, 5);
  EXPECT_EQ(state.code_counts, (CountMap{{"A0", 1}, {"E1", 2}}));
}

TEST(DeadLetterSource, UsesAnEightMiBWindowAndTheLastTailLines) {
  const std::string content =
      lines_filling("{\"code\":\"FIRST\"}\n", "{\"code\":\"x\"}\n", kDeadLetterWindowBytes);
  ASSERT_EQ(content.size(), 8388608u);

  TempDir dir;
  const std::string path = dir.file("dl");
  write_file(path, content);
  DeadLetterSource source(path, 1000000000);
  SourceStatus status;
  EXPECT_EQ(load_once(source, status).code_counts.count("FIRST"), 1u);  // read from its first byte

  write_file(path, " " + content);  // one byte larger: the first line is dropped
  EXPECT_EQ(load_once(source, status).code_counts.count("FIRST"), 0u);

  // Only the last tail_lines lines; a blank one among them counts but gives no row.
  write_file(path, "{\"code\":\"a\"}\n{\"code\":\"b\"}\n\n{\"code\":\"c\"}\n");
  DeadLetterSource short_tail(path, 2);
  const ErrorState state = load_once(short_tail, status);
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(state.rows[0].code, "c");
  EXPECT_EQ(state.total_recent, 1);
}

TEST(DeadLetterSource, KeepsLastGoodRowsWhileTheFileCannotBeRead) {
  TempDir dir;
  const std::string path = dir.file("dl");
  write_file(path, "{\"code\":\"OLD\"}\n");
  DeadLetterSource source(path, 100);
  SourceStatus status;
  ASSERT_EQ(load_once(source, status).rows.size(), 1u);

  ASSERT_EQ(unlink(path.c_str()), 0);
  ErrorState state = load_once(source, status);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.bytes, -1);
  EXPECT_EQ(status.last_success_ms, 0);
  EXPECT_EQ(status.last_error, "file not found or not readable");
  EXPECT_EQ(state.code_counts, (CountMap{{"OLD", 1}}));

  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);  // a directory reads as missing
  state = load_once(source, status);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.bytes, -1);
  EXPECT_EQ(status.last_error, "file not found or not readable");
  EXPECT_EQ(state.rows.size(), 1u);
  ASSERT_EQ(rmdir(path.c_str()), 0);

  // A read that fails with EIO: as unreadable, with the size the query gave.
  ASSERT_EQ(symlink("/proc/self/mem", path.c_str()), 0);
  state = load_once(source, status);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.bytes, 0);
  EXPECT_EQ(status.last_error, "file not found or not readable");
  EXPECT_EQ(state.code_counts, (CountMap{{"OLD", 1}}));
  ASSERT_EQ(unlink(path.c_str()), 0);

  write_file(path, "{\"code\":\"NEW\"}\n");
  state = load_once(source, status);
  EXPECT_TRUE(status.active);
  EXPECT_EQ(state.code_counts, (CountMap{{"NEW", 1}}));

  write_file(path, "");  // emptied: a good read that empties the state
  state = load_once(source, status);
  EXPECT_TRUE(status.active);
  EXPECT_EQ(status.bytes, 0);
  EXPECT_TRUE(state.rows.empty());
  EXPECT_TRUE(state.code_counts.empty());
  EXPECT_EQ(state.total_recent, 0);

  // Unreadable: the size is known, the rows stay.
  write_file(path, "{\"code\":\"KEPT\"}\n");
  load_once(source, status);
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const UnprivilegedRun run = run_unprivileged(dir, [&] {
    const ErrorState kept = load_once(source, status);
    return status.last_error + "|" + std::to_string(status.active) + "|" +
           std::to_string(status.bytes) + "|" + std::to_string(status.last_success_ms) + "|" +
           std::to_string(kept.rows.size()) + "|" +
           (kept.rows.empty() ? std::string() : kept.rows[0].code);
  });
  if (!run.ran) GTEST_SKIP() << run.why_not;
  EXPECT_EQ(run.report, "file not found or not readable|0|16|0|1|KEPT");
}

TEST(DeadLetterSource, UnconfiguredSourceReportsNothing) {
  DeadLetterSource source("", 100);
  SourceStatus status;
  const ErrorState state = load_once(source, status);
  EXPECT_TRUE(is_unconfigured(status, "dead_letter_log"));
  EXPECT_TRUE(state.rows.empty());
}

}  // namespace
