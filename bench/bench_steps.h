// Steps that more than one benchmark file takes: serving routes on a
// loopback port, and timing the Brotli compression of one text.
#pragma once

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <string>
#include <thread>

// An HTTP server on a free loopback port, run on a thread of its own from
// start() until the object goes.
struct LoopbackServer {
  LoopbackServer() = default;
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds a free port of 127.0.0.1 and serves the routes registered on
  // `server` so far; returns once the server accepts. Aborts, naming `what`,
  // when no port can be bound.
  void start(const char* what);

  httplib::Server server;
  int port = 0;
  std::thread thread;
};

// Times brotli_compress of `text` in the loop of `state`, and reports the
// sizes before and after as the counters document_bytes and body_bytes.
void measure_brotli(benchmark::State& state, const std::string& text);
