// fuzz_check.h: FUZZ_CHECK, a property every input must keep; a broken one is a finding.
//
// It aborts, so that libFuzzer keeps the input as a crash, and names the property and its place.
#ifndef FUZZ_FUZZ_CHECK_H_
#define FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

#endif  // FUZZ_FUZZ_CHECK_H_
