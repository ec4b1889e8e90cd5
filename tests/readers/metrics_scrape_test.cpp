#include "readers/metrics_scrape.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "readers/clock.h"
#include "readers/metrics_url.h"

namespace {

// A real HTTP server on a free loopback port that answers every GET with
// the status and body set last, and records what it was asked.
class Endpoint {
 public:
  Endpoint() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      ++hits_;
      target_ = req.target;
      res.status = status_;
      if (!body_.empty()) res.set_content(body_, "text/plain; version=0.0.4");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Endpoint() {
    server_.stop();
    thread_.join();
  }

  void answer(int status, std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string url(const std::string& path = "/metrics") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int hits() {
    std::lock_guard<std::mutex> lock(mu_);
    return hits_;
  }
  std::string target() {
    std::lock_guard<std::mutex> lock(mu_);
    return target_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  int status_ = 200;
  std::string body_;
  int hits_ = 0;
  std::string target_;
};

// A loopback socket bound to a free port. listening: the kernel completes
// connections into the backlog, but nothing ever reads or answers. Not
// listening: connections are refused.
class SilentPort {
 public:
  explicit SilentPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (listening) {
      EXPECT_EQ(::listen(fd_, 8), 0);
    }
  }
  ~SilentPort() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/metrics"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

const char* kBody =
    "# HELP tallowmere_records_evaluated_total Records.\n"
    "tallowmere_records_evaluated_total 1000\n"
    "tallowmere_rule_fired_total{rule_id=\"r1\"} 7\n";

TEST(MetricsScrape, EmptyUrlIsNotConfiguredAndKeepsTheStatusClean) {
  MetricsSource source("");
  SourceStatus status;
  const MetricsState got = source.scrape(status);
  EXPECT_EQ(status.name, "metrics_url");
  EXPECT_EQ(status.location, "");
  EXPECT_FALSE(status.configured);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.bytes, 0);
  EXPECT_EQ(status.last_success_ms, 0);
  EXPECT_EQ(status.last_error, "");
  EXPECT_TRUE(got.samples.empty());
  EXPECT_EQ(got.last_error, "");
}

TEST(MetricsScrape, RejectedUrlReportsItsMessageAndContactsNothing) {
  Endpoint endpoint;
  const std::string good = endpoint.url();
  struct Case {
    std::string url;
    const char* message;
  } cases[] = {
      {"HTTP" + good.substr(4), kMetricsUrlSchemeMessage},   // scheme in capitals
      {"https" + good.substr(4), kMetricsUrlSchemeMessage},  // another scheme
      {"http://:" + good.substr(good.rfind(':') + 1), kMetricsUrlInvalidMessage},  // no host
      {"http://127.0.0.1:0/metrics", kMetricsUrlInvalidMessage},                   // port 0
  };
  for (const auto& c : cases) {
    MetricsSource source(c.url);
    SourceStatus status;
    const MetricsState got = source.scrape(status);
    EXPECT_TRUE(status.configured) << c.url;
    EXPECT_FALSE(status.active) << c.url;
    EXPECT_EQ(status.location, c.url);
    EXPECT_EQ(status.last_error, c.message) << c.url;
    EXPECT_EQ(got.last_error, c.message) << c.url;
    EXPECT_EQ(status.bytes, 0) << c.url;
  }
  EXPECT_EQ(endpoint.hits(), 0);
}

TEST(MetricsScrape, GoodReplyReplacesSamplesAndFillsTheStatus) {
  Endpoint endpoint;
  endpoint.answer(200, kBody);
  MetricsSource source(endpoint.url("/metrics?x=1"));

  SourceStatus status;
  const std::int64_t before = unix_now_ms();
  const MetricsState got = source.scrape(status);
  const std::int64_t after = unix_now_ms();

  EXPECT_EQ(endpoint.target(), "/metrics?x=1");
  EXPECT_TRUE(status.active);
  EXPECT_EQ(status.last_error, "");
  EXPECT_EQ(status.bytes, static_cast<std::int64_t>(std::string(kBody).size()));
  EXPECT_GE(status.last_success_ms, before);
  EXPECT_LE(status.last_success_ms, after);
  ASSERT_EQ(got.samples.size(), 2u);
  EXPECT_EQ(got.samples[0].name, "tallowmere_records_evaluated_total");
  EXPECT_EQ(got.samples[1].labels.at("rule_id"), "r1");
  EXPECT_EQ(got.last_success_ms, status.last_success_ms);
  EXPECT_EQ(source.cache.samples.size(), 2u);

  // A body without sample lines is still a good scrape: the list empties.
  endpoint.answer(200, "<html>maintenance</html>\n");
  SourceStatus second;
  const MetricsState emptied = source.scrape(second);
  EXPECT_TRUE(second.active);
  EXPECT_TRUE(emptied.samples.empty());
  EXPECT_GE(emptied.last_success_ms, got.last_success_ms);
}

TEST(MetricsScrape, StatusOtherThan200KeepsTheLastGoodSamples) {
  Endpoint endpoint;
  MetricsSource source(endpoint.url());
  endpoint.answer(200, kBody);
  SourceStatus first;
  const std::int64_t good_time = source.scrape(first).last_success_ms;

  struct Case {
    int status;
    const char* body;
  } cases[] = {
      {503, "down for maintenance\n"},                  // the usual outage
      {404, "tallowmere_records_evaluated_total 5\n"},  // a body of a failure is never parsed
      {204, ""},                                        // no content is still not 200
      {301, ""},                                        // redirects are not followed
  };
  for (const auto& c : cases) {
    endpoint.answer(c.status, c.body);
    SourceStatus status;
    const MetricsState got = source.scrape(status);
    const std::string message = "metrics endpoint returned HTTP " + std::to_string(c.status);
    EXPECT_FALSE(status.active) << c.status;
    EXPECT_EQ(status.last_error, message);
    EXPECT_EQ(status.bytes, 0) << c.status;
    EXPECT_EQ(status.last_success_ms, 0) << c.status;
    EXPECT_EQ(got.last_error, message);
    EXPECT_EQ(got.last_success_ms, good_time) << c.status;
    ASSERT_EQ(got.samples.size(), 2u) << c.status;
    EXPECT_EQ(got.samples[0].value, 1000) << c.status;
  }

  endpoint.answer(200, "tallowmere_records_evaluated_total 1500\n");
  SourceStatus recovered;
  const MetricsState got = source.scrape(recovered);
  EXPECT_TRUE(recovered.active);
  EXPECT_EQ(got.last_error, "");
  ASSERT_EQ(got.samples.size(), 1u);
  EXPECT_EQ(got.samples[0].value, 1500);
}

TEST(MetricsScrape, RefusedConnectionIsUnavailableAndKeepsTheSamples) {
  SilentPort closed(false);
  MetricsSource source(closed.url());
  source.cache.samples = {MetricSample{"kept", {}, 1.0}};
  source.cache.last_success_ms = 42;
  SourceStatus status;
  const MetricsState got = source.scrape(status);
  EXPECT_TRUE(status.configured);
  EXPECT_FALSE(status.active);
  EXPECT_EQ(status.last_error, "metrics endpoint unavailable");
  EXPECT_EQ(got.last_error, "metrics endpoint unavailable");
  ASSERT_EQ(got.samples.size(), 1u);
  EXPECT_EQ(got.last_success_ms, 42);
}

TEST(MetricsScrape, SilentEndpointIsUnavailableAfterTheReadTimeout) {
  SilentPort silent(true);
  MetricsSource source(silent.url());
  SourceStatus status;
  const auto t0 = std::chrono::steady_clock::now();
  source.scrape(status);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(status.last_error, "metrics endpoint unavailable");
  // The connection succeeds and one 500 ms read wait expires; the bound is
  // loose on purpose, it only shows the cycle is not held indefinitely.
  EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
