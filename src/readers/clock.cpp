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
  // since 1970 can hold, so the sums are formed in 128 bits.
  __extension__ using Wide = __int128;
  constexpr Wide kNsPerMs = 1000000;
  const Wide system_now = system_clock::now().time_since_epoch().count();
  const Wide file_now = std::filesystem::file_time_type::clock::now().time_since_epoch().count();
  // The clocks' epochs lie a whole number of seconds apart, but the second
  // reading comes some nanoseconds after the first; unrounded, that gap would
  // put every time on a whole millisecond one millisecond early.
  const Wide offset_ns = system_now - file_now;
  const Wide offset_ms = offset_ns >= 0 ? (offset_ns + kNsPerMs / 2) / kNsPerMs
                                        : -((kNsPerMs / 2 - offset_ns) / kNsPerMs);
  const Wide on_system_ns = t.time_since_epoch().count() + offset_ms * kNsPerMs;
  // Integer division truncates toward zero, also before 1970.
  return static_cast<std::int64_t>(on_system_ns / kNsPerMs);
}
