// The "limit" query parameter of the row documents.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>

// Most rows a row document may be asked for.
inline constexpr std::int32_t kMaxLimit = 5000;

// `text` read as strtol in base 10, cut to 32 bits: a positive value capped at
// kMaxLimit, else `fallback`. Never fails.
std::int32_t limit_from_text(const std::string& text, std::int32_t fallback);

// The first "limit" value of the request through limit_from_text, or
// `fallback` when the request has none.
std::int32_t limit_param(const httplib::Request& request, std::int32_t fallback);
