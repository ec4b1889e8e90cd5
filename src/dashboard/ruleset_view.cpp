#include "dashboard/ruleset_view.h"

#include <utility>

RulesetSource::RulesetSource(std::string active_path_, std::string candidate_path_,
                             std::string history_dir_)
    : active_path(std::move(active_path_)),
      candidate_path(std::move(candidate_path_)),
      history_dir(std::move(history_dir_)) {}

RulesetState RulesetSource::load(SourceStatus& status) {
  status.name = "ruleset";
  status.location = active_path;
  status.configured = !active_path.empty();
  status.active = false;
  RulesetState fresh;
  fresh.active_path = active_path;
  fresh.candidate_path = candidate_path;
  fresh.history_dir = history_dir;
  fresh.active_configured = !active_path.empty();
  fresh.candidate_configured = !candidate_path.empty();
  cache = std::move(fresh);
  return cache;
}
