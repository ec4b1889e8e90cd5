#include "readers/line_feeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Count = std::uint64_t (*)(const char*, std::size_t);

std::uint64_t reference_count(const char* data, std::size_t length) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < length; ++i) count += data[i] == '\n';
  return count;
}

struct Pattern {
  const char* what;
  std::string bytes;
};

// Byte patterns of `length` bytes that a vector count gets wrong in
// different ways.
std::vector<Pattern> patterns(std::size_t length) {
  std::mt19937 rng(7);
  std::string random(length, '\0');
  for (char& c : random) c = static_cast<char>(rng() % 8 == 0 ? '\n' : rng() % 256);
  std::string near(length, '\0');
  for (std::size_t i = 0; i < length; ++i) near[i] = static_cast<char>('\n' ^ (1 << (i % 8)));
  return {
      // every byte a feed: every lane at its largest count before each sum
      {"only feeds", std::string(length, '\n')},
      // feeds among every other byte value, 0x80 and up included
      {"random bytes", random},
      // no feed, only bytes one bit away from it
      {"near misses", near},
  };
}

// Lengths at which a width changes what it does: every length up to five
// 32-byte steps, then around the 255 steps after which each width sums its
// lanes, once and twice over.
std::vector<std::size_t> lengths() {
  std::vector<std::size_t> out;
  for (std::size_t n = 0; n <= 160; ++n) out.push_back(n);
  for (const std::size_t block : {255 * 16, 255 * 32, 2 * 255 * 16, 2 * 255 * 32}) {
    for (const int delta : {-33, -32, -31, -17, -16, -15, -1, 0, 1, 15, 16, 17, 31, 32, 33}) {
      out.push_back(static_cast<std::size_t>(static_cast<int>(block) + delta));
    }
  }
  return out;
}

// `count` against the byte-by-byte reference for every pattern and length,
// starting 0 to 63 bytes past a 64-byte boundary (the long ones 0 to 32),
// with line feeds on both sides of the range, so that a byte read outside
// it changes the count.
void expect_counts_like_the_reference(Count count) {
  constexpr std::size_t kGuard = 64;
  for (const std::size_t length : lengths()) {
    std::vector<char> buffer(length + 4 * kGuard, '\n');
    const auto base = reinterpret_cast<std::uintptr_t>(buffer.data()) + kGuard;
    char* const aligned = buffer.data() + kGuard + (64 - base % 64) % 64;
    const std::size_t starts = length <= 160 ? 64 : 33;
    for (const Pattern& pattern : patterns(length)) {
      for (std::size_t start = 0; start < starts; ++start) {
        char* const data = aligned + start;
        pattern.bytes.copy(data, length);
        ASSERT_EQ(count(data, length), reference_count(data, length))
            << pattern.what << ", " << length << " bytes from offset " << start << " of 64";
        std::fill(data, data + length, '\n');
      }
    }
  }
}

TEST(LineFeeds, TheSse2CountIsTheReferenceAtEveryLengthAndAlignment) {
  expect_counts_like_the_reference(count_line_feeds_sse2);
}

TEST(LineFeeds, TheAvx2CountIsTheReferenceAtEveryLengthAndAlignment) {
#if defined(TALLOWMERE_AVX2_LINE_FEEDS)
  if (!line_feeds_avx2_supported()) GTEST_SKIP() << "this processor has no AVX2";
  expect_counts_like_the_reference(count_line_feeds_avx2);
#else
  GTEST_SKIP() << "this build has no AVX2 count";
#endif
}

TEST(LineFeeds, TheCountOfThisProcessorIsTheReference) {
  expect_counts_like_the_reference(count_line_feeds);
}

}  // namespace
