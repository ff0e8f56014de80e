// sanitizer.h: test helper: whether this build runs under the address sanitizer.
//
// Its shadow memory and its quarantine of freed blocks grow with every allocation made, so
// resident memory says nothing about a program there; its leak checker speaks instead.
#ifndef TESTS_SUPPORT_SANITIZER_H_
#define TESTS_SUPPORT_SANITIZER_H_

namespace test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentMemoryMeasures = false;
#else
inline constexpr bool kResidentMemoryMeasures = true;
#endif

}  // namespace test_support

#endif  // TESTS_SUPPORT_SANITIZER_H_
