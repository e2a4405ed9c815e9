#include "interfaces/Plix3Board.h"

#include "acquisition/Boards.h"
#include "interfaces/PLIX3Driver.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

Plix3Board& Plix3Board::Instance() {
  static Plix3Board board;
  return board;
}

void Plix3Board::p2ErrorText(int32_t status, char* text, int32_t capacity) {
  if (Boards::BoardKind() != Boards::kPlix3) {
    BoardSeam::Fallback().p2ErrorText(status, text, capacity);
    return;
  }
  if (!text || capacity <= 0) return;
  std::snprintf(text, size_t(capacity), "PLIX 3: %s", PLIX3::StatusText(status).c_str());
}

int32_t Plix3Board::p3Connect() {
  // The entry answers false for an interface connected before: that is no failure.
  if (PLIX3::Entries().open(1) || PLIX3::Connected()) return 0;
  return PLIX3::ConnectStatus();
}

int32_t Plix3Board::p3Start(const StartArgs& args) {
  const bool wait = args.complete && *args.complete;
  const int32_t stimulus = args.daOutput ? args.daSamples : 0;
  const int32_t frames = args.adCount > 0 ? args.adSamples : args.daSamples;
  const int32_t st = PLIX3::Entries().immediateSampling(
      args.daCount, args.adCount, stimulus, frames, args.daList, args.adList, args.interval,
      args.daData, args.adData, &wait, args.triggerWait, args.daOutput);
  if (args.complete) *args.complete = wait && st == 0;
  return st;
}

int32_t Plix3Board::p3AvailableFrames(int32_t& count, bool& ended) {
  uint32_t frames = 0;
  const int32_t st = PLIX3::Entries().availableFrames(frames, ended);
  count = int32_t(std::min<uint32_t>(frames, INT32_MAX));
  return st;
}

int32_t Plix3Board::p3ReadFrames(int32_t n, int16_t* const* destinations) {
  return PLIX3::Entries().readFrames(n, destinations);
}

int32_t Plix3Board::p3AppendFifo(int32_t, int16_t* const*) { return PLIX3::Entries().appendToFIFO(0); }
int32_t Plix3Board::p3Stop() { return PLIX3::Entries().stopAcquisition(0); }
void Plix3Board::p3Close() { PLIX3::Entries().close(0); }
void Plix3Board::p3SetDigitalOut(uint16_t word) { PLIX3::Entries().writeDigitalOut(word); }
void Plix3Board::p3WriteAmplifierWord(uint16_t word) { PLIX3::Entries().writeAmplifierWord(word); }
uint16_t Plix3Board::p3ReadDigitalIn() { return PLIX3::Entries().readDigitalIn(0); }

uint16_t Plix3Board::p3ReadClipping() {
  uint16_t word = 0;
  return PLIX3::Entries().readClippingWord(word) == 0 ? word : 0;
}

bool Plix3Board::p3EepromWritePage(int32_t address, const uint8_t* data, int32_t length,
                                   int32_t inputChannel, int32_t outputChannel) {
  if (address < 0 || length < 0 || (length > 0 && !data)) return false;
  std::vector<uint8_t> page(data, data + length);
  return PLIX3::Entries().writeAmplifierEEPROM(uint32_t(address), page.data(), length,
                                               inputChannel, outputChannel);
}

bool Plix3Board::p3EepromReadPage(int32_t address, uint8_t* data, int32_t length,
                                  int32_t inputChannel, int32_t outputChannel) {
  if (address < 0) return false;
  return PLIX3::Entries().readAmplifierEEPROM(uint32_t(address), data, length, inputChannel,
                                              outputChannel);
}
