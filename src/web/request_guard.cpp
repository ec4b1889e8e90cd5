#include "web/request_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "readers/text.h"

namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_loopback_v4(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

// The IPv6 loopback address, or an IPv4-mapped address in 127.0.0.0/8.
bool is_loopback_v6_literal(const std::string& text) {
  in6_addr address{};
  if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
  return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
}

bool is_loopback_v4_dotted(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1 && is_loopback_v4(address);
}

}  // namespace

bool is_loopback_listen_host(std::string_view host) {
  if (equals_ascii_ignoring_case(host, "localhost")) return true;
  const std::string text(host);
  // inet_aton also reads the short forms ("127.1") that name resolution
  // accepts for the listening address; it also ignores whatever follows a
  // blank, which resolution does not, so such a text is no address here.
  in_addr address{};
  if (text.find_first_of(" \t\n\v\f\r") == std::string::npos &&
      inet_aton(text.c_str(), &address) != 0 && is_loopback_v4(address)) {
    return true;
  }
  return is_loopback_v6_literal(text);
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

void guard_requests(httplib::Server& server, const std::string& listen_host) {
  const bool check_host = is_loopback_listen_host(listen_host);
  server.set_pre_routing_handler(
      [check_host](const httplib::Request& request, httplib::Response& response) {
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
        if (check_host) {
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
