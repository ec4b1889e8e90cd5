// The integer and double texts of the JSON builders on their own: what
// json_int_member and json_double_member write after the colon.
#pragma once

#include <cstdint>
#include <string>

#include "web/json_text.h"

// The signed decimal text of `value`, as the member builders write it.
inline std::string json_int_text(std::int64_t value) {
  return json_int_member("", value).substr(3);  // past `"":`
}

// printf's %.12g of `value` in the classic locale, NaN and infinities as 0,
// as the member builders write it.
inline std::string json_double_text(double value) {
  return json_double_member("", value).substr(3);  // past `"":`
}
