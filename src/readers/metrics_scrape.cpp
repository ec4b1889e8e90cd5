#include "readers/metrics_scrape.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "readers/clock.h"
#include "readers/metrics_text.h"
#include "readers/metrics_url.h"

namespace {

// Stops `client` from a thread of its own once the budget has passed since
// construction, unless finish() came first. The library's stop() shuts the
// request's socket down, which ends any wait of the request at once.
class ScrapeDeadline {
 public:
  ScrapeDeadline(httplib::Client& client, std::chrono::milliseconds budget)
      : client_(client),
        until_(std::chrono::steady_clock::now() + budget),
        thread_([this] { keep(); }) {}
  ~ScrapeDeadline() { finish(); }
  ScrapeDeadline(const ScrapeDeadline&) = delete;
  ScrapeDeadline& operator=(const ScrapeDeadline&) = delete;

  // Called when the request has returned; joins the thread.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Whether the budget ran out and the client was stopped. Read after finish().
  bool expired() const { return expired_; }

 private:
  void keep() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_until(lock, until_, [this] { return done_; })) return;
    expired_ = true;
    // A stop that comes while the request has no socket yet (still
    // connecting, or between its steps) is lost, so it is repeated until the
    // request has returned.
    while (!done_) {
      lock.unlock();
      client_.stop();
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; });
    }
  }

  httplib::Client& client_;
  const std::chrono::steady_clock::time_point until_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;     // guarded by mutex_
  bool expired_ = false;  // guarded by mutex_; read after the join
  std::thread thread_;    // last: starts once every other member is built
};

}  // namespace

MetricsSource::MetricsSource(std::string url_) : url(std::move(url_)) {}

MetricsState MetricsSource::scrape(SourceStatus& status) {
  status.name = kMetricsInputName;
  status.location = url;
  status.configured = !url.empty();
  status.active = false;
  if (!status.configured) return cache;

  const auto fail = [&](std::string message) {
    cache.last_error = message;
    status.last_error = std::move(message);
    return cache;
  };

  const ParsedUrl parsed = parse_metrics_url(url);
  if (!parsed.error.empty()) return fail(parsed.error);

  // A new client per cycle: every scrape starts from a fresh connection.
  httplib::Client client(parsed.host, parsed.port);
  client.set_connection_timeout(0, kMetricsConnectTimeoutUsec);
  client.set_read_timeout(0, kMetricsReadTimeoutUsec);

  int reply_status = 0;  // 0 until the headers have come
  std::string body;
  bool too_large = false;
  ScrapeDeadline deadline(client, std::chrono::milliseconds(kMetricsScrapeBudgetMs));
  const httplib::Result result = client.Get(
      parsed.path,
      [&reply_status](const httplib::Response& response) {
        reply_status = response.status;
        // The body of a failure is never used, so it is not read either.
        return response.status == 200;
      },
      [&body, &too_large](const char* data, std::size_t length) {
        // Called with each decoded piece, so that decoding stops at the cap.
        if (length > kMetricsBodyCapBytes - body.size()) {
          too_large = true;
          return false;
        }
        // Room for the whole cap at once, so the body is never moved to a
        // larger block (which would hold it twice for a moment); the block
        // is mapped lazily by the allocator, so only the bytes written take
        // memory.
        if (body.capacity() < kMetricsBodyCapBytes) body.reserve(kMetricsBodyCapBytes);
        body.append(data, length);
        return true;
      });
  deadline.finish();

  if (too_large) return fail(kMetricsBodyTooLargeMessage);
  // A body read to a close that the deadline forced would look complete.
  if (deadline.expired()) return fail(kMetricsUnavailableMessage);
  // A 204 is never handed to the response handler.
  if (result) reply_status = result->status;
  if (reply_status == 0) return fail(kMetricsUnavailableMessage);
  if (reply_status != 200) return fail(kMetricsHttpStatusMessage + std::to_string(reply_status));
  // A 200 whose body broke off.
  if (!result) return fail(kMetricsUnavailableMessage);

  std::optional<std::vector<MetricSample>> samples =
      parse_metrics_text_at_most(body, kMetricsSampleCap);
  if (!samples) return fail(kMetricsTooManySamplesMessage);
  const std::int64_t now_ms = unix_now_ms();
  cache.samples = std::move(*samples);
  cache.last_error.clear();
  cache.last_success_ms = now_ms;
  status.active = true;
  status.bytes = static_cast<std::int64_t>(body.size());
  status.last_success_ms = now_ms;
  status.last_error.clear();
  return cache;
}
