/*
 * Forwards the board layer's calls to the PLIX2Access functions, turning element counts and buffer
 * capacities into the highest valid index that those functions take. The methods keep nothing in
 * the object: device, lists and recording live in the module's shared state, so two driver objects
 * would work on the same device. Status codes pass through unchanged, 0 meaning success.
 */
#include "interfaces/PLIX2BoardDriver.h"

#include "interfaces/PLIX2Access.h"

void PLIX2BoardDriver::p2Reset() {
  PLIX2Access::InitModule();
  PLIX2Access::Reset();
}

// The value goes on unscaled and is taken as frames.
int32_t PLIX2BoardDriver::p2SetFifoSize(int32_t samples) {
  PLIX2Access::InitModule();
  return PLIX2Access::SetFifoSize(samples);
}

int32_t PLIX2BoardDriver::p2Open() {
  PLIX2Access::InitModule();
  return PLIX2Access::OpenDeviceAt(0, 3);
}

bool PLIX2BoardDriver::p2CheckVersion(char* text, int32_t capacity) {
  return PLIX2Access::CheckVersions(text, capacity - 1);
}

int32_t PLIX2BoardDriver::p2QueryCounts(int32_t& fifoSize, int32_t& daCount, int32_t& adCount,
                                        int32_t& units) {
  return PLIX2Access::GetChannelCounts(fifoSize, daCount, adCount, units);
}

// Both bounds come from the counts, so 3 DA channels give a highest index of 2 and an empty list
// gives -1.
bool PLIX2BoardDriver::p2MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList,
                                     const int16_t* adList, int32_t* daSlots, int32_t* adSlots,
                                     int32_t& frameSize) {
  return PLIX2Access::MapChannels(daCount, adCount, daList, daCount - 1, adList, adCount - 1,
                                  daSlots, adSlots, frameSize);
}

bool PLIX2BoardDriver::p2UnitHasDac(int32_t unit, int32_t daCount, const int16_t* daList) {
  return PLIX2Access::DaOnUnit(unit, daCount, daList);
}

int32_t PLIX2BoardDriver::p2Start(const StartArgs& a) {
  // A null flag counts as false, so the recording is then not allowed to run whole inside the
  // call.
  bool pulse = a.complete && *a.complete;
  const int32_t rc = PLIX2Access::StartAcquisition(
      a.daCount, a.adCount, a.daSamples, a.adSamples, a.daList, a.daCount - 1, a.adList,
      a.adCount - 1, a.interval, a.daData, a.daCount - 1, a.adData, a.adCount - 1, pulse,
      a.triggerWait, a.daOutput && a.daCount > 0);
  // A failed start reports false even if the caller asked for a whole recording; true means the AD
  // buffers are already filled.
  if (a.complete) *a.complete = rc == 0 && pulse;
  return rc;
}

int32_t PLIX2BoardDriver::p2FifoCount(int32_t& count, bool& ended) {
  return PLIX2Access::PollStatus(count, ended);
}

int32_t PLIX2BoardDriver::p2ReadFrames(int32_t n, int16_t* const* destinations, int32_t high) {
  return PLIX2Access::ReadSamples(n, destinations, high);
}

int32_t PLIX2BoardDriver::p2AppendFifo(int32_t n, int16_t* const* sources) {
  // No channel count arrives here, so the bound is the working list's last index, 19.
  return PLIX2Access::AppendOutput(n, sources, PLIX2Access::kListRoom - 1);
}

int32_t PLIX2BoardDriver::p2Stop() { return PLIX2Access::StopAcquisition(); }

int32_t PLIX2BoardDriver::p2ReadClipping(uint16_t& mask) { return PLIX2Access::ReadClipping(mask); }

void PLIX2BoardDriver::p2LoadCalibratedScales(bool& nominal, double* daScales, double* adScales) {
  // Nominal tables: the binding applies the whole calibration to the samples; else the
  // tables carry the gains and the binding only the offsets.
  int32_t mode = nominal ? 1 : 0;
  PLIX2Access::GetScales(mode, daScales, adScales);
  // The mode is read back because GetScales may change it; anything but 1 reports false.
  nominal = mode == 1;
}

void PLIX2BoardDriver::p2Close() { PLIX2Access::Close(); }
void PLIX2BoardDriver::p2Release() { PLIX2Access::Shutdown(); }

void PLIX2BoardDriver::p2ErrorText(int32_t status, char* text, int32_t capacity) {
  PLIX2Access::ErrorText(status, text, capacity - 1);
}
