#include "readers/clock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/test_files.h"

namespace {

TEST(FileTimeToUnixMs, ConvertsFileTimesToWholeMillisecondsTruncatedTowardZero) {
  struct Case {
    std::int64_t sec;
    long nsec;
    std::int64_t want_ms;
  } cases[] = {
      {1700000000, 123500000, 1700000000123},  // an ordinary recent time
      {1600000000, 0, 1600000000000},          // a whole second: exact, not 1 ms early
      {1600000000, 999999, 1600000000000},     // just below the next millisecond
      {0, 999500000, 999},                     // just after the epoch
      {-2, 500500000, -1499},                  // -1.4995 s: toward zero, not down
      {-86400, 500000, -86399999},             // a day before the epoch
      {-1, 0, -1000},                          // a whole second before the epoch
      {7258118400, 500000, 7258118400000},     // 2200-01-01, past the file clock's own epoch
  };
  TempDir dir;
  const std::string path = dir.file("stamped");
  write_file(path, "x");
  for (const auto& c : cases) {
    const timespec times[2] = {{static_cast<time_t>(c.sec), c.nsec},
                               {static_cast<time_t>(c.sec), c.nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << c.sec;
    EXPECT_EQ(file_time_to_unix_ms(std::filesystem::last_write_time(path)), c.want_ms) << c.sec;
  }
}

TEST(FileTimeToUnixMs, ExtremesOfTheFileClockConvertWithoutOverflow) {
  using std::filesystem::file_time_type;
  // The clock's ends lie centuries away; only their order and sign matter.
  const std::int64_t low = file_time_to_unix_ms(file_time_type::min());
  const std::int64_t high = file_time_to_unix_ms(file_time_type::max());
  EXPECT_LT(low, 0);
  EXPECT_GT(high, unix_now_ms());
  EXPECT_LT(low, high);
}

TEST(UnixNowMs, AgreesWithTheCalendarClock) {
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  const std::int64_t now = unix_now_ms();
  const std::int64_t after = (static_cast<std::int64_t>(std::time(nullptr)) + 2) * 1000;
  EXPECT_GE(now, before);
  EXPECT_LT(now, after);
}

}  // namespace
