#include "readers/clock.h"

#include <chrono>
#include <ratio>
#include <type_traits>

std::int64_t unix_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t file_time_to_unix_ms(std::filesystem::file_time_type t) {
  using namespace std::chrono;
  using FileDuration = std::filesystem::file_time_type::duration;
  static_assert(std::is_same_v<FileDuration::period, std::nano> &&
                    std::is_same_v<system_clock::duration::period, std::nano>,
                "both clocks are expected to count nanoseconds");
  // The file clock's range reaches centuries beyond what 64-bit nanoseconds
  // since 1970 can hold, so the sum is formed in 128 bits.
  __extension__ using Wide = __int128;
  const Wide system_now = system_clock::now().time_since_epoch().count();
  const Wide file_now = std::filesystem::file_time_type::clock::now().time_since_epoch().count();
  const Wide on_system_ns = t.time_since_epoch().count() + (system_now - file_now);
  // Integer division truncates toward zero, also before 1970.
  return static_cast<std::int64_t>(on_system_ns / 1000000);
}
