#include "web/request_guard.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

#include "support/loopback_server.h"

namespace {

TEST(RequestGuard, LoopbackListenHosts) {
  struct Case {
    const char* host;
    bool want;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"127.1", true},  // the short form that name resolution reads
      {"localhost", true},
      {"LocalHost", true},
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"::ffff:127.0.0.1", true},
      {"0.0.0.0", false},  // every address: the user has chosen the network
      {"::", false},
      {"192.168.1.10", false},
      {"128.0.0.1", false},
      {"example.com", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_listen_host(c.host), c.want) << c.host;
}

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

// A real server with one route and the guard for `listen_host`.
LoopbackServer guarded_server(const std::string& listen_host) {
  return LoopbackServer([&listen_host](httplib::Server& s) {
    guard_requests(s, listen_host);
    s.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("0123456789abcdefghij", "application/json");
    });
  });
}

TEST(RequestGuard, ForeignHostIsRefusedOnEveryPathOfALoopbackListener) {
  const LoopbackServer web = guarded_server("127.0.0.1");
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

TEST(RequestGuard, ForeignHostIsServedWhenListeningOnEveryAddress) {
  const LoopbackServer web = guarded_server("0.0.0.0");
  const auto served = web.get("/doc", {{"Host", "attacker.example"}});
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
}

TEST(RequestGuard, MoreThanOneRangeGetsTheWholeBodyOnce) {
  const LoopbackServer web = guarded_server("127.0.0.1");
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
