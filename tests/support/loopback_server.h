// A real HTTP server for tests, on a free port of the loopback address (or
// of the address that a given host names).
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

// `routes` registers the handlers on the server before it binds to `host`
// (a name or an address, as the library resolves it; clients connect to the
// same text, so a wildcard is reached through the loopback address). The
// constructor returns once the server accepts connections, and throws when
// it cannot bind or does not start within five seconds; the destructor stops
// the server and joins its thread. Handlers run on the library's worker
// threads, so what they share with the test needs a lock or an atomic.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                          const std::string& host = "127.0.0.1");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }

  // "http://<host>:<port>" followed by `path`, an IPv6 address in brackets.
  std::string url(const std::string& path) const;

  // How get() hands back a body: decoded when it was sent encoded, as the
  // library's client does by default, or byte for byte as sent. Neither asks
  // for an encoding: only `headers` can.
  enum class Body { kDecoded, kAsSent };

  // One GET of `path` with `headers` on a new connection, with timeouts of
  // five seconds; an empty result when the exchange failed.
  httplib::Result get(const std::string& path, const httplib::Headers& headers = {},
                      Body body = Body::kDecoded) const;

 private:
  std::string host_;
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
};
