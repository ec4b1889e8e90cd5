#include "web/request_guard.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "support/loopback_server.h"
#include "web/routes.h"

namespace {

TEST(RequestGuard, LoopbackHostHeaders) {
  struct Case {
    const char* value;
    bool want;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:9470", true},
      {"127.9.8.7:80", true},
      {"localhost", true},
      {"LOCALHOST:9470", true},
      {"localhost:", true},  // an empty port is allowed by the URI grammar
      {"[::1]", true},
      {"[::1]:9470", true},
      {"[0:0:0:0:0:0:0:1]:1", true},
      {"[::ffff:127.0.0.1]:9470", true},
      {"attacker.example", false},  // a rebound name: the attack itself
      {"attacker.example:9470", false},
      {"127.0.0.1.attacker.example", false},
      {"localhost.attacker.example", false},
      {"localhost.", false},
      {"127.1", false},  // browsers send dotted decimal
      {"0.0.0.0:9470", false},
      {"::1", false},  // an IPv6 literal needs its brackets
      {"[::2]:9470", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[::1]:9x", false},
      {"127.0.0.1:9470@attacker.example", false},
      {"127.0.0.1 attacker.example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host_header(c.value), c.want) << c.value;
}

// A real server with one route and the guard, bound to `listen_host`.
LoopbackServer guarded_server(const std::string& listen_host = "127.0.0.1") {
  return LoopbackServer(
      [](httplib::Server& s) {
        guard_requests(s, listening_socket_options);
        s.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
          res.set_content("0123456789abcdefghij", "application/json");
        });
      },
      listen_host);
}

bool ipv6_loopback_bindable() {
  const int sock = socket(AF_INET6, SOCK_STREAM, 0);
  if (sock < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return bound;
}

TEST(RequestGuard, ForeignHostIsRefusedOnEveryPathOfALoopbackListener) {
  const LoopbackServer web = guarded_server();
  for (const char* path : {"/doc", "/none"}) {
    const auto refused = web.get(path, {{"Host", "attacker.example"}});
    ASSERT_TRUE(refused) << path;
    EXPECT_EQ(refused->status, 403) << path;
    EXPECT_EQ(refused->body, "") << path;
  }
  const auto served = web.get("/doc", {});  // the client names 127.0.0.1:port
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, "0123456789abcdefghij");
}

TEST(RequestGuard, HostIsCheckedByTheAddressTheListenerIsBoundTo) {
  // Each host is resolved and bound by the library, as the dashboard's
  // --host is; the guard judges the address the socket got, not the text.
  const bool ipv6 = ipv6_loopback_bindable();
  struct Case {
    const char* listen_host;
    bool checked;
    bool needs_ipv6;
  } cases[] = {
      {"127.0.0.1", true, false},
      {"127.255.0.9", true, false},
      {"127.1", true, false},       // the short form that name resolution reads
      {"2130706433", true, false},  // 127.0.0.1 as one number
      {"localhost", true, false},   // a name, loopback wherever it resolves
      {"LocalHost", true, false},
      {"::1", true, true},
      {"0:0:0:0:0:0:0:1", true, true},
      {"::ffff:127.0.0.1", true, true},  // an IPv6 socket, IPv4-mapped
      {"::1%1", true, true},             // with a scope: no literal, still ::1
      {"0.0.0.0", false, false},         // every address: the user has chosen the network
      {"::", false, true},
  };
  for (const auto& c : cases) {
    if (c.needs_ipv6 && !ipv6) {
      std::cout << "skipped without IPv6 loopback: " << c.listen_host << "\n";
      continue;
    }
    const LoopbackServer web = guarded_server(c.listen_host);
    const auto foreign = web.get("/doc", {{"Host", "attacker.example"}});
    ASSERT_TRUE(foreign) << c.listen_host;
    EXPECT_EQ(foreign->status, c.checked ? 403 : 200) << c.listen_host;
    const auto local = web.get("/doc", {{"Host", "localhost"}});
    ASSERT_TRUE(local) << c.listen_host;
    EXPECT_EQ(local->status, 200) << c.listen_host;
  }
}

TEST(RequestGuard, MoreThanOneRangeGetsTheWholeBodyOnce) {
  const LoopbackServer web = guarded_server();
  std::string many = "bytes=0-";
  for (int i = 0; i < 1000; ++i) many += ",0-";
  for (const std::string& ranges : {std::string("bytes=0-1,4-5"), many}) {
    const auto got = web.get("/doc", {{"Range", ranges}});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "0123456789abcdefghij");
    EXPECT_EQ(got->get_header_value("Content-Type"), "application/json");
  }
  // One range keeps the library's handling.
  const auto one = web.get("/doc", {{"Range", "bytes=2-4"}});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->status, 206);
  EXPECT_EQ(one->body, "234");
}

}  // namespace
