// A stand-in for the FPGA programming library, with its one entry point and argument list.
// It checks that both blocks are readable, remembers what it was given, and answers by the
// first bytes of block 1: "FAIL" leaves a message and returns 7, "HOLD" stays inside the call
// until the test releases it, anything else succeeds.
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <mutex>

namespace {
std::mutex gMutex;
std::condition_variable gChanged;
bool gReleased = false, gInside = false;
int gCalls = 0;
int gLength1 = -1, gLength2 = -1;
uint32_t gSum = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int PLIX2Lattice(int a, int b, void* block1, int length1,
                                                         void* block2, int length2, char* text,
                                                         int size) {
  uint32_t sum = 0;
  for (int i = 0; i < length1; ++i) sum += static_cast<const uint8_t*>(block1)[i];
  for (int i = 0; i < length2; ++i) sum += static_cast<const uint8_t*>(block2)[i];
  std::unique_lock<std::mutex> lock(gMutex);
  ++gCalls;
  gLength1 = length1;
  gLength2 = length2;
  gSum = sum;
  if (a != 0 || b != 0) return 99;
  if (length1 >= 4 && std::memcmp(block1, "HOLD", 4) == 0) {
    gInside = true;
    gChanged.notify_all();
    gChanged.wait(lock, [] { return gReleased; });
    gInside = false;
    gChanged.notify_all();
  }
  if (length1 >= 4 && std::memcmp(block1, "FAIL", 4) == 0) {
    std::strncpy(text, "Stand-in: device did not configure.", size_t(size) - 1);
    text[size - 1] = '\0';
    return 7;
  }
  return 0;
}

__attribute__((visibility("default"))) void StandInReset() {
  std::lock_guard<std::mutex> lock(gMutex);
  gReleased = false;
  gCalls = 0;
  gLength1 = gLength2 = -1;
  gSum = 0;
}

__attribute__((visibility("default"))) void StandInRelease() {
  std::lock_guard<std::mutex> lock(gMutex);
  gReleased = true;
  gChanged.notify_all();
}

// Waits until a call is inside (inside true) or has left (false); false after 10 s.
__attribute__((visibility("default"))) bool StandInWaitInside(bool inside) {
  std::unique_lock<std::mutex> lock(gMutex);
  return gChanged.wait_for(lock, std::chrono::seconds(10), [&] { return gInside == inside; });
}

__attribute__((visibility("default"))) void StandInLastCall(int* calls, int* length1,
                                                           int* length2, uint32_t* sum) {
  std::lock_guard<std::mutex> lock(gMutex);
  *calls = gCalls;
  *length1 = gLength1;
  *length2 = gLength2;
  *sum = gSum;
}
}
