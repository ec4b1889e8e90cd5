// The one way a fuzz target reports a broken promise: a message on standard
// error, then abort(), which libFuzzer records as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_ASSERT(cond, what)                                                               \
  do {                                                                                        \
    if (!(cond)) {                                                                            \
      std::fprintf(stderr, "%s:%d: %s does not hold: %s\n", __FILE__, __LINE__, #cond, what); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)
