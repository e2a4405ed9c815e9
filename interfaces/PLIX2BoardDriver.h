// The PLIX 2 call set of the board layer's driver seam, served by the driver binding
// (PLIX2Access). The board layer reaches it for board kind 3.
#pragma once

#include "acquisition/BoardDriver.h"

// Lets the board layer drive a PLIX 2 through the general BoardDriver interface. The p2 calls span
// a recording from opening and channel mapping through start, frame reads and output appends to
// stop, close and release. Most of them return an int32_t and hand their values back through
// reference or pointer arguments. The p3 calls are answered inline and touch no hardware, so the
// class satisfies the whole interface.
class PLIX2BoardDriver final : public BoardDriver {
 public:
  void p2Reset() override;
  int32_t p2SetFifoSize(int32_t samples) override;
  int32_t p2Open() override;
  bool p2CheckVersion(char* text, int32_t capacity) override;
  int32_t p2QueryCounts(int32_t& fifoSize, int32_t& daCount, int32_t& adCount,
                        int32_t& units) override;
  bool p2MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList,
                     const int16_t* adList, int32_t* daSlots, int32_t* adSlots,
                     int32_t& frameSize) override;
  bool p2UnitHasDac(int32_t unit, int32_t daCount, const int16_t* daList) override;
  int32_t p2Start(const StartArgs& args) override;
  int32_t p2FifoCount(int32_t& count, bool& ended) override;
  int32_t p2ReadFrames(int32_t n, int16_t* const* destinations, int32_t high) override;
  int32_t p2AppendFifo(int32_t n, int16_t* const* sources) override;
  int32_t p2Stop() override;
  int32_t p2ReadClipping(uint16_t& mask) override;
  void p2LoadCalibratedScales(bool& nominal, double* daScales, double* adScales) override;
  void p2Close() override;
  void p2Release() override;
  void p2ErrorText(int32_t status, char* text, int32_t capacity) override;

  // Not this interface's calls: they find no device.
  int32_t p3Connect() override { return kNoDevice; }
  int32_t p3Start(const StartArgs&) override { return kNoDevice; }
  int32_t p3AvailableFrames(int32_t& count, bool& ended) override {
    // Both results are set although the call fails, so a caller that looks at them before the
    // status finds zero frames and not an indeterminate value.
    count = 0;
    ended = false;
    return kNoDevice;
  }
  int32_t p3ReadFrames(int32_t, int16_t* const*) override { return kNoDevice; }
  int32_t p3AppendFifo(int32_t, int16_t* const*) override { return kNoDevice; }
  // Stopping reports 0 and not kNoDevice: nothing can be running here, so a cleanup path may call
  // it without getting an error.
  int32_t p3Stop() override { return 0; }
  void p3Close() override {}
  void p3SetDigitalOut(uint16_t) override {}
  uint16_t p3ReadDigitalIn() override { return 0; }
  uint16_t p3ReadClipping() override { return 0; }
};
