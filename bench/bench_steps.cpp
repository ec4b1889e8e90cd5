/*
 * Times one Brotli compression of a text and reports its size before and after.
 */
#include "bench_steps.h"

#include "web/send_text.h"

void measure_brotli(benchmark::State& state, const std::string& text) {
  std::size_t packed_bytes = 0;
  for (auto _ : state) {
    auto packed = brotli_compress(text);
    // A failed compression is counted as a zero-byte body.
    packed_bytes = packed ? packed->size() : 0;
    benchmark::DoNotOptimize(packed);
  }
  state.counters["document_bytes"] = static_cast<double>(text.size());
  state.counters["body_bytes"] = static_cast<double>(packed_bytes);
}
