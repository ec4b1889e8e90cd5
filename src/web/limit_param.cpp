/*
 * Turns the "limit" query value into a row count from 1 to kMaxLimit.
 */
#include "web/limit_param.h"

#include <algorithm>

#include "readers/number.h"

std::int32_t limit_from_text(const std::string& text, std::int32_t fallback) {
  const std::int32_t value = parse_int32_prefix(text.c_str());
  // Zero or negative gives fallback; "9000" is capped to 5000.
  if (value <= 0) return fallback;
  return std::min(value, kMaxLimit);
}

std::int32_t limit_param(const httplib::Request& request, std::int32_t fallback) {
  if (!request.has_param("limit")) return fallback;
  return limit_from_text(request.get_param_value("limit", 0), fallback);
}
