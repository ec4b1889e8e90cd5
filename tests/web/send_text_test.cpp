#include "web/send_text.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "support/loopback_server.h"

namespace {

// Every byte value, then enough JSON-like text that compression pays.
std::string sample_body() {
  std::string body;
  for (int i = 0; i < 256; ++i) body += static_cast<char>(i);
  for (int i = 0; i < 2000; ++i)
    body += R"({"ts_ms":)" + std::to_string(i) + R"(,"decision":"allow"},)";
  return body;
}

std::string brotli_decode(const std::string& packed, std::size_t expected_size) {
  std::string out(expected_size, '\0');
  std::size_t size = out.size();
  const auto result =
      BrotliDecoderDecompress(packed.size(), reinterpret_cast<const std::uint8_t*>(packed.data()),
                              &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return "<not a brotli stream>";
  out.resize(size);
  return out;
}

// A real server whose routes answer `body` through send_text.
struct TextServer {
  explicit TextServer(std::string text) : body(std::move(text)) {}

  // One GET with the given headers on a new connection; the body comes back
  // as sent, not decoded.
  httplib::Result get(const char* path, const httplib::Headers& headers) const {
    return server.get(path, headers, LoopbackServer::Body::kAsSent);
  }

  const std::string body;
  LoopbackServer server{[this](httplib::Server& s) {
    s.Get("/json", [this](const httplib::Request& req, httplib::Response& res) {
      send_text(req, res, body, "application/json");
    });
    s.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
      send_text(req, res, body, "text/html; charset=utf-8");
    });
    s.Get("/empty", [](const httplib::Request& req, httplib::Response& res) {
      send_text(req, res, "", "application/json");
    });
  }};
};

TEST(SendText, BrotliOnlyWhenAcceptEncodingHoldsBrAndNeverGzip) {
  TextServer web(sample_body());
  struct Case {
    const char* accept_encoding;
    bool want_br;
  } cases[] = {
      {"br", true},
      {"gzip, deflate, br, zstd", true},  // what a browser sends
      {"gzip, deflate", false},           // the library would gzip a plain body here
      {"gzip", false},
      {"identity", false},
      {"", false},
  };
  for (const char* path : {"/json", "/page"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(path) + " Accept-Encoding: " + c.accept_encoding);
      const auto res = web.get(path, {{"Accept-Encoding", c.accept_encoding}});
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->get_header_value("Content-Type"),
                std::string(path) == "/json" ? "application/json" : "text/html; charset=utf-8");
      EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
      EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
      if (c.want_br) {
        EXPECT_EQ(res->get_header_value("Content-Encoding"), "br");
        EXPECT_LT(res->body.size(), web.body.size());
        // Compared as a truth value: a failure would print 60 KB of bytes.
        EXPECT_TRUE(brotli_decode(res->body, web.body.size()) == web.body);
      } else {
        EXPECT_FALSE(res->has_header("Content-Encoding"));
        EXPECT_TRUE(res->body == web.body);
      }
    }
  }
}

// Several "Accept-Encoding" fields form one list, whatever the case of their
// name: br is accepted from any of them unless one gives it weight 0.
TEST(SendText, AcceptEncodingFieldsAreReadAsOneList) {
  TextServer web(sample_body());
  struct Case {
    httplib::Headers headers;
    bool want_br;
  } cases[] = {
      {{{"Accept-Encoding", "gzip"}, {"Accept-Encoding", "br"}}, true},
      {{{"accept-encoding", "gzip"}, {"ACCEPT-ENCODING", "BR;q=0.2"}}, true},
      {{{"Accept-Encoding", "*"}, {"Accept-Encoding", "br;q=0"}}, false},  // listed br wins
      {{{"Accept-Encoding", "gzip"}, {"Accept-Encoding", "identity"}}, false},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.headers) trace += name + ": " + value + "; ";
    SCOPED_TRACE(trace);
    const auto res = web.get("/json", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), c.want_br ? "br" : "");
    EXPECT_TRUE((c.want_br ? brotli_decode(res->body, web.body.size()) : res->body) == web.body);
  }
}

TEST(SendText, EmptyBodyIsSentPlainWithZeroLength) {
  TextServer web(sample_body());
  const auto res = web.get("/empty", {{"Accept-Encoding", "br"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "");
  EXPECT_EQ(res->get_header_value("Content-Length"), "0");
  EXPECT_FALSE(res->has_header("Content-Encoding"));
  EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
}

// Byte ranges are answered from the plain body, never from the encoded bytes,
// and a range past the end is refused instead of read.
TEST(SendText, RangeRequestsKeepTheLibrarysPlainBodyRanges) {
  TextServer web(sample_body());
  const auto part = web.get("/json", {{"Accept-Encoding", "identity"}, {"Range", "bytes=256-265"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, web.body.substr(256, 10));

  const auto past =
      web.get("/json", {{"Accept-Encoding", "identity"}, {"Range", "bytes=99999999-99999999"}});
  ASSERT_TRUE(past);
  EXPECT_EQ(past->status, 416);
  EXPECT_EQ(past->body, "");
}

TEST(BrotliCompress, RoundTripsEveryByteAndTheEmptyText) {
  const std::string body = sample_body();
  const auto packed = brotli_compress(body);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(brotli_decode(*packed, body.size()) == body);
  const auto empty = brotli_compress("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(brotli_decode(*empty, 0), "");
}

}  // namespace
