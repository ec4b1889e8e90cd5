// The last line of defence of the refresh cycle: a reader step that throws
// (memory exhausted, or anything else) fails its own input only.
#pragma once

#include <new>

#include "readers/records.h"

// Messages of an input whose reader step threw.
inline constexpr const char* kStepOutOfMemoryMessage = "reading the input failed: out of memory";
inline constexpr const char* kStepFailedMessage = "reading the input failed";

namespace step_guard_detail {

// A state that keeps the message of its latest failure takes the step's too.
template <typename State>
void note_failure(State&, const char*) noexcept {}

inline void note_failure(MetricsState& state, const char* message) noexcept {
  try {
    state.last_error = message;
  } catch (...) {
    // Left as it was when even this short text cannot be allocated.
  }
}

// The failure ending of run_guarded_step, with the message of the exception.
template <typename Source, typename State>
State failed_step(Source& source, const char* name, const char* message, SourceStatus& status,
                  const State& published) noexcept {
  status.active = false;
  status.last_success_ms = 0;
  try {
    status.name = name;
    status.last_error = message;
  } catch (...) {
    // An allocation that fails here leaves the texts as the step left them.
  }
  // The step may have left its cache half rebuilt: both take the state last
  // published, which the next cycle then starts from.
  State last;
  try {
    last = published;
    source.cache = last;
  } catch (...) {
    last = State();
    source.cache = State();
  }
  note_failure(last, message);
  note_failure(source.cache, message);
  return last;
}

}  // namespace step_guard_detail

// Runs `step` on `source` with `status` and returns its state. When the step
// throws, the input is reported as failed: `status` gets `name`, `active`
// false, `last_success_ms` 0 and one of the two messages above (its other
// fields stay as the step left them), and both the result and the source's
// `cache` become a copy of `published`, the state last published for this
// input (its last good data), with the message as its `last_error` when the
// state keeps one (the metrics); when even that copy cannot be made, both are
// the empty state. Never throws. Refresh thread only: that thread alone
// writes the published snapshot, so it may read it without the lock.
template <typename Source, typename State>
State run_guarded_step(Source& source, State (Source::*step)(SourceStatus&), const char* name,
                       SourceStatus& status, const State& published) noexcept {
  try {
    return (source.*step)(status);
  } catch (const std::bad_alloc&) {
    return step_guard_detail::failed_step(source, name, kStepOutOfMemoryMessage, status, published);
  } catch (...) {
    return step_guard_detail::failed_step(source, name, kStepFailedMessage, status, published);
  }
}
