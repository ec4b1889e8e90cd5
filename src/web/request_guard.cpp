#include "web/request_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "readers/text.h"

namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_loopback_v4(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

// The IPv6 loopback address, or an IPv4-mapped address in 127.0.0.0/8.
bool is_loopback_v6(const in6_addr& address) {
  if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
  return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
}

bool is_loopback_v6_literal(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1 && is_loopback_v6(address);
}

bool is_loopback_v4_dotted(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && is_loopback_v4(address);
}

}  // namespace

bool is_loopback_socket(socket_t sock) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
  if (bound.ss_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &bound, sizeof v4);
    return is_loopback_v4(v4.sin_addr);
  }
  if (bound.ss_family != AF_INET6) return false;
  sockaddr_in6 v6{};
  std::memcpy(&v6, &bound, sizeof v6);
  return is_loopback_v6(v6.sin6_addr);
}

bool is_loopback_host_header(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  if (!value.empty() && value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close == std::string_view::npos) return false;
    host = value.substr(1, close - 1);
    const std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
    return all_digits(port) && is_loopback_v6_literal(std::string(host));
  }
  // Without brackets neither a name nor an IPv4 literal holds a colon.
  const std::size_t colon = value.find(':');
  if (colon != std::string_view::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  if (!all_digits(port)) return false;
  return equals_ascii_ignoring_case(host, "localhost") || is_loopback_v4_dotted(std::string(host));
}

void guard_requests(httplib::Server& server, httplib::SocketOptions listening_options) {
  // The library sets the options of each socket it tries just before binding
  // it and keeps the first that binds, so the last one seen is the one that
  // listens by the time any request arrives.
  auto listening = std::make_shared<std::atomic<socket_t>>(INVALID_SOCKET);
  server.set_socket_options([listening, listening_options](socket_t sock) {
    if (listening_options) listening_options(sock);
    listening->store(sock);
  });
  server.set_pre_routing_handler(
      [listening](const httplib::Request& request, httplib::Response& response) {
        if (request.ranges.size() > 1) {
          // The library would answer every range with its own copy of the
          // document, held whole in memory: thousands of ranges fit in one
          // header. A server may ignore Range; the ranges are dropped here,
          // before any handler or the library's range step reads them. The
          // request is the library's own non-const object, handed to this
          // handler as const.
          const_cast<httplib::Request&>(request).ranges.clear();
        } else if (!request.ranges.empty()) {
          // One range is answered by the library's range step, which would
          // encode the slice by its own reading of "Accept-Encoding" (a
          // substring test, and gzip): the slice of the plain document is
          // sent plain instead, which every client accepts.
          const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        }
        // The bound address, not the name that gave it: a host name that
        // resolves to a loopback address is as reachable by a rebound page.
        if (is_loopback_socket(listening->load())) {
          const auto hosts = request.headers.equal_range("Host");
          for (auto it = hosts.first; it != hosts.second; ++it) {
            if (!is_loopback_host_header(it->second)) {
              response.status = 403;
              return httplib::Server::HandlerResponse::Handled;
            }
          }
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
}
