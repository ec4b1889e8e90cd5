#include "bench_steps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "web/send_text.h"

LoopbackServer::~LoopbackServer() {
  if (!thread.joinable()) return;
  server.stop();
  thread.join();
}

void LoopbackServer::start(const char* what) {
  port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "cannot bind a loopback port for %s\n", what);
    std::abort();
  }
  thread = std::thread([this] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void measure_brotli(benchmark::State& state, const std::string& text) {
  std::size_t packed_bytes = 0;
  for (auto _ : state) {
    auto packed = brotli_compress(text);
    packed_bytes = packed ? packed->size() : 0;
    benchmark::DoNotOptimize(packed);
  }
  state.counters["document_bytes"] = static_cast<double>(text.size());
  state.counters["body_bytes"] = static_cast<double>(packed_bytes);
}
