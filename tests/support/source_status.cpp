/*
 * Checks a SourceStatus field by field and gathers every mismatch into one message, so a failure
 * names all differing fields at once rather than stopping at the first. Differences keeps the text
 * in a stream, and each check appends one clause. result() turns an empty text into success, and
 * otherwise into a failure that starts with the status name.
 */
#include "support/source_status.h"

#include <sstream>

namespace {

// Collects the fields of a status that differ from what was wanted.
class Differences {
 public:
  // boolalpha makes the configured and active flags print as true or false rather than 1 or 0.
  Differences() { out_ << std::boolalpha; }

  // Both arguments share T, so a plain literal such as 0 would not deduce against an int64_t
  // field; callers pass std::int64_t{0} and std::string().
  template <typename T>
  void check(const char* field, const T& got, const T& want) {
    if (!(got == want)) out_ << " " << field << " is " << got << ", not " << want << ";";
  }
  void check_within(const char* field, std::int64_t got, std::int64_t least, std::int64_t most) {
    // Both bounds are inclusive: a time equal to least or to most passes.
    if (got < least || got > most) {
      out_ << " " << field << " is " << got << ", not within [" << least << ", " << most << "];";
    }
  }
  testing::AssertionResult result(const SourceStatus& status) const {
    const std::string text = out_.str();
    if (text.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status of \"" << status.name << "\":" << text;
  }

 private:
  std::ostringstream out_;
};

}  // namespace

testing::AssertionResult is_unconfigured(const SourceStatus& status, const std::string& name) {
  Differences d;
  d.check("name", status.name, name);
  d.check("location", status.location, std::string());
  d.check("configured", status.configured, false);
  d.check("active", status.active, false);
  d.check("bytes", status.bytes, std::int64_t{0});
  d.check("last_success_ms", status.last_success_ms, std::int64_t{0});
  d.check("last_error", status.last_error, std::string());
  return d.result(status);
}

testing::AssertionResult is_good_read(const SourceStatus& status, const std::string& name,
                                      const std::string& location, std::int64_t bytes,
                                      std::int64_t before, std::int64_t after) {
  Differences d;
  d.check("name", status.name, name);
  d.check("location", status.location, location);
  d.check("configured", status.configured, true);
  d.check("active", status.active, true);
  d.check("bytes", status.bytes, bytes);
  // The success time is only known to fall between the clock readings the test took before and
  // after the load.
  d.check_within("last_success_ms", status.last_success_ms, before, after);
  d.check("last_error", status.last_error, std::string());
  return d.result(status);
}
