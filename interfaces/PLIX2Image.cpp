#include "interfaces/PLIX2Image.h"

#include <cstring>

namespace PLIX2Image {
namespace {

bool gInitialised = false;
bool gFilled = false;
uint8_t gImage[kLength];

// The bytes supplied with the build; an empty list when none were.
const uint8_t kSupplied[] = {
#include "PLIX2ImageData.inc"
    0};
constexpr int32_t kSuppliedLength = int32_t(sizeof kSupplied) - 1;
static_assert(kSuppliedLength == 0 || kSuppliedLength == kLength, "the image has 6494 bytes");

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
}

bool Initialised() { return gInitialised; }
bool Filled() { return gFilled; }

void FillImage() {
  std::memset(gImage, 0, sizeof gImage);
  if (kSuppliedLength == kLength) std::memcpy(gImage, kSupplied, sizeof gImage);
  gFilled = true;
}

void GetImage(const uint8_t*& image, int32_t& length, uint32_t& sum, int32_t& version) {
  image = gImage;
  length = kLength;
  sum = kSum;
  version = kVersion;
}

}  // namespace PLIX2Image
