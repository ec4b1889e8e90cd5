/*
 * Tests the benchmark results reader. parse_benchmark_line reads one JSON line into a
 * BenchmarkRow. parse_benchmark_text splits a text into lines, drops unusable ones, keeps the last
 * row of each case and sorts the cases. ResultsSource loads a file once per cycle, reusing an
 * unchanged file and keeping its last rows across failures, and reports a SourceStatus.
 * getline_reading is a second, independent reading that the parser must agree with. Files live in
 * temporary directories; some tests change sizes, permissions or file kinds to force each failure
 * path.
 */
#include "dashboard/benchmark_results.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "readers/clock.h"
#include "readers/text.h"
#include "support/source_status.h"
#include "support/test_files.h"

namespace {

using Case4 = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>;

// Keeps only the four values that identify a case, so tests compare case order without the other
// fields.
std::vector<Case4> cases_of(const std::vector<BenchmarkRow>& rows) {
  std::vector<Case4> out;
  for (const auto& r : rows)
    out.emplace_back(r.format, r.target_json_bytes, r.records, r.batch_size);
  return out;
}

// Waits until the system clock has moved on by at least one millisecond, so
// that a parse after this call gets a later time than one before it.
void let_clock_tick() {
  const std::int64_t start = unix_now_ms();
  // unix_now_ms counts whole milliseconds, so this spin ends within about one millisecond.
  while (unix_now_ms() == start) {
  }
}

TEST(ParseBenchmarkLine, ReadsEverySixteenKeysWithTheEngineRateFromItsOwnKey) {
  // Every value differs from its default. records_per_sec is given 1 and
  // tallowmere_records_per_sec 2500.5, and the row must hold 2500.5, so the rate comes from the
  // second key. The format also holds an escaped quote, which must come out unescaped.
  const BenchmarkRow row = parse_benchmark_line(
      R"({"format":"js\"on","status":"ok","error":"none","target_json_bytes":512.9,)"
      R"("actual_avg_json_bytes":-498.7,"records":1000,"batch_size":64,"matched_records":12,)"
      R"("rule_match_count_entries":3,"records_per_sec":1,"tallowmere_records_per_sec":2500.5,)"
      R"("end_to_end_records_per_sec":2000,"input_mib_per_sec":12.5,"avg_batch_latency_ms":1.5,)"
      R"("p50_batch_latency_ms":1.25,"p95_batch_latency_ms":3,"p99_batch_latency_ms":4.75})");
  EXPECT_EQ(row.format, "js\"on");
  EXPECT_EQ(row.status, "ok");
  EXPECT_EQ(row.error, "none");
  // 512.9 becomes 512: integer fields drop the fraction.
  EXPECT_EQ(row.target_json_bytes, 512);
  EXPECT_EQ(row.actual_avg_json_bytes, -498);  // truncated toward zero
  EXPECT_EQ(row.records, 1000);
  EXPECT_EQ(row.batch_size, 64);
  EXPECT_EQ(row.matched_records, 12);
  EXPECT_EQ(row.rule_match_count_entries, 3);
  EXPECT_EQ(row.records_per_sec, 2500.5);
  EXPECT_EQ(row.end_to_end_records_per_sec, 2000);
  EXPECT_EQ(row.input_mib_per_sec, 12.5);
  EXPECT_EQ(row.avg_batch_latency_ms, 1.5);
  EXPECT_EQ(row.p50_batch_latency_ms, 1.25);
  EXPECT_EQ(row.p95_batch_latency_ms, 3);
  EXPECT_EQ(row.p99_batch_latency_ms, 4.75);
}

TEST(ParseBenchmarkLine, ValuesOfTheWrongKindTakeDefaults) {
  // nan and -inf appear as bare tokens, and the double fields accept them as read. Each integer
  // field here gets a value it cannot hold as an int64.
  const BenchmarkRow row = parse_benchmark_line(
      R"({"format":"csv","status":7,"target_json_bytes":"512","records":1e30,)"
      R"("batch_size":nan,"tallowmere_records_per_sec":nan,"input_mib_per_sec":-inf})");
  EXPECT_EQ(row.status, "");                                         // a bare number is no string
  EXPECT_EQ(row.target_json_bytes, 0);                               // a quoted number is no number
  EXPECT_EQ(row.records, std::numeric_limits<std::int64_t>::min());  // no 64-bit equivalent
  EXPECT_EQ(row.batch_size, std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(std::isnan(row.records_per_sec));  // doubles keep what was read
  EXPECT_EQ(row.input_mib_per_sec, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(row.error, "");
  // Keys absent from the line keep their defaults: an empty error and a latency of 0.
  EXPECT_EQ(row.p99_batch_latency_ms, 0.0);
}

TEST(ParseBenchmarkText, LaterLineOfACaseWinsWholeAndFractionalRecordsShareTheKey) {
  // Both lines share the case json/512/1000/8, because 1000.7 reads as 1000. The second line
  // replaces the first whole, so error and matched_records fall back to their defaults.
  const auto rows = parse_benchmark_text(
      R"({"format":"json","target_json_bytes":512,"records":1000,"batch_size":8,"status":"failed","error":"oom","matched_records":5})"
      "\n"
      R"({"format":"json","target_json_bytes":512,"records":1000.7,"batch_size":8,"status":"ok"})"
      "\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "ok");
  EXPECT_EQ(rows[0].error, "");  // not carried over from the earlier line
  EXPECT_EQ(rows[0].matched_records, 0);
  EXPECT_EQ(rows[0].records, 1000);
}

TEST(ParseBenchmarkText, SortsFormatsByteWiseAndSizesNumerically) {
  // The de-duplication keys hold the numbers as text, in which 4096 comes
  // before 512, 100 before 20 and -1 before -2: every pair below is in the
  // other order as text.
  const auto rows = parse_benchmark_text(
      R"({"format":"json","target_json_bytes":4096,"records":10,"batch_size":1})"
      "\n"
      R"({"format":"csv2","target_json_bytes":1,"records":10,"batch_size":1})"
      "\n"
      R"({"format":"json","target_json_bytes":512,"records":10,"batch_size":1})"
      "\n"
      R"({"format":"JSON","target_json_bytes":512,"records":10,"batch_size":1})"
      "\n"
      R"({"format":"csv","target_json_bytes":512,"records":100,"batch_size":1})"
      "\n"
      R"({"format":"csv","target_json_bytes":512,"records":20,"batch_size":-1})"
      "\n"
      R"({"format":"csv","target_json_bytes":512,"records":20,"batch_size":-2})"
      "\n"
      R"({"format":"csv","target_json_bytes":512,"records":20,"batch_size":-10})");
  // Formats compare byte-wise, so "JSON" precedes "csv" and "csv" precedes "csv2". Within a format
  // the numbers compare as numbers. So bytes 512 precedes 4096, records 20 precedes 100, and batch
  // size -10 precedes -2 and -1.
  EXPECT_EQ(cases_of(rows), (std::vector<Case4>{{"JSON", 512, 10, 1},
                                                {"csv", 512, 20, -10},
                                                {"csv", 512, 20, -2},
                                                {"csv", 512, 20, -1},
                                                {"csv", 512, 100, 1},
                                                {"csv2", 1, 10, 1},
                                                {"json", 512, 10, 1},
                                                {"json", 4096, 10, 1}}));
}

TEST(ParseBenchmarkText, DropsLinesWithoutAFormatAndReadsCrlfLikeLf) {
  // Four lines are dropped: one not JSON, one only whitespace, one without a format and one with
  // an empty format. The two avro lines differ in records, so both stay, with a missing
  // target_json_bytes read as 0.
  const auto rows = parse_benchmark_text(
      "not json at all\r\n"
      "   \r\n"
      R"({"status":"ok","records":5})"
      "\r\n"
      R"({"format":"","records":5})"
      "\r\n"
      R"({"format":"avro","records":5,"batch_size":2})"
      "\r\n"
      R"({"format":"avro","records":6,"batch_size":2})");  // no final line feed
  EXPECT_EQ(cases_of(rows), (std::vector<Case4>{{"avro", 0, 5, 2}, {"avro", 0, 6, 2}}));
}

// Two cases, json and csv, each of 10 records with status ok; parsed, csv comes first.
const char* const kTwoRows =
    "{\"format\":\"json\",\"records\":10,\"status\":\"ok\"}\n"
    "{\"format\":\"csv\",\"records\":10,\"status\":\"ok\"}\n";

// An independent reading of the same rows, kept apart from the dashboard's
// code on purpose: lines read with getline, cases keyed by their four values
// in an ordered map, so that the map's own order is the wanted one.
std::vector<BenchmarkRow> getline_reading(const std::string& text) {
  using Case = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t>;
  // Assigning through operator[] replaces an earlier row of the same case whole, as the parser
  // does.
  std::map<Case, BenchmarkRow> by_case;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // getline leaves a CR at the end of a CRLF line; trimming makes a line of only a CR or spaces
    // count as blank.
    if (trim(line).empty()) continue;
    BenchmarkRow row = parse_benchmark_line(line);
    if (row.format.empty()) continue;
    Case key(row.format, row.target_json_bytes, row.records, row.batch_size);
    by_case[std::move(key)] = std::move(row);
  }
  std::vector<BenchmarkRow> rows;
  for (auto& entry : by_case) rows.push_back(std::move(entry.second));
  return rows;
}

TEST(ParseBenchmarkText, GivesTheRowsOfAGetlineReading) {
  const char* const texts[] = {
      "",                                     // nothing
      "\n\n",                                 // blank lines only
      "{\"format\":\"json\",\"records\":1}",  // last line without a feed
      "{\"format\":\"json\",\"records\":1}\r\n \n{\"format\":\"csv\"}\n",  // CRLF and a blank
      "{\"format\":\"a\",\"records\":1}\n{\"format\":\"a\",\"records\":1,\"status\":\"x\"}\n",
      // Sizes whose text order is not their numeric order.
      "{\"format\":\"a\",\"target_json_bytes\":4096}\n{\"format\":\"a\",\"target_json_bytes\":512}"
      "\n"
      "{\"format\":\"a\",\"records\":-1}\n{\"format\":\"a\",\"records\":-2}\n",
  };
  for (const char* text : texts) {
    // Each text is read both ways; the cases and statuses must match element by element.
    const std::vector<BenchmarkRow> from_text = parse_benchmark_text(text);
    const std::vector<BenchmarkRow> from_getline = getline_reading(text);
    EXPECT_EQ(cases_of(from_text), cases_of(from_getline)) << text;
    // Checked before the loop indexes both vectors by the same position.
    ASSERT_EQ(from_text.size(), from_getline.size()) << text;
    for (std::size_t i = 0; i < from_text.size(); ++i) {
      EXPECT_EQ(from_text[i].status, from_getline[i].status) << text;
    }
  }
}

TEST(ResultsSource, NotConfiguredReportsNothing) {
  // An empty path means no file is configured. is_unconfigured checks the status under the name
  // results_jsonl, and no rows come back.
  ResultsSource source("");
  SourceStatus status;
  const BenchmarkState state = source.load(status);
  EXPECT_TRUE(is_unconfigured(status, "results_jsonl"));
  EXPECT_TRUE(state.rows.empty());
}

TEST(ResultsSource, UnchangedFileIsNotParsedAgain) {
  TempDir dir;
  const std::string path = dir.file("results.jsonl");
  write_file(path, kTwoRows);
  ResultsSource source(path);
  SourceStatus first;
  const BenchmarkState parsed = source.load(first);
  ASSERT_EQ(parsed.rows.size(), 2u);
  EXPECT_TRUE(first.active);
  // bytes reports the size of the file that was read: here the whole of kTwoRows.
  EXPECT_EQ(first.bytes, static_cast<std::int64_t>(std::string(kTwoRows).size()));
  EXPECT_EQ(first.last_success_ms, parsed.last_success_ms);
  EXPECT_GT(first.last_success_ms, 0);

  // Same size and the same write time put back: the old rows stay.
  const auto written = std::filesystem::last_write_time(path);
  std::string same_size = kTwoRows;
  same_size.replace(same_size.find("json"), 4, "xml_");
  write_file(path, same_size);
  std::filesystem::last_write_time(path, written);
  // After the tick, a fresh parse would carry a later success time, which the checks below would
  // catch.
  let_clock_tick();

  SourceStatus second;
  const BenchmarkState reused = source.load(second);
  EXPECT_TRUE(second.active);
  // Reuse keeps the earlier success time and the rows read from "json", not "xml_".
  EXPECT_EQ(second.last_success_ms, first.last_success_ms);
  EXPECT_EQ(reused.last_success_ms, parsed.last_success_ms);
  EXPECT_EQ(cases_of(reused.rows), cases_of(parsed.rows));
}

TEST(ResultsSource, GrownFileIsParsedAgainWhole) {
  TempDir dir;
  const std::string path = dir.file("results.jsonl");
  write_file(path, kTwoRows);
  ResultsSource source(path);
  SourceStatus first;
  const BenchmarkState before = source.load(first);
  let_clock_tick();

  // The appended line changes the size, so the whole file is read again. That gives three cases
  // sorted avro, csv, json, with later success times because of the earlier clock tick.
  append_file(path, "{\"format\":\"avro\",\"records\":10,\"status\":\"skipped\"}\n");
  SourceStatus second;
  const BenchmarkState after = source.load(second);
  EXPECT_EQ(cases_of(after.rows),
            (std::vector<Case4>{{"avro", 0, 10, 0}, {"csv", 0, 10, 0}, {"json", 0, 10, 0}}));
  EXPECT_GT(second.last_success_ms, first.last_success_ms);
  EXPECT_GT(after.last_success_ms, before.last_success_ms);
}

TEST(ResultsSource, DeletedFileKeepsTheLastRowsButReportsTheFailure) {
  TempDir dir;
  const std::string path = dir.file("results.jsonl");
  write_file(path, kTwoRows);
  ResultsSource source(path);
  SourceStatus first;
  const BenchmarkState parsed = source.load(first);

  // Once the file is removed, the status reports the failure, yet load returns the rows and
  // success time of the last good parse. The returned state's own last_error stays empty.
  std::filesystem::remove(path);
  SourceStatus second;
  const BenchmarkState kept = source.load(second);
  EXPECT_TRUE(second.configured);
  EXPECT_FALSE(second.active);
  EXPECT_EQ(second.bytes, 0);  // no -1 for this input
  EXPECT_EQ(second.last_success_ms, 0);
  EXPECT_EQ(second.last_error, "file not found or not readable");
  EXPECT_EQ(cases_of(kept.rows), cases_of(parsed.rows));
  EXPECT_EQ(kept.last_success_ms, parsed.last_success_ms);
  EXPECT_EQ(kept.last_error, "");
}

// The status of one load of `path`, a path that is no regular file: read as
// a missing file, with no size.
void expect_read_as_missing(const std::string& path) {
  // A fresh source has no earlier rows, so only the status is checked.
  ResultsSource source(path);
  SourceStatus status;
  source.load(status);
  EXPECT_FALSE(status.active) << path;
  EXPECT_EQ(status.bytes, 0) << path;
  EXPECT_EQ(status.last_error, "file not found or not readable") << path;
}

TEST(ResultsSource, DirectoryReadsAsAMissingFile) {
  TempDir dir;
  // dir.path is the temporary directory itself, not a file inside it.
  expect_read_as_missing(dir.path);
}

TEST(ResultsSource, FileThatCannotBeReadWholeKeepsTheLastRowsAndIsTriedAgain) {
  struct Case {
    const char* what;
    void (*spoil)(const std::string& path);
    std::int64_t bytes;
    const char* error;
  } cases[] = {
      // One line of a format and then 1 GiB of holes: no line feed, never read.
      {"above the cap",
       [](const std::string& path) {
         write_file(path, "{\"format\":\"x\",");
         // truncate grows the file to 1 GiB with nothing written. The status then reports that
         // size although none of it is read.
         ASSERT_EQ(truncate(path.c_str(), std::int64_t{1} << 30), 0);
       },
       std::int64_t{1} << 30, "results JSONL too large"},
      // The process's own memory: a regular file sized 0 whose first read
      // fails with EIO, as a failing disk would.
      {"read fails",
       [](const std::string& path) {
         // Removed first, since create_symlink will not replace an existing path.
         std::filesystem::remove(path);
         std::filesystem::create_symlink("/proc/self/mem", path);
       },
       0, "failed to open results JSONL"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("results.jsonl");
    write_file(path, kTwoRows);
    ResultsSource source(path);
    SourceStatus first;
    const BenchmarkState parsed = source.load(first);

    c.spoil(path);
    // Two loads per case show that a failure is not remembered: each cycle tries the file again
    // and reports the same error.
    for (int cycle = 0; cycle < 2; ++cycle) {
      SourceStatus status;
      const BenchmarkState kept = source.load(status);
      EXPECT_FALSE(status.active) << c.what;
      EXPECT_EQ(status.bytes, c.bytes) << c.what;
      EXPECT_EQ(status.last_error, c.error) << c.what;
      EXPECT_EQ(status.last_success_ms, 0) << c.what;
      EXPECT_EQ(cases_of(kept.rows), cases_of(parsed.rows)) << c.what;
      EXPECT_EQ(kept.last_success_ms, parsed.last_success_ms) << c.what;
      // Not taken as parsed: the size of the last parse stays.
      EXPECT_EQ(source.cached_size, std::string(kTwoRows).size()) << c.what;
    }

    // Removing first replaces the spoiled path itself, link or oversized file, with a new regular
    // file.
    std::filesystem::remove(path);
    write_file(path, kTwoRows);
    SourceStatus recovered;
    // With a regular file back, the load succeeds and the source reports itself active again.
    EXPECT_EQ(source.load(recovered).rows.size(), 2u) << c.what;
    EXPECT_TRUE(recovered.active) << c.what;
  }
}

TEST(ResultsSource, FifoReadsAsAMissingFileAndNeverBlocks) {
  TempDir dir;
  const std::string path = dir.file("results.jsonl");
  // The test can only finish if the load never waits for a writer on the FIFO.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  expect_read_as_missing(path);
}

TEST(ResultsSource, FileWithoutRowsIsParsedInEveryCycle) {
  TempDir dir;
  const std::string path = dir.file("results.jsonl");
  write_file(path, "");
  ResultsSource source(path);
  SourceStatus first;
  source.load(first);
  // An empty file counts as a successful read of zero bytes.
  EXPECT_TRUE(first.active);
  EXPECT_EQ(first.bytes, 0);
  EXPECT_GT(first.last_success_ms, 0);
  let_clock_tick();
  SourceStatus second;
  const BenchmarkState state = source.load(second);
  EXPECT_TRUE(state.rows.empty());
  // An empty file yields no rows, and it is parsed again each cycle rather than reused, as the
  // later success time shows.
  EXPECT_GT(second.last_success_ms, first.last_success_ms);
}

TEST(ResultsSource, FileThatDoesNotOpenKeepsRowsAndIsTriedAgain) {
  TempDir dir;
  const std::string path = dir.file("results.jsonl");
  write_file(path, kTwoRows);
  ResultsSource source(path);
  SourceStatus first;
  source.load(first);

  // Changed, then locked: the reuse test fails and the open fails.
  append_file(path, "{\"format\":\"avro\",\"records\":1}\n");
  // Mode 0 denies reading to any unprivileged user, which is why the load runs through
  // run_unprivileged.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const UnprivilegedRun run = run_unprivileged(dir, [&] {
    SourceStatus status;
    const BenchmarkState state = source.load(status);
    // The report joins error, active flag, bytes, success time and row count, so one comparison
    // checks all five.
    return status.last_error + "|" + std::to_string(status.active) + "|" +
           std::to_string(status.bytes) + "|" + std::to_string(status.last_success_ms) + "|" +
           std::to_string(state.rows.size());
  });
  const std::int64_t grown = static_cast<std::int64_t>(std::filesystem::file_size(path));
  // Skipped where the test cannot run without privileges; why_not gives the reason.
  if (!run.ran) GTEST_SKIP() << run.why_not;
  // bytes is the grown size even though the open failed, no success time is reported, and the two
  // old rows are kept.
  EXPECT_EQ(run.report, "failed to open results JSONL|0|" + std::to_string(grown) + "|0|2");

  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  SourceStatus later;
  // With read permission back, the grown file parses to three rows.
  EXPECT_EQ(source.load(later).rows.size(), 3u);
  EXPECT_TRUE(later.active);
}

}  // namespace
