// Writes the seeds that the unit tests' case tables give one fuzz target,
// one file per seed named by a hash of its bytes:
//
//   write_seeds TARGET FOLDER
//
// run_target.sh runs it into a fresh folder before every bounded run, beside
// the committed corpus (inputs that no table holds), so that every case of a
// table reaches its fuzzer. Each seed has the shape its target reads.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "readers/metrics_text_cases.h"
#include "readers/metrics_url_cases.h"
#include "readers/ndjson_fields_cases.h"
#include "readers/number_cases.h"
#include "readers/rules_file_cases.h"
#include "readers/text_cases.h"
#include "web/json_text_cases.h"
#include "web/limit_param_cases.h"

namespace {

using Seeds = std::vector<std::string>;

// fuzz_ndjson_fields reads a key, a line feed, then the line; a text alone
// is given an empty key, so that all of it is the line.
std::string key_and_line(const std::string& key, const std::string& line) {
  return key + "\n" + line;
}

Seeds ndjson_fields_seeds() {
  Seeds out;
  for (const auto& c : kFindJsonValueCases) out.push_back(key_and_line(c.key, c.line));
  for (const auto& c : kJsonNumberFieldCases) out.push_back(key_and_line(c.key, c.line));
  for (const auto& c : kJsonStringFieldCases) out.push_back(key_and_line(c.key, c.line));
  for (const auto& c : kJsonUnescapeCases) out.push_back(key_and_line("", c.text));
  for (const auto& c : kTrimCases) out.push_back(key_and_line("", c.text));
  for (const auto& c : kSplitLinesCases) out.push_back(key_and_line("", c.text));
  return out;
}

// Every sample line alone and all of them as one body; every label text
// alone (the target also reads the body as label text) and in a sample line.
Seeds metrics_text_seeds() {
  Seeds out;
  std::string body;
  for (const auto& c : kMetricsLineCases) {
    out.push_back(c.line);
    body += std::string(c.line) + "\n";
  }
  out.push_back(body);
  for (const auto& c : kMetricLabelsCases) {
    out.push_back(c.text);
    out.push_back("m{" + std::string(c.text) + "} 1\n");
  }
  return out;
}

Seeds metrics_url_seeds() {
  Seeds out;
  for (const auto& c : kMetricsUrlCases) out.push_back(std::string("http://") + c.after_scheme);
  for (const char* url : kRejectedMetricsUrls) out.push_back(url);
  return out;
}

// fuzz_rules_text takes the first line of its text as the key of every
// line's value count.
Seeds rules_text_seeds() {
  Seeds out;
  for (const auto& c : kScanRulesTextCases) out.push_back(c.text);
  for (const auto& c : kCountYamlValueCases) out.push_back(std::string(c.key) + "\n" + c.line);
  return out;
}

// fuzz_numbers reads its input as text, and its first eight bytes as a
// double; a double of the table is followed by a text that converts.
Seeds numbers_seeds() {
  Seeds out;
  for (const auto& c : kInt32PrefixCases) out.push_back(c.text);
  for (const auto& c : kStrtodPrefixCases) out.push_back(c.text);
  for (const auto& c : kLimitTextCases) out.push_back(c.text);
  for (const auto& c : kTruncateCases) {
    std::string bytes(sizeof c.v, '\0');
    std::memcpy(bytes.data(), &c.v, sizeof c.v);
    out.push_back(bytes + "1.5");
  }
  return out;
}

// What FuzzedDataProvider::ConsumeRandomLengthString reads back as `text`:
// each backslash doubled, then a backslash and another byte to end it.
std::string provider_string(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\\') out += '\\';
  }
  return out + "\\x";
}

// The bytes that FuzzedDataProvider::ConsumeIntegral reads back, from the
// end of the input, as the unsigned 64-bit `value`: the last byte is the most
// significant. It reads a signed value v from the bytes of v less the least
// value of its type.
std::string provider_u64(std::uint64_t value) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// fuzz_json_text reads a key and a value text from the front, then an
// integer, the bits of a double and a flag from the back.
Seeds json_text_seeds() {
  Seeds out;
  for (const auto& c : kJsonEscapeCases) {
    out.push_back(provider_string(c.in) + provider_string(c.in));
  }
  const std::uint64_t zero_int64 = std::uint64_t{1} << 63;  // 0 less the least int64
  for (const auto& c : kJsonDoubleCases) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &c.value, sizeof bits);
    out.push_back(provider_string("") + provider_string("") + "\x01" + provider_u64(bits) +
                  provider_u64(zero_int64));
  }
  return out;
}

// fuzz_documents takes any bytes; texts of every outside format will do.
Seeds documents_seeds() {
  Seeds out;
  for (const auto& c : kMetricsLineCases) out.push_back(c.line);
  for (const auto& c : kMetricLabelsCases) out.push_back(c.text);
  for (const auto& c : kScanRulesTextCases) out.push_back(c.text);
  for (const auto& c : kJsonEscapeCases) out.push_back(c.in);
  return out;
}

const std::map<std::string, std::function<Seeds()>> kTargets = {
    {"fuzz_documents", documents_seeds},         {"fuzz_json_text", json_text_seeds},
    {"fuzz_metrics_text", metrics_text_seeds},   {"fuzz_metrics_url", metrics_url_seeds},
    {"fuzz_ndjson_fields", ndjson_fields_seeds}, {"fuzz_numbers", numbers_seeds},
    {"fuzz_rules_text", rules_text_seeds},
};

// 64-bit FNV-1a of the bytes, as 16 hexadecimal digits.
std::string name_of(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || kTargets.count(argv[1]) == 0) {
    std::fprintf(stderr, "usage: write_seeds TARGET FOLDER; TARGET is one of:");
    for (const auto& [name, seeds] : kTargets) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  for (const std::string& seed : kTargets.at(argv[1])()) {
    std::ofstream out(folder / name_of(seed), std::ios::binary | std::ios::trunc);
    out.write(seed.data(), static_cast<std::streamsize>(seed.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write a seed into %s\n", argv[2]);
      return 1;
    }
  }
  return 0;
}
