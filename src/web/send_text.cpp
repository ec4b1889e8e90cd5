#include "web/send_text.h"

#include <brotli/encode.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "readers/text.h"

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

// Weights of the two list members that decide: -1 while not listed, else the
// highest weight given, in thousandths (0..1000).
struct BrotliWeights {
  int br = -1;
  int any = -1;
};

// A qvalue ("0", "0.5", "1", "1.000") in thousandths; 0 for text that is not
// one, so that a weight that cannot be read never selects a coding.
int qvalue_thousandths(std::string_view text) {
  if (text.empty() || (text[0] != '0' && text[0] != '1')) return 0;
  const int whole = text[0] - '0';
  if (text.size() == 1) return whole * 1000;
  if (text[1] != '.' || text.size() > 5) return 0;
  int fraction = 0;
  int scale = 100;
  for (char c : text.substr(2)) {
    if (c < '0' || c > '9') return 0;
    fraction += (c - '0') * scale;
    scale /= 10;
  }
  if (whole == 1 && fraction != 0) return 0;
  return whole * 1000 + fraction;
}

// The text of `list` before its first `separator`; removes that text and the
// separator from `list` (all of it when there is no separator).
std::string_view take_until(std::string_view& list, char separator) {
  const std::size_t at = list.find(separator);
  const std::string_view piece = list.substr(0, at);
  list = at == std::string_view::npos ? std::string_view() : list.substr(at + 1);
  return piece;
}

// Adds the members of one "Accept-Encoding" field value to `weights`: a
// comma-separated list of codings, each with an optional "q" weight (1 when
// absent); empty members and other parameters are passed over.
void add_accept_encoding(std::string_view value, BrotliWeights& weights) {
  while (!value.empty()) {
    std::string_view member = take_until(value, ',');
    const std::string_view coding = trim_view(take_until(member, ';'));
    if (coding.empty()) continue;
    int weight = 1000;
    while (!member.empty()) {
      std::string_view parameter = take_until(member, ';');
      if (equals_ascii_ignoring_case(trim_view(take_until(parameter, '=')), "q")) {
        weight = qvalue_thousandths(trim_view(parameter));
      }
    }
    if (equals_ascii_ignoring_case(coding, "br")) {
      weights.br = std::max(weights.br, weight);
    } else if (coding == "*") {
      weights.any = std::max(weights.any, weight);
    }
  }
}

// True when the request's "Accept-Encoding" fields, read as one list, give br
// a weight above 0, or leave br out and give "*" one.
bool accepts_brotli(const httplib::Request& request) {
  BrotliWeights weights;
  const auto fields = request.headers.equal_range("Accept-Encoding");
  for (auto it = fields.first; it != fields.second; ++it) add_accept_encoding(it->second, weights);
  return weights.br > 0 || (weights.br < 0 && weights.any > 0);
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
