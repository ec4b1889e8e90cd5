/*
 * Runs an httplib server on its own thread for as long as the object lives. The constructor
 * registers the routes, binds a free port and starts the accept loop, then polls until that loop
 * runs. The destructor stops the server and joins the thread. Each get() opens a fresh client to
 * the same host and port.
 */
#include "support/loopback_server.h"

#include <chrono>
#include <stdexcept>

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& routes,
                               const std::string& host)
    : host_(host) {
  routes(server_);
  port_ = server_.bind_to_any_port(host_);
  if (port_ < 0) throw std::runtime_error("no free port could be bound on " + host_);
  // listen_after_bind blocks in the accept loop until stop() is called, so it runs on its own
  // thread; the lambda uses this, which is why the object cannot be copied.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so it is waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      server_.stop();
      thread_.join();
      throw std::runtime_error("the loopback server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackServer::~LoopbackServer() {
  server_.stop();
  thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  const bool v6 = host_.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + path;
}

httplib::Result LoopbackServer::get(const std::string& path, const httplib::Headers& headers,
                                    Body body) const {
  httplib::Client client(host_, port_);
  client.set_decompress(body == Body::kDecoded);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  return client.Get(path.c_str(), headers);
}
