#pragma once
// Flush-to-zero and denormals-are-zero for the calling thread while a guard lives: decaying tails after speech
// would otherwise run through slow subnormal arithmetic. The previous mode is restored on exit.
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define VOX_STRETCH_HAS_MXCSR 1
#endif

namespace voxantra::stretch {

class DenormalGuard {
 public:
#ifdef VOX_STRETCH_HAS_MXCSR
  DenormalGuard() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
  ~DenormalGuard() { _mm_setcsr(saved_); }
#else
  DenormalGuard() = default;
#endif
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
#ifdef VOX_STRETCH_HAS_MXCSR
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned saved_;
#endif
};

}  // namespace voxantra::stretch
