#include "readers/decision_log.h"

#include <utility>

DecisionLogSource::DecisionLogSource(std::string path_, std::uint64_t tail_lines_)
    : path(std::move(path_)), tail_lines(tail_lines_) {}

DecisionState DecisionLogSource::load(SourceStatus& status) {
  status.name = "decision_log";
  status.location = path;
  status.configured = !path.empty();
  status.active = false;
  return cache;
}
