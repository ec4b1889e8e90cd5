/*
 * Tests run_guarded_step, which calls a reader step on a source and passes its result through when
 * the step returns. When the step throws, the guard instead returns the last published state,
 * resets the source's cache to that state, and marks the status failed with a fixed message.
 * FakeSource fills the whole status and half rebuilds its cache before it fails as told. This lets
 * the tests see which status fields the guard keeps (name, location, configured) and which it
 * overwrites (active, last_success_ms, last_error). ThrowingMetrics checks that a MetricsState
 * also carries the message in its own last_error.
 */
#include "dashboard/step_guard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct FakeState {
  std::vector<std::string> rows;
};

// A reader step that half rebuilds its cache, then fails as told.
struct FakeSource {
  // kNotAnException throws an int, which is not derived from std::exception.
  enum class Fail { kNone, kOutOfMemory, kOther, kNotAnException } fail = Fail::kNone;
  FakeState cache;

  FakeState load(SourceStatus& status) {
    status.name = "fake";
    status.location = "/some/path";
    status.configured = true;
    status.active = true;
    status.bytes = 12;
    status.last_success_ms = 99;
    // The cache is changed before the switch, so each throwing case leaves it half built.
    cache.rows = {"half"};
    switch (fail) {
      case Fail::kNone:
        cache.rows.push_back("built");
        return cache;
      case Fail::kOutOfMemory:
        throw std::bad_alloc();
      case Fail::kOther:
        throw std::runtime_error("broken");
      case Fail::kNotAnException:
        throw 7;
    }
    // No enumerator reaches this line, since each case returns or throws.
    return cache;
  }
};

// When the step returns, its own result comes back and the published state is ignored.
TEST(StepGuard, AStepThatReturnsIsPassedThrough) {
  FakeSource source;
  SourceStatus status;
  const FakeState published{{"old"}};
  const FakeState got = run_guarded_step(source, &FakeSource::load, "fake", status, published);
  EXPECT_EQ(got.rows, (std::vector<std::string>{"half", "built"}));
  EXPECT_TRUE(status.active);
  EXPECT_EQ(status.last_error, "");
}

TEST(StepGuard, AStepThatThrowsFailsItsInputWithTheLastPublishedState) {
  struct Case {
    FakeSource::Fail fail;
    const char* message;
  } cases[] = {
      {FakeSource::Fail::kOutOfMemory, "reading the input failed: out of memory"},
      {FakeSource::Fail::kOther, "reading the input failed"},
      {FakeSource::Fail::kNotAnException, "reading the input failed"},
  };
  // Only bad_alloc adds "out of memory". A runtime_error and a thrown int give the same plain
  // message, so "broken" never shows.
  for (const auto& c : cases) {
    FakeSource source;
    source.fail = c.fail;
    SourceStatus status;
    const FakeState published{{"last", "good"}};
    const FakeState got = run_guarded_step(source, &FakeSource::load, "fake", status, published);
    EXPECT_EQ(got.rows, published.rows) << c.message;
    // The half-built cache is replaced too, so a later failing cycle serves
    // the last good rows again.
    EXPECT_EQ(source.cache.rows, published.rows) << c.message;
    // Status fields the step set before it threw survive, apart from active and last_success_ms.
    EXPECT_EQ(status.name, "fake");
    EXPECT_FALSE(status.active) << c.message;
    EXPECT_EQ(status.last_success_ms, 0) << c.message;
    EXPECT_EQ(status.last_error, c.message);
    EXPECT_EQ(status.location, "/some/path");
    EXPECT_TRUE(status.configured);
  }
}

// The metrics source keeps the message of its latest failure in its state.
struct ThrowingMetrics {
  MetricsState cache;
  MetricsState scrape(SourceStatus&) { throw std::bad_alloc(); }
};

TEST(StepGuard, TheMetricsStateTakesTheMessageNextToItsLastGoodSamples) {
  ThrowingMetrics source;
  SourceStatus status;
  MetricsState published;
  // The guard keeps these samples and the success time 42, but replaces the older error text with
  // the new message.
  published.samples = {MetricSample{"kept", {}, 1.0}};
  published.last_success_ms = 42;
  published.last_error = "metrics endpoint unavailable";
  const MetricsState got =
      run_guarded_step(source, &ThrowingMetrics::scrape, "metrics_url", status, published);
  ASSERT_EQ(got.samples.size(), 1u);
  EXPECT_EQ(got.last_success_ms, 42);
  EXPECT_EQ(got.last_error, "reading the input failed: out of memory");
  EXPECT_EQ(source.cache.last_error, "reading the input failed: out of memory");
  // The status name comes from the name argument.
  EXPECT_EQ(status.name, "metrics_url");
}

}  // namespace
