// The one way a route hands a text to its response, with the compression rule
// of every text response in one place.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

// Brotli quality of compressed responses. The library's own compression runs
// at the encoder's best quality, 11, which costs hundreds of milliseconds of
// CPU for a few hundred kilobytes; 5 costs a few milliseconds for output about
// a quarter larger.
inline constexpr int kResponseBrotliQuality = 5;

// `text` compressed as one Brotli stream at kResponseBrotliQuality with the
// default window; absent when the encoder fails. Any thread; cost linear in
// the size of `text`.
std::optional<std::string> brotli_compress(std::string_view text);

// Sets `body` as the response with `content_type`; the status stays 200. When
// the request's "Accept-Encoding" accepts br and the body is not empty, the
// body is sent Brotli-compressed with "Content-Encoding: br"; otherwise it is
// sent unchanged, never gzip-encoded. "Accept-Encoding" is read as HTTP
// defines it: all its fields as one comma-separated list of codings, compared
// without regard to case, each with an optional weight ";q=" (1 when absent; a
// weight that is no qvalue counts as 0). br is accepted when it is listed with
// a weight above 0, or when it is not listed and "*" is, with a weight above 0.
// Either way the response carries "Vary: Accept-Encoding" and an exact
// Content-Length. A request for one byte range is left to the library's own
// range step over the plain body (206, or 416 past its end), which sends the
// slice plain: the server's request guard removes such a request's
// "Accept-Encoding" before any route runs. Runs on the calling HTTP worker
// thread.
void send_text(const httplib::Request& request, httplib::Response& response, std::string body,
               const char* content_type);
