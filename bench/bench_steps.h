// A step that more than one benchmark file takes: timing the Brotli
// compression of one text.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// Times brotli_compress of `text` in the loop of `state`, and reports the
// sizes before and after as the counters document_bytes and body_bytes.
void measure_brotli(benchmark::State& state, const std::string& text);
