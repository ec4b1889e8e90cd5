/*
 * Counts line feeds in a byte range with vector compares, choosing at run time the 32-byte AVX2
 * loop when it is built and the processor supports it, else the 16-byte SSE2 loop, whose
 * byte-at-a-time tail also finishes the AVX2 count. Each vector loop keeps per-lane counts in
 * bytes and folds them into the 64-bit total before any lane can pass 255.
 */
#include "readers/line_feeds.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// Both widths count in byte lanes that are summed before any lane can
// overflow: at most 255 steps between two sums.
std::uint64_t count_line_feeds_sse2(const char* data, std::size_t length) {
  std::uint64_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= length) {
    __m128i lanes = _mm_setzero_si128();
    // Each lane gains at most one per step, so 255 steps keep every lane within a byte; a
    // 10,000-byte range runs 255, 255, then 115 steps.
    const std::size_t steps = std::min<std::size_t>((length - i) / 16, 255);
    for (std::size_t s = 0; s < steps; ++s, i += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      // The compare gives 0xFF, which is -1, in each lane holding a line feed, so subtracting it
      // adds one to that lane.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(here, feed));
    }
    // Summing against zero adds the eight byte lanes of each 64-bit half; each half is at most
    // 2040, so a 32-bit read of it loses nothing.
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  // Finishes the last fewer than 16 bytes, or every byte without SSE2.
  for (; i < length; ++i) count += data[i] == '\n';
  return count;
}

#if defined(TALLOWMERE_AVX2_LINE_FEEDS)
__attribute__((target("avx2"))) std::uint64_t count_line_feeds_avx2(const char* data,
                                                                    std::size_t length) {
  std::uint64_t count = 0;
  std::size_t i = 0;
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i zero = _mm256_setzero_si256();
  while (i + 32 <= length) {
    __m256i lanes = _mm256_setzero_si256();
    const std::size_t steps = std::min<std::size_t>((length - i) / 32, 255);
    for (std::size_t s = 0; s < steps; ++s, i += 32) {
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
      lanes = _mm256_sub_epi8(lanes, _mm256_cmpeq_epi8(here, feed));
    }
    const __m256i sums = _mm256_sad_epu8(lanes, zero);
    count += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
  }
  // Fewer than 32 bytes remain here.
  return count + count_line_feeds_sse2(data + i, length - i);
}
#endif

bool line_feeds_avx2_supported() {
#if defined(TALLOWMERE_AVX2_LINE_FEEDS)
  // The static caches the processor query after the first call.
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2;
#else
  return false;
#endif
}

std::uint64_t count_line_feeds(const char* data, std::size_t length) {
#if defined(TALLOWMERE_AVX2_LINE_FEEDS)
  if (line_feeds_avx2_supported()) return count_line_feeds_avx2(data, length);
#endif
  return count_line_feeds_sse2(data, length);
}
