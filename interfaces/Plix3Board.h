// The PLIX 3 driver behind the board layer's seam: the PLIX 3 call set goes to the driver's
// entries; the PLIX 2 call set goes on to the driver the seam would use without this one.
#pragma once

#include "acquisition/BoardDriver.h"

class Plix3Board final : public BoardDriver {
 public:
  // The seam's driver object of the program run.
  static Plix3Board& Instance();

  void p2Reset() override { BoardSeam::Fallback().p2Reset(); }
  int32_t p2SetFifoSize(int32_t samples) override { return BoardSeam::Fallback().p2SetFifoSize(samples); }
  int32_t p2Open() override { return BoardSeam::Fallback().p2Open(); }
  bool p2CheckVersion(char* text, int32_t capacity) override {
    return BoardSeam::Fallback().p2CheckVersion(text, capacity);
  }
  int32_t p2QueryCounts(int32_t& fifo, int32_t& da, int32_t& ad, int32_t& units) override {
    return BoardSeam::Fallback().p2QueryCounts(fifo, da, ad, units);
  }
  bool p2MapChannels(int32_t daCount, int32_t adCount, const int16_t* daList, const int16_t* adList,
                     int32_t* daSlots, int32_t* adSlots, int32_t& frameSize) override {
    return BoardSeam::Fallback().p2MapChannels(daCount, adCount, daList, adList, daSlots, adSlots,
                                               frameSize);
  }
  bool p2UnitHasDac(int32_t unit, int32_t daCount, const int16_t* daList) override {
    return BoardSeam::Fallback().p2UnitHasDac(unit, daCount, daList);
  }
  int32_t p2Start(const StartArgs& args) override { return BoardSeam::Fallback().p2Start(args); }
  int32_t p2FifoCount(int32_t& count, bool& ended) override {
    return BoardSeam::Fallback().p2FifoCount(count, ended);
  }
  int32_t p2ReadFrames(int32_t n, int16_t* const* d, int32_t high) override {
    return BoardSeam::Fallback().p2ReadFrames(n, d, high);
  }
  int32_t p2AppendFifo(int32_t n, int16_t* const* s) override {
    return BoardSeam::Fallback().p2AppendFifo(n, s);
  }
  int32_t p2Stop() override { return BoardSeam::Fallback().p2Stop(); }
  int32_t p2ReadClipping(uint16_t& mask) override { return BoardSeam::Fallback().p2ReadClipping(mask); }
  void p2LoadCalibratedScales(bool& nominal, double* da, double* ad) override {
    BoardSeam::Fallback().p2LoadCalibratedScales(nominal, da, ad);
  }
  void p2Close() override { BoardSeam::Fallback().p2Close(); }
  void p2Release() override { BoardSeam::Fallback().p2Release(); }
  // The board layer asks its texts here for both call sets.
  void p2ErrorText(int32_t status, char* text, int32_t capacity) override;

  int32_t p3Connect() override;
  int32_t p3Start(const StartArgs& args) override;
  int32_t p3AvailableFrames(int32_t& count, bool& ended) override;
  int32_t p3ReadFrames(int32_t n, int16_t* const* destinations) override;
  int32_t p3AppendFifo(int32_t n, int16_t* const* sources) override;
  int32_t p3Stop() override;
  void p3Close() override;
  void p3SetDigitalOut(uint16_t word) override;
  uint16_t p3ReadDigitalIn() override;
  uint16_t p3ReadClipping() override;
  void p3WriteAmplifierWord(uint16_t word) override;
  bool p3EepromWritePage(int32_t address, const uint8_t* data, int32_t length, int32_t inputChannel,
                         int32_t outputChannel) override;
  bool p3EepromReadPage(int32_t address, uint8_t* data, int32_t length, int32_t inputChannel,
                        int32_t outputChannel) override;
};
