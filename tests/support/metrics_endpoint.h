// A metrics endpoint on a real HTTP server of the loopback address, for the
// tests and the benchmarks.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "support/loopback_server.h"

// Answers every GET, on any path, with the status and body set last (at
// first those given to the constructor), and records what it was asked. The
// body is sent byte for byte as given, whatever the request accepts: the
// server never encodes it on its own. The constructor returns once the
// server accepts, and throws as LoopbackServer does; the destructor stops the
// server. Every member may be called from any thread; an answer is shared
// under the endpoint's lock, never copied, so a body of many megabytes costs
// nothing before its first byte goes out.
class MetricsEndpoint {
 public:
  explicit MetricsEndpoint(int status = 200, std::string body = "");
  MetricsEndpoint(const MetricsEndpoint&) = delete;
  MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

  // The answer of every later request: `status`, and `body` as text/plain
  // unless it is empty. `encoding`, when not empty, is sent as the
  // Content-Encoding of a body that is already encoded so.
  void answer(int status, std::string body, std::string encoding = "");

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "/metrics") const { return server_.url(path); }

  // The requests answered so far.
  int hits();

  // The target (path and query) of the latest request; empty before one.
  std::string target();

 private:
  void serve(const httplib::Request& req, httplib::Response& res);

  std::mutex mu_;
  int status_ = 200;
  std::shared_ptr<const std::string> body_;
  std::string encoding_;
  int hits_ = 0;
  std::string target_;
  // Last, so that it stops before the state its handler uses goes.
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
  }};
};
