/*
 * Tests `InputFile`, which opens a path and sorts it into a regular file, a non-regular file or a
 * failed open, and `read_whole`, which reads an opened file into a string under a byte cap. Each
 * case builds files in a fresh `TempDir`, opens them with `InputFile`, then checks the outcome,
 * the size and the text. `read_whole` results are checked against the cap with files that grow
 * after the open, a read that fails, and a sparse file whose size alone is over the cap. On any
 * result but `kRead`, the text is expected to be empty.
 */
#include "readers/input_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/test_files.h"

namespace {

TEST(InputFile, OnlyARegularFileStaysOpenAndNothingBlocks) {
  TempDir dir;
  write_file(dir.file("regular"), "abc\n");
  // A FIFO with no writer: the test passes only if opening it returns instead of waiting.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  // A relative target, so each link resolves inside the temporary directory.
  ASSERT_EQ(symlink("fifo", dir.file("to_fifo").c_str()), 0);
  ASSERT_EQ(symlink("regular", dir.file("to_regular").c_str()), 0);
  struct Case {
    const char* what;
    std::string path;
    InputOpen want;
    std::uint64_t size;
  } cases[] = {
      {"regular file", dir.file("regular"), InputOpen::kRegular, 4},
      {"link to a regular file", dir.file("to_regular"), InputOpen::kRegular, 4},
      // a FIFO without a writer: a blocking open would wait for good
      {"FIFO", dir.file("fifo"), InputOpen::kNotRegular, 0},
      {"link to a FIFO", dir.file("to_fifo"), InputOpen::kNotRegular, 0},
      // a device that never ends
      {"link to /dev/zero", dir.file("zero"), InputOpen::kNotRegular, 0},
      {"directory", dir.path, InputOpen::kNotRegular, 0},
      {"missing path", dir.file("missing"), InputOpen::kFailed, 0},
      {"path through a regular file", dir.file("regular") + "/x", InputOpen::kFailed, 0},
  };
  for (const auto& c : cases) {
    InputFile file(c.path);
    EXPECT_EQ(file.outcome(), c.want) << c.what;
    EXPECT_EQ(file.is_regular(), c.want == InputOpen::kRegular) << c.what;
    EXPECT_EQ(file.size(), c.size) << c.what;
    char byte = 0;
    // Only non-regular files must refuse reads, with -1 even for one byte.
    if (!file.is_regular()) {
      EXPECT_EQ(file.read_some(&byte, 1), -1) << c.what;
    }
  }
}

TEST(ReadWhole, ReadsTheFileUpToItsCap) {
  struct Case {
    const char* what;
    std::string content;
    std::uint64_t cap;
    WholeRead want;
  } cases[] = {
      {"empty file", "", 10, WholeRead::kRead},
      {"below the cap", "abc", 10, WholeRead::kRead},
      {"exactly the cap", "0123456789", 10, WholeRead::kRead},
      {"one byte above the cap", "0123456789x", 10, WholeRead::kTooLarge},
      // several chunks of the reader
      {"larger than one chunk", std::string(3 * kWholeReadChunkBytes + 5, 'y'),
       4 * kWholeReadChunkBytes, WholeRead::kRead},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir.file("f"), c.content);
    InputFile file(dir.file("f"));
    // Starting as "stale" shows the text is replaced, and cleared when the read does not succeed.
    std::string text = "stale";
    EXPECT_EQ(read_whole(file, c.cap, text), c.want) << c.what;
    EXPECT_EQ(text, c.want == WholeRead::kRead ? c.content : "") << c.what;
  }
}

TEST(ReadWhole, ReadsWhatIsAppendedAfterTheOpen) {
  TempDir dir;
  write_file(dir.file("f"), "abc");
  InputFile file(dir.file("f"));
  // Grown after the open, the file is read to its end rather than to the size seen at open: 3 + 3
  // = 6 bytes.
  append_file(dir.file("f"), "def");
  std::string text;
  EXPECT_EQ(read_whole(file, 100, text), WholeRead::kRead);
  EXPECT_EQ(text, "abcdef");
}

TEST(ReadWhole, StopsAtTheCapWhenTheFileGrowsPastItDuringTheRead) {
  TempDir dir;
  write_file(dir.file("f"), "abc");
  InputFile file(dir.file("f"));
  // Sized at 3 bytes when opened, it holds far more than the cap when read.
  append_file(dir.file("f"), std::string(4 * kWholeReadChunkBytes, 'z'));
  std::string text;
  // The cap is one chunk, but the file holds 3 bytes plus four chunks, so the read passes the cap
  // and gives `kTooLarge`.
  EXPECT_EQ(read_whole(file, kWholeReadChunkBytes, text), WholeRead::kTooLarge);
  EXPECT_EQ(text, "");
}

TEST(ReadWhole, FailsWhenAReadFails) {
  // A regular file sized 0 whose first read fails with EIO, as a failing
  // disk or network file system would: the process's own memory at address
  // 0. A failed read, not an empty file.
  InputFile file("/proc/self/mem");
  ASSERT_TRUE(file.is_regular());
  std::string text = "stale";
  EXPECT_EQ(read_whole(file, 100, text), WholeRead::kReadFailed);
  EXPECT_EQ(text, "");
}

TEST(ReadWhole, RefusesAHugeSparseFileWithoutReadingIt) {
  TempDir dir;
  const std::string path = dir.file("sparse");
  write_file(path, "");
  // Extends the file to 10 GiB without writing any data.
  ASSERT_EQ(truncate(path.c_str(), std::int64_t{10} << 30), 0);  // 10 GiB of holes
  InputFile file(path);
  ASSERT_TRUE(file.is_regular());
  EXPECT_EQ(file.size(), std::uint64_t{10} << 30);
  std::string text;
  EXPECT_EQ(read_whole(file, std::uint64_t{64} << 20, text), WholeRead::kTooLarge);
  // Under 1 MiB of capacity shows the 10 GiB size was refused without reserving for it.
  EXPECT_EQ(text.capacity() < (std::size_t{1} << 20), true);
}

}  // namespace
