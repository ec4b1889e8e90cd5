// A reader step run as the refresh runs it, and checks of the SourceStatus
// it fills, each naming every field that differs when it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "readers/records.h"

// One load of `source` with `status` first reset to a fresh status, as the
// refresh hands one to every reader step; returns what the step returns.
template <typename Source>
auto load_once(Source& source, SourceStatus& status) {
  status = SourceStatus{};
  return source.load(status);
}

// Holds when `status` is that of an input that is not configured: named
// `name`, with every other field as a fresh status has it (no location, not
// configured, not active, 0 bytes, no success time, no error).
testing::AssertionResult is_unconfigured(const SourceStatus& status, const std::string& name);

// Holds when `status` is that of a good read of `location`, `bytes` long:
// named `name`, configured, active, no error, and a success time taken
// within [before, after].
testing::AssertionResult is_good_read(const SourceStatus& status, const std::string& name,
                                      const std::string& location, std::int64_t bytes,
                                      std::int64_t before, std::int64_t after);
