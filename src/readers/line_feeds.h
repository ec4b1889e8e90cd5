// The line-feed count of the log tail reader, a vector of bytes per step.
// Internal to the readers; the widths are declared here so that tests can
// hold each of them to the same byte-by-byte count.
#pragma once

#include <cstddef>
#include <cstdint>

// Number of line feeds ("\n") in [data, data + length), for any length and
// any alignment of `data`; reads no byte outside the range. Runs the AVX2
// count where the processor has it, the SSE2 count otherwise. Any thread.
std::uint64_t count_line_feeds(const char* data, std::size_t length);

// The same count 16 bytes per step, the rest of the range one byte at a
// time; in a build for a processor without SSE2, every byte one at a time.
// The path of every processor without AVX2, and the tail of the AVX2 count.
std::uint64_t count_line_feeds_sse2(const char* data, std::size_t length);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALLOWMERE_AVX2_LINE_FEEDS 1
// The same count 32 bytes per step, the last bytes of the range (fewer than
// 32) by count_line_feeds_sse2. Only on a processor that has AVX2.
std::uint64_t count_line_feeds_avx2(const char* data, std::size_t length);
#endif

// Whether count_line_feeds_avx2 is built and this processor can run it.
bool line_feeds_avx2_supported();
