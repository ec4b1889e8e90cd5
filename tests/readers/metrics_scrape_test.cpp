#include "readers/metrics_scrape.h"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "readers/clock.h"
#include "readers/metrics_url.h"
#include "support/metrics_endpoint.h"
#include "support/source_status.h"

namespace {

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

// A loopback endpoint that accepts every connection, reads nothing and
// writes `reply` to it one byte every 100 ms: each wait is far below the read
// timeout, the reply never ends.
class TrickleEndpoint {
 public:
  explicit TrickleEndpoint(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] {
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      for (char byte : reply_) {
        if (stop_.load() || ::send(conn, &byte, 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ::close(conn);
    });
  }
  ~TrickleEndpoint() {
    stop_.store(true);
    ::shutdown(fd_, SHUT_RDWR);  // ends an accept that still waits
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/metrics"; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// `decoded` bytes of NUL encoded as one Brotli stream, a piece at a time.
std::string brotli_bomb(std::size_t decoded) {
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 5);
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string out;
  std::uint8_t buffer[65536];
  for (std::size_t left = decoded;;) {
    const std::size_t piece = std::min(left, zeros.size());
    left -= piece;
    std::size_t avail_in = piece;
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(zeros.data());
    const BrotliEncoderOperation op =
        left == 0 ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    do {
      std::size_t avail_out = sizeof buffer;
      std::uint8_t* next_out = buffer;
      BrotliEncoderCompressStream(encoder, op, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - avail_out);
    } while (avail_in > 0 || BrotliEncoderHasMoreOutput(encoder));
    if (left == 0) break;
  }
  BrotliEncoderDestroyInstance(encoder);
  return out;
}

// `text` encoded as one Brotli stream at quality 5.
std::string brotli(const std::string& text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(&out[0])));
  out.resize(size);
  return out;
}

// How scrape_within_budget ended: the state and status of the last attempt,
// and whether that one, too, was cut off by a timer.
struct BudgetedScrape {
  MetricsState got;
  SourceStatus status;
  bool cut_off = false;
};

// Scrapes `source` until an attempt is not cut off by a timer, at most five
// times. A body near the byte cap is 64 MiB that the scrape must take within
// its 0.9 s budget, and on a slow, busy machine (where touching the pages of
// 64 MiB alone took up to 1.3 s) the budget may come first: such an attempt
// ends "metrics endpoint unavailable" after at least the 500 ms read
// timeout, whatever the body, and is tried again. An attempt that is
// unavailable sooner, or that ends any other way, is the last.
BudgetedScrape scrape_within_budget(MetricsSource& source, const char* what) {
  BudgetedScrape last;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    last.status = SourceStatus{};
    const auto t0 = std::chrono::steady_clock::now();
    last.got = source.scrape(last.status);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    last.cut_off = last.status.last_error == kMetricsUnavailableMessage &&
                   took >= std::chrono::microseconds(kMetricsReadTimeoutUsec);
    if (!last.cut_off) break;
    std::fprintf(stderr, "%s: attempt %d cut off after %lld ms\n", what, attempt,
                 static_cast<long long>(took.count()));
  }
  return last;
}

const char* kBody =
    "# HELP tallowmere_records_evaluated_total Records.\n"
    "tallowmere_records_evaluated_total 1000\n"
    "tallowmere_rule_fired_total{rule_id=\"r1\"} 7\n";

TEST(MetricsScrape, EmptyUrlIsNotConfiguredAndKeepsTheStatusClean) {
  MetricsSource source("");
  SourceStatus status;
  const MetricsState got = source.scrape(status);
  EXPECT_TRUE(is_unconfigured(status, "metrics_url"));
  EXPECT_TRUE(got.samples.empty());
  EXPECT_EQ(got.last_error, "");
}

TEST(MetricsScrape, RejectedUrlReportsItsMessageAndContactsNothing) {
  MetricsEndpoint endpoint;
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
  MetricsEndpoint endpoint;
  endpoint.answer(200, kBody);
  MetricsSource source(endpoint.url("/metrics?x=1"));

  SourceStatus status;
  const std::int64_t before = unix_now_ms();
  const MetricsState got = source.scrape(status);
  const std::int64_t after = unix_now_ms();

  EXPECT_EQ(endpoint.target(), "/metrics?x=1");
  EXPECT_TRUE(is_good_read(status, "metrics_url", endpoint.url("/metrics?x=1"),
                           static_cast<std::int64_t>(std::string(kBody).size()), before, after));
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
  MetricsEndpoint endpoint;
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

TEST(MetricsScrape, BodyAboveACapFailsWithItsMessageAndKeepsTheSamples) {
  MetricsEndpoint endpoint;
  MetricsSource source(endpoint.url());
  endpoint.answer(200, kBody);
  SourceStatus first;
  const std::int64_t good_time = source.scrape(first).last_success_ms;

  std::string tiny_samples;
  for (std::size_t i = 0; i <= kMetricsSampleCap; ++i) tiny_samples += "a 1\n";
  // A Brotli body is decoded from the few bytes in hand, which no timer
  // stops, so it reaches the cap however slow the machine; a plain body must
  // arrive whole, and on a slow, busy machine the budget may end it first.
  struct Case {
    const char* what;
    std::string body;
    std::string encoding;
    const char* message;
    bool budget_may_come_first;
  } cases[] = {
      {"plain body one byte above the cap", std::string(kMetricsBodyCapBytes + 1, 'm'), "",
       "metrics body too large", true},
      {"Brotli body one byte above the cap", brotli(std::string(kMetricsBodyCapBytes + 1, 'm')),
       "br", "metrics body too large", false},
      // a few kilobytes that decode to 1 GiB: decoding stops at the cap
      {"Brotli bomb of 1 GiB", brotli_bomb(std::size_t{1} << 30), "br", "metrics body too large",
       false},
      {"one sample above the sample cap", tiny_samples, "", "metrics body has too many samples",
       false},
  };
  for (const auto& c : cases) {
    endpoint.answer(200, c.body, c.encoding);
    const BudgetedScrape s = scrape_within_budget(source, c.what);
    EXPECT_FALSE(s.status.active) << c.what;
    EXPECT_EQ(s.status.bytes, 0) << c.what;
    EXPECT_EQ(s.got.last_success_ms, good_time) << c.what;
    EXPECT_EQ(s.got.samples.size(), 2u) << c.what;
    if (s.cut_off && c.budget_may_come_first) continue;
    EXPECT_EQ(s.status.last_error, c.message) << c.what;
    EXPECT_EQ(s.got.last_error, c.message) << c.what;
  }

  // A body of exactly the cap is never too large, and is a good scrape
  // whenever it is taken within the budget. Decoded from bytes in hand, the
  // Brotli one reaches the cap whatever the budget does, so a cap one byte
  // too low always shows.
  const std::string at_cap = std::string(kMetricsBodyCapBytes - 4, '#') + "\nm 1";
  struct AtCap {
    const char* what;
    std::string body;
    std::string encoding;
  } at_cap_cases[] = {
      {"plain body of exactly the cap", at_cap, ""},
      {"Brotli body of exactly the cap", brotli(at_cap), "br"},
  };
  for (const auto& c : at_cap_cases) {
    endpoint.answer(200, c.body, c.encoding);
    const BudgetedScrape s = scrape_within_budget(source, c.what);
    EXPECT_NE(s.status.last_error, kMetricsBodyTooLargeMessage) << c.what;
    if (s.cut_off) continue;
    EXPECT_TRUE(s.status.active) << c.what;
    EXPECT_EQ(s.status.bytes, static_cast<std::int64_t>(kMetricsBodyCapBytes)) << c.what;
    ASSERT_EQ(s.got.samples.size(), 1u) << c.what;
    EXPECT_EQ(s.got.samples[0].name, "m") << c.what;
  }
}

TEST(MetricsScrape, TricklingEndpointIsCutOffWithinOneSecond) {
  struct Case {
    const char* what;
    std::string reply;
  } cases[] = {
      {"headers trickle", "HTTP/1.1 200 OK\r\nX-Slow: " + std::string(1000, 'a')},
      {"sized body trickles",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, '#')},
      // read to the close, a body cut off by the deadline would look whole
      {"unsized body trickles",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nm 1\n" + std::string(1000, '#')},
  };
  for (const auto& c : cases) {
    TrickleEndpoint endpoint(c.reply);
    MetricsSource source(endpoint.url());
    SourceStatus status;
    const auto t0 = std::chrono::steady_clock::now();
    const MetricsState got = source.scrape(status);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(status.active) << c.what;
    EXPECT_EQ(status.last_error, "metrics endpoint unavailable") << c.what;
    EXPECT_TRUE(got.samples.empty()) << c.what;
    EXPECT_GE(took, std::chrono::milliseconds(kMetricsScrapeBudgetMs)) << c.what;
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << c.what;
  }
}

}  // namespace
