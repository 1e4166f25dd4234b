#pragma once
// Private to the image readers: what the processor can do beyond what the compiler targets, for
// the code compiled for SSSE3 or AVX2 alone (the target attribute of GCC and Clang) and chosen
// at run time.

namespace orvane::cpu {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
inline bool HasSsse3() { return __builtin_cpu_supports("ssse3"); }
inline bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace orvane::cpu
