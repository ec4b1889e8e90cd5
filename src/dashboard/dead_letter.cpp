#include "dashboard/dead_letter.h"

#include <utility>

DeadLetterSource::DeadLetterSource(std::string path_, std::uint64_t tail_lines_)
    : path(std::move(path_)), tail_lines(tail_lines_) {}

ErrorState DeadLetterSource::load(SourceStatus& status) {
  status.name = "dead_letter_log";
  status.location = path;
  status.configured = !path.empty();
  status.active = false;
  return cache;
}
