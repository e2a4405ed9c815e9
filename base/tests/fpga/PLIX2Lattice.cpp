// Test stand-in for the FPGA programming library: sums its arguments so that a test can
// see that every one arrived unchanged, and leaves a message in the text buffer.
#include <cstdint>
#include <cstdio>

extern "C" __attribute__((visibility("default"))) int32_t PLIX2Lattice(
    int32_t a0, int32_t a1, void* block1, int32_t length1, void* block2, int32_t length2,
    char* text, int32_t textSize) {
  const uint8_t* b1 = static_cast<const uint8_t*>(block1);
  const uint8_t* b2 = static_cast<const uint8_t*>(block2);
  int32_t sum = a0 + a1;
  for (int32_t i = 0; b1 && i < length1; ++i) sum += b1[i];
  for (int32_t i = 0; b2 && i < length2; ++i) sum += b2[i];
  if (text && textSize > 0) std::snprintf(text, static_cast<size_t>(textSize), "sum %d", sum);
  return sum;
}
