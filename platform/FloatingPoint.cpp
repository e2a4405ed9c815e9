#include "platform/FloatingPoint.h"

#include <cfenv>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace platform {

#if defined(__x86_64__) || defined(__i386__)
namespace {
// The x87 control word: bits 0..5 are the exception masks (the denormal mask is one
// that the C library's fenv interface does not reach).
constexpr unsigned short kX87Masks = 0x3F;

unsigned short X87ControlWord() {
  unsigned short cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
}  // namespace
#endif

void MaskFloatingPointExceptions() {
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
#if defined(__x86_64__) || defined(__i386__)
  unsigned short cw = X87ControlWord() | kX87Masks;
  __asm__ volatile("fldcw %0" : : "m"(cw));
  _mm_setcsr(_mm_getcsr() | _MM_MASK_MASK);
#endif
}

bool FloatingPointExceptionsMasked() {
#if defined(__x86_64__) || defined(__i386__)
  return (X87ControlWord() & kX87Masks) == kX87Masks &&
         (_mm_getcsr() & _MM_MASK_MASK) == _MM_MASK_MASK;
#elif defined(__GLIBC__)
  return fegetexcept() == 0;
#else
  return true;
#endif
}

}  // namespace platform
