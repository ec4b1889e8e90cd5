#include "readers/log_tail.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "readers/text.h"
#include "support/test_files.h"

namespace {

using Lines = std::vector<std::string>;

TEST(TailReader, ReadsTheLinesOfTheWindow) {
  struct Case {
    std::string content;
    std::uint64_t max_lines;
    std::uint64_t max_bytes;
    Lines want;
  } cases[] = {
      // smaller than the window: read from the first byte
      {"a\nb\nc\n", 10, 100, {"a", "b", "c"}},
      // exactly the window: read from the first byte, nothing dropped
      {"ab\ncd\n", 10, 6, {"ab", "cd"}},
      // one byte larger than the window: the cut first line is dropped
      {"ab\ncd\n", 10, 5, {"cd"}},
      // window begins right after a line feed: that complete line is still dropped
      {"ab\ncd\nef\n", 10, 6, {"ef"}},
      // no line feed in the window: the dropped line runs to the end
      {"x\nabcdefgh", 10, 5, {}},
      // CRLF lines read like LF lines
      {"a\r\nb\r\n", 10, 100, {"a", "b"}},
      // only one carriage return is removed per line
      {"a\r\r\n", 10, 100, {"a\r"}},
      // last line without a line feed is read
      {"a\nb", 10, 100, {"a", "b"}},
      // a trailing lone carriage return is an empty last line
      {"a\n\r", 10, 100, {"a", ""}},
      // more lines than max_lines: the newest are kept, blank lines count
      {"1\n2\n\n3\n \n4\n", 4, 100, {"", "3", " ", "4"}},
      // max_lines 1 keeps the last line
      {"1\n2\n3", 1, 100, {"3"}},
      // empty lines are kept
      {"\n\n", 10, 100, {"", ""}},
      // empty file
      {"", 10, 100, {}},
      // window of 0 bytes on a non-empty file
      {"a\nb\n", 10, 0, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("log");
    write_file(path, c.content);
    const TailLines got = read_tail_lines(path, c.max_lines, c.max_bytes);
    EXPECT_EQ(got.read, TailRead::kRead) << c.content;
    EXPECT_EQ(got.lines, c.want) << c.content << " / " << c.max_lines << " / " << c.max_bytes;
  }
}

TEST(TailReader, ReportsNotOpenedWithoutLines) {
  TempDir dir;
  const std::string path = dir.file("log");
  write_file(path, "a\n");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  struct Case {
    const char* what;
    std::string path;
    std::uint64_t max_lines;
  } cases[] = {
      {"empty path", "", 10},
      {"max_lines 0", path, 0},
      {"missing file", dir.file("missing"), 10},
      {"directory", dir.path, 10},
      {"path through a regular file", path + "/x", 10},
      // neither waited on for a writer nor read for ever
      {"FIFO", dir.file("fifo"), 10},
      {"link to /dev/zero", dir.file("zero"), 10},
      // a regular file whose first read fails with EIO: no end of the window
      // is known, so no line of it is either
      {"failing read", "/proc/self/mem", 10},
  };
  for (const auto& c : cases) {
    const TailLines got = read_tail_lines(c.path, c.max_lines, 100);
    EXPECT_EQ(got.read, TailRead::kNotOpened) << c.what;
    EXPECT_TRUE(got.lines.empty()) << c.what;
  }
}

TEST(TailReader, ReportsUnreadableFileAsNotOpened) {
  TempDir dir;
  const std::string path = dir.file("log");
  write_file(path, "a\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  const UnprivilegedRun run = run_unprivileged(dir, [&path] {
    const TailLines got = read_tail_lines(path, 10, 100);
    return std::string(got.read == TailRead::kNotOpened ? "not opened" : "read") + ", " +
           std::to_string(got.lines.size()) + " lines";
  });
  if (!run.ran) GTEST_SKIP() << run.why_not;
  EXPECT_EQ(run.report, "not opened, 0 lines");
}

// Lines of the window as a plain reference reading of the whole file gives
// them: drop the first line when the window starts inside the file, split,
// keep the newest max_lines.
Lines reference_tail(const std::string& content, std::uint64_t max_lines, std::uint64_t max_bytes) {
  std::string window = content;
  if (content.size() > max_bytes) {
    window = content.substr(content.size() - max_bytes);
    const std::size_t feed = window.find('\n');
    window = feed == std::string::npos ? "" : window.substr(feed + 1);
  }
  Lines all = split_lines(window);
  if (all.size() > max_lines)
    all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(max_lines));
  return all;
}

TEST(TailReader, MatchesAWholeFileReadingAcrossReadChunks) {
  // Several MiB of lines of varied length, CRLF on some, so that lines and
  // "\r\n" pairs straddle the reader's internal chunk boundaries.
  std::string content;
  for (int i = 0; content.size() < (std::size_t{5} << 20); ++i) {
    content.append(static_cast<std::size_t>(i % 997), static_cast<char>('a' + i % 26));
    content += (i % 3 == 0) ? "\r\n" : "\n";
  }
  content += "unterminated";
  TempDir dir;
  const std::string path = dir.file("log");
  write_file(path, content);

  struct Case {
    std::uint64_t max_lines;
    std::uint64_t max_bytes;
  } cases[] = {
      {1000000, content.size()},              // whole file, every line
      {1000000, content.size() - 1},          // first line lost
      {1000000, (std::size_t{3} << 20) + 7},  // window starts mid-file
      {5000, 16777216},                       // decision-log window on a smaller file
      {3, std::size_t{1} << 20},              // only the last three lines
  };
  for (const auto& c : cases) {
    const TailLines got = read_tail_lines(path, c.max_lines, c.max_bytes);
    EXPECT_EQ(got.read, TailRead::kRead);
    EXPECT_EQ(got.lines, reference_tail(content, c.max_lines, c.max_bytes))
        << c.max_lines << " lines, " << c.max_bytes << " bytes";
  }
}

// The tail reader reads the window into a ring of bytes that wraps around
// and grows, counts line feeds per chunk to know which chunks it may let go,
// and finds the kept lines by a backward search at the end; these cases make
// it wrap, grow while a line is kept across the wrap, grow inside one long
// line, keep many lines, and keep exactly as many lines as the window holds
// or one fewer or more. Each is checked against a plain reading of the whole
// file.

// Lines of random length up to `longest`, some ending in "\r\n", some empty,
// until the text holds `bytes`.
std::string random_lines(std::size_t bytes, std::size_t longest, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < bytes) {
    const std::size_t length = rng() % (longest + 1);
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + rng() % 26);
    text += rng() % 4 == 0 ? "\r\n" : "\n";
  }
  return text;
}

TEST(TailReader, MatchesAWholeFileReadingWhileItsRingWrapsAndGrows) {
  const std::size_t mib = std::size_t{1} << 20;
  struct Case {
    const char* what;
    std::string content;
    std::uint64_t max_lines;
    std::uint64_t max_bytes;
  } cases[] = {
      // a few short lines kept over a window many times the ring: wraps often
      {"wrapping", random_lines(6 * mib, 120, 1), 7, 6 * mib - 11},
      // the kept lines outgrow the first ring while they straddle its end
      {"growing", random_lines(7 * mib, 2000, 2), 5000, 16 * mib},
      // more lines kept than the first list of line ends holds
      {"many lines", random_lines(3 * mib, 30, 3), 100000, 3 * mib},
      // one line longer than the ring, last in the file, without a line feed
      {"long last line", "a\nb\r\n" + std::string(5 * mib, 'x'), 10, 16 * mib},
      // a long line between short ones, in a window that starts inside the file
      {"long middle line", "cut\n" + std::string(3 * mib, 'y') + "\r\nz\n\n", 3, 3 * mib + 5},
      // a dropped first line longer than the ring, then a few lines
      {"long dropped line", std::string(5 * mib, 'd') + "\ne\r\nf", 10, 5 * mib - 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("log");
    write_file(path, c.content);
    const TailLines got = read_tail_lines(path, c.max_lines, c.max_bytes);
    EXPECT_EQ(got.read, TailRead::kRead) << c.what;
    const Lines want = reference_tail(c.content, c.max_lines, c.max_bytes);
    EXPECT_EQ(got.lines.size(), want.size()) << c.what;
    EXPECT_TRUE(got.lines == want) << c.what;
  }
}

TEST(TailReader, KeepsTheRightLinesWhenChunksHoldFewLines) {
  // Lines of up to 200,000 bytes, so that each read chunk holds only a few
  // line feeds and every small max_lines meets a chunk boundary just before
  // its oldest line: a chunk let go one line feed too early cuts that line.
  // Also around the number of lines the whole window holds, with and
  // without a final line feed.
  const std::size_t mib = std::size_t{1} << 20;
  const std::string terminated = random_lines(4 * mib, 200000, 5);
  for (const std::string& content : {terminated, terminated + "open"}) {
    TempDir dir;
    const std::string path = dir.file("log");
    write_file(path, content);
    const std::uint64_t window = content.size() - 1000;
    const std::uint64_t in_window = reference_tail(content, UINT64_MAX, window).size();
    std::vector<std::uint64_t> limits = {in_window - 1, in_window, in_window + 1};
    for (std::uint64_t n = 1; n <= 12; ++n) limits.push_back(n);
    for (const std::uint64_t max_lines : limits) {
      const TailLines got = read_tail_lines(path, max_lines, window);
      EXPECT_TRUE(got.lines == reference_tail(content, max_lines, window))
          << max_lines << " of " << in_window << " lines";
    }
  }
}

// The read offset of this process's descriptor open on `real_path`, or -1
// when none is open.
long long open_offset(const std::string& real_path) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  long long pos = -1;
  while (const dirent* entry = readdir(fds)) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || std::string_view(target, static_cast<std::size_t>(length)) != real_path) {
      continue;
    }
    std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
    std::string key;
    if (info >> key >> pos && key == "pos:") break;
    pos = -1;
  }
  closedir(fds);
  return pos;
}

TEST(TailReader, ReadsAgainWhenTheFileIsTruncatedDuringTheRead) {
  // 24 MiB of numbered lines, read whole. Another thread truncates the file
  // to zero once the reader's descriptor is part-way through it. The reading
  // may then give the tail of the old file (its last read was under way) or
  // that of the emptied file, never the last lines of what was read so far.
  std::string content;
  char line[32];
  for (int i = 0; content.size() < (std::size_t{24} << 20); ++i) {
    std::snprintf(line, sizeof line, "line %07d", i);
    content += line;
    content += std::string(255 - std::string_view(line).size(), '.') + "\n";
  }
  TempDir dir;
  const std::string path = dir.file("log");
  write_file(path, content);
  char real[PATH_MAX];
  ASSERT_NE(realpath(path.c_str(), real), nullptr);
  const std::uint64_t window = std::uint64_t{32} << 20;
  const Lines whole = reference_tail(content, 5000, window);

  bool caught = false;
  for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
    std::atomic<bool> done{false};
    std::thread truncator([&] {
      while (!done.load()) {
        const long long pos = open_offset(real);
        if (pos > 0 && static_cast<std::size_t>(pos) < content.size()) {
          ASSERT_EQ(truncate(path.c_str(), 0), 0);
          caught = true;
          return;
        }
      }
    });
    const TailLines got = read_tail_lines(path, 5000, window);
    done = true;
    truncator.join();
    EXPECT_EQ(got.read, TailRead::kRead);
    EXPECT_TRUE(got.lines == whole || (caught && got.lines.empty()))
        << (caught ? "truncated: " : "untouched: ") << got.lines.size() << " lines, the last "
        << (got.lines.empty() ? "" : got.lines.back().substr(0, 12));
  }
  EXPECT_TRUE(caught) << "no read was caught part-way in 50 tries";
}

// A regular file whose size says more than its reads give, as files of /sys
// do (4096 for a few bytes), or "" when there is none.
std::string file_that_ends_before_its_size() {
  for (const char* path :
       {"/sys/devices/system/cpu/online", "/sys/kernel/profiling", "/sys/power/state"}) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.is_open() && !in.bad() && text.size() < static_cast<std::size_t>(st.st_size)) {
      return path;
    }
  }
  return "";
}

TEST(TailReader, GivesUpAReadingWhoseEveryTryEndsBeforeTheSize) {
  // Every try ends short, as with a file truncated during each: no lines,
  // and the log step keeps its last good data with a status that says so.
  const std::string path = file_that_ends_before_its_size();
  if (path.empty()) GTEST_SKIP() << "no file of /sys whose size says more than it holds";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);

  const TailLines got = read_tail_lines(path, 10, 100000);
  EXPECT_EQ(got.read, TailRead::kCutShort);
  EXPECT_TRUE(got.lines.empty());

  SourceStatus status;
  int visits = 0;
  load_log_tail("decision_log", path, 10, 100000, status,
                [&visits](const std::vector<std::string_view>&) { ++visits; });
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(status.name, "decision_log");
  EXPECT_EQ(status.location, path);
  EXPECT_TRUE(status.configured);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.bytes, static_cast<std::int64_t>(st.st_size));
  EXPECT_EQ(status.last_success_ms, 0);
  EXPECT_EQ(status.last_error, kFileTruncatedMessage);
}

TEST(TailReader, ReadsOnPastTheSizeOfAFileThatGrows) {
  // Sized 0 and read on and on, like a file appended to faster than it is
  // read: reads that go past the size are no truncation, and end one chunk
  // past the window.
  const TailLines got = read_tail_lines("/proc/self/pagemap", 10, 4096);
  EXPECT_EQ(got.read, TailRead::kRead);
  std::size_t bytes = 0;
  for (const std::string& line : got.lines) bytes += line.size() + 1;
  EXPECT_GE(bytes, std::size_t{4096} + (std::size_t{256} << 10) - 1);
}

}  // namespace
