#include "support/metrics_endpoint.h"

#include <utility>

MetricsEndpoint::MetricsEndpoint(int status, std::string body)
    : status_(status), body_(std::make_shared<const std::string>(std::move(body))) {}

void MetricsEndpoint::answer(int status, std::string body, std::string encoding) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  std::lock_guard<std::mutex> lock(mu_);
  status_ = status;
  body_ = std::move(shared);
  encoding_ = std::move(encoding);
}

int MetricsEndpoint::hits() {
  std::lock_guard<std::mutex> lock(mu_);
  return hits_;
}

std::string MetricsEndpoint::target() {
  std::lock_guard<std::mutex> lock(mu_);
  return target_;
}

void MetricsEndpoint::serve(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> lock(mu_);
  ++hits_;
  target_ = req.target;
  res.status = status_;
  if (!body_->empty()) {
    // Content set on the response would be Brotli-encoded by the library for
    // a client that accepts it, as the scrape's does (a 64 MiB text took the
    // server over a second, and the reply was no longer plain); a sized
    // provider is sent as it is.
    std::shared_ptr<const std::string> body = body_;
    res.set_content_provider(
        body->size(), "text/plain; version=0.0.4",
        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          return sink.write(body->data() + offset, length);
        });
  }
  if (!encoding_.empty()) res.set_header("Content-Encoding", encoding_);
}
