// The metrics scrape taken apart, for both fixture bodies: the HTTP GET alone
// (the client exactly as the scrape builds it) against two loopback
// endpoints, and what the scrape does with the samples besides parsing them:
// the copy of the cache it hands back and the release of a list of samples.
//
// Endpoints: "library" is the bench's cpp-httplib server, which copies the
// body into each response; "raw" writes one prepared response with write(2)
// and closes, so that its own share of the transfer is as small as can be
// and the figure is our client's.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_inputs.h"
#include "readers/metrics_scrape.h"
#include "readers/metrics_text.h"
#include "readers/metrics_url.h"

namespace {

const char* fixture_of(MetricsBody body) {
  return body == MetricsBody::kNode ? "metrics_node.prom" : "metrics_large.prom";
}

// Accepts one connection at a time on a loopback port, reads the request
// head and answers every request with the same prepared bytes.
class RawEndpoint {
 public:
  explicit RawEndpoint(const std::string& body)
      : response_(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      std::fprintf(stderr, "cannot listen on a loopback port for the raw endpoint\n");
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~RawEndpoint() {
    // shutdown wakes the blocked accept; the loop then ends.
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/metrics"; }

 private:
  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      std::size_t sent = 0;
      while (sent < response_.size()) {
        const ssize_t put = ::write(connection, response_.data() + sent, response_.size() - sent);
        if (put <= 0) break;
        sent += static_cast<std::size_t>(put);
      }
      ::close(connection);
    }
  }

  const std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

RawEndpoint& raw_endpoint(MetricsBody body) {
  static std::map<MetricsBody, std::unique_ptr<RawEndpoint>> built;
  std::unique_ptr<RawEndpoint>& slot = built[body];
  if (!slot) slot = std::make_unique<RawEndpoint>(read_fixture(fixture_of(body)));
  return *slot;
}

enum class Endpoint { kLibrary, kRaw };

// One GET of the body with the client built, set up and called as the
// scrape does it.
void BM_MetricsFetch(benchmark::State& state, MetricsBody body, Endpoint endpoint) {
  const std::string url = endpoint == Endpoint::kLibrary
                              ? dashboard_with(body).options().metrics_url
                              : raw_endpoint(body).url();
  const ParsedUrl parsed = parse_metrics_url(url);
  std::size_t bytes = 0;
  for (auto _ : state) {
    httplib::Client client(parsed.host, parsed.port);
    client.set_connection_timeout(0, kMetricsConnectTimeoutUsec);
    client.set_read_timeout(0, kMetricsReadTimeoutUsec);
    const httplib::Result result = client.Get(parsed.path);
    if (!result || result->status != 200) {
      state.SkipWithError("the endpoint did not answer with status 200");
      break;
    }
    bytes = result->body.size();
    benchmark::DoNotOptimize(result->body.data());
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The copy of the cache that every scrape returns.
void BM_MetricsSamplesCopy(benchmark::State& state, MetricsBody body) {
  const std::vector<MetricSample> samples = parse_metrics_text(read_fixture(fixture_of(body)));
  for (auto _ : state) {
    std::vector<MetricSample> copy = samples;
    benchmark::DoNotOptimize(copy.data());
    state.PauseTiming();
    std::vector<MetricSample>().swap(copy);
    state.ResumeTiming();
  }
  state.counters["samples"] = static_cast<double>(samples.size());
}

// The release of one list of samples: what replacing the cache, and later
// the published snapshot, frees.
void BM_MetricsSamplesRelease(benchmark::State& state, MetricsBody body) {
  const std::vector<MetricSample> samples = parse_metrics_text(read_fixture(fixture_of(body)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<MetricSample> copy = samples;
    state.ResumeTiming();
    std::vector<MetricSample>().swap(copy);
  }
  state.counters["samples"] = static_cast<double>(samples.size());
}

void register_all() {
  for (MetricsBody body : {MetricsBody::kNode, MetricsBody::kLarge}) {
    const std::string suffix = body == MetricsBody::kNode ? "/node" : "/large";
    benchmark::RegisterBenchmark(("BM_MetricsFetch" + suffix + "/library").c_str(), BM_MetricsFetch,
                                 body, Endpoint::kLibrary)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MetricsFetch" + suffix + "/raw").c_str(), BM_MetricsFetch,
                                 body, Endpoint::kRaw)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MetricsSamplesCopy" + suffix).c_str(), BM_MetricsSamplesCopy,
                                 body)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MetricsSamplesRelease" + suffix).c_str(),
                                 BM_MetricsSamplesRelease, body)
        ->Unit(benchmark::kMillisecond);
  }
}

// Registered before main runs, like the BENCHMARK macros.
const bool registered = (register_all(), true);

}  // namespace
