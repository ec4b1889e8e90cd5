#include "readers/clock.h"

#include <chrono>

std::int64_t unix_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t file_time_to_unix_ms(std::filesystem::file_time_type t) {
  using namespace std::chrono;
  const auto sys_now = system_clock::now();
  const auto file_now = std::filesystem::file_time_type::clock::now();
  const auto on_system = sys_now + duration_cast<system_clock::duration>(t - file_now);
  return duration_cast<milliseconds>(on_system.time_since_epoch()).count();
}
