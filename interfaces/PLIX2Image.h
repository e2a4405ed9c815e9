// The interface firmware image built into the program, with its byte sum and version. The
// bytes come from the file named by the build option QG_PLIX2_IMAGE; a build without it
// holds zeros, whose sum is not the image's, so the firmware module refuses to write them.
#pragma once

#include <cstdint>

namespace PLIX2Image {

constexpr int32_t kLength = 6494;
constexpr uint32_t kSum = 653233;
constexpr int32_t kVersion = 7;

// Sets the module's flag and nothing else: the image is written only by FillImage.
void InitModule();
bool Initialised();
void FillImage();
bool Filled();
void GetImage(const uint8_t*& image, int32_t& length, uint32_t& sum, int32_t& version);

}  // namespace PLIX2Image
