/*
 * Turns on traps through glibc, masks them again, and checks that arithmetic then yields infinity
 * or NaN instead of raising a signal.
 */
#include "platform/FloatingPoint.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#if defined(__GLIBC__)
TEST(FloatingPoint, MaskingUndoesEnabledTrapsAndArithmeticGivesSpecialValues) {
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  ASSERT_FALSE(platform::FloatingPointExceptionsMasked());
  platform::MaskFloatingPointExceptions();
  EXPECT_TRUE(platform::FloatingPointExceptionsMasked());
  // Volatile keeps the compiler from working out the results beforehand.
  volatile double zero = 0.0, big = std::numeric_limits<double>::max();
  EXPECT_TRUE(std::isinf(1.0 / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
  EXPECT_TRUE(std::isinf(big * 2.0));
}
#endif
