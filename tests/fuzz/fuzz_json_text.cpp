// The JSON text builders over arbitrary bytes and numbers. An escaped text
// between quotes must parse back, as a JSON string, to exactly its bytes;
// well-formed UTF-8 must stay well-formed; the integer and double texts must
// be what std::to_string and printf's %.12g write (0 for non-finite values)
// and valid JSON numbers; member fragments and count objects must join into
// valid compact JSON.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "../support/json_value_text.h"
#include "fuzz_assert.h"
#include "json_check.h"
#include "readers/ndjson_fields.h"
#include "web/json_text.h"

namespace {

void check_escape(const std::string& text) {
  const std::string escaped = json_escape(text);
  const auto decoded = decode_json_string("\"" + escaped + "\"");
  FUZZ_ASSERT(decoded.has_value(), "the escaped text is a JSON string");
  FUZZ_ASSERT(*decoded == text, "it parses back to the same bytes");
  if (is_valid_utf8(text)) FUZZ_ASSERT(is_valid_utf8(escaped), "UTF-8 stays UTF-8");

  bool only_named_controls = true;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\n' && b != '\r' && b != '\t') only_named_controls = false;
  }
  // The readers' unescape undoes every escape but \u00XX, which it never decodes.
  if (only_named_controls) FUZZ_ASSERT(json_unescape(escaped) == text, "unescape undoes escape");

  std::string appended = "x";
  append_json_escaped(appended, text);
  FUZZ_ASSERT(appended == "x" + escaped, "append_json_escaped appends the same text");
}

void check_double(double value) {
  const std::string text = json_double_text(value);
  if (!std::isfinite(value)) {
    FUZZ_ASSERT(text == "0", "non-finite values are written as 0");
    return;
  }
  char want[64];
  std::snprintf(want, sizeof want, "%.12g", value);
  FUZZ_ASSERT(text == want, "the %.12g text");
  FUZZ_ASSERT(!check_json_document(text, JsonRules{true, true}), "a JSON number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string key = in.ConsumeRandomLengthString(64);
  const std::string value = in.ConsumeRandomLengthString(4096);
  const auto integer = in.ConsumeIntegral<std::int64_t>();
  double number = 0;
  const auto bits = in.ConsumeIntegral<std::uint64_t>();
  std::memcpy(&number, &bits, sizeof number);
  const bool flag = in.ConsumeBool();

  check_escape(key);
  check_escape(value);
  check_double(number);
  FUZZ_ASSERT(json_int_text(integer) == std::to_string(integer), "signed decimal");

  const std::string object =
      "{" + json_string_member(key, value) + "," + json_int_member(key + "i", integer) + "," +
      json_bool_member(key + "b", flag) + "," + json_double_member(key + "d", number) + "}";
  const auto fault = check_json_document(object, JsonRules{true, false});
  FUZZ_ASSERT(!fault, fault->c_str());

  // Count objects from the rest of the input: one key per chunk.
  CountMap counts;
  while (in.remaining_bytes() > 0) {
    counts[in.ConsumeRandomLengthString(32)] = in.ConsumeIntegral<std::int64_t>();
  }
  const auto count_fault = check_json_document(counts_json(counts), JsonRules{true, true});
  FUZZ_ASSERT(!count_fault, count_fault->c_str());
  return 0;
}
