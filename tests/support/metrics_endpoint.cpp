#include "support/metrics_endpoint.h"

#include <utility>

void MetricsEndpoint::answer(int status, std::string body, std::string encoding) {
  std::lock_guard<std::mutex> lock(mu_);
  status_ = status;
  body_ = std::move(body);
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
  if (!body_.empty()) res.set_content(body_, "text/plain; version=0.0.4");
  if (!encoding_.empty()) res.set_header("Content-Encoding", encoding_);
}
