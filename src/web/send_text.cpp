#include "web/send_text.h"

#include <brotli/encode.h>

#include <algorithm>
#include <memory>
#include <utility>

std::optional<std::string> brotli_compress(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  // 0 means the bound does not fit in size_t.
  if (size == 0) return std::nullopt;
  std::string out(size, '\0');
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!BrotliEncoderCompress(kResponseBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE,
                             text.size(), in, &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

namespace {

bool accepts_brotli(const httplib::Request& request) {
  return request.get_header_value("Accept-Encoding").find("br") != std::string::npos;
}

}  // namespace

void send_text(const httplib::Request& request, httplib::Response& response, std::string body,
               const char* content_type) {
  response.set_header("Vary", "Accept-Encoding");
  // The library compresses no empty body, and a content provider needs at
  // least one byte. A byte-range request keeps the library's own handling:
  // it answers ranges of the plain body (206, or 416 past its end), while it
  // would pass out-of-range offsets to a provider unchecked.
  if (body.empty() || !request.ranges.empty()) {
    response.set_content(body, content_type);
    return;
  }
  if (accepts_brotli(request)) {
    if (std::optional<std::string> packed = brotli_compress(body)) {
      body = std::move(*packed);
      response.set_header("Content-Encoding", "br");
    }
  }
  // A provider of known length is sent as it is: the library applies its own
  // gzip or Brotli only to a body given by set_content.
  auto bytes = std::make_shared<const std::string>(std::move(body));
  response.set_content_provider(
      bytes->size(), content_type,
      [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Returning false ends the response; writing nothing and returning
        // true would make the library ask again forever.
        if (offset >= bytes->size()) return false;
        return sink.write(bytes->data() + offset, std::min(length, bytes->size() - offset));
      });
}
