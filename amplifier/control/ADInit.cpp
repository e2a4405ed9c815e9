/*
 * Keeps the amplifier description, the board layer and the working amplifier state in agreement
 * about the amplifier model and its AD board. SetModel closes the board, fills the description and
 * selects the board kind; SetInitParameters then reads the kind back and copies the results into
 * the working state. InitializeBoard runs that sequence, opens the board and repeats the last step
 * once the probes are done. The measuring calls are thin: those that take a routing flag set the
 * switch first and then hand over to Boards.
 */
#include "amplifier/control/ADInit.h"

#include <algorithm>

#include "acquisition/Boards.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"
#include "base/ServiceHooks.h"
#include "interfaces/ADMeasure.h"
#include "interfaces/QUIBCache.h"

namespace ADInit {

namespace {

bool gInitialised = false;
int32_t gFetches = 0;

// Boards may know further kinds; one outside these three ends in Fatal wherever this module checks
// it.
bool Accepted(int32_t kind) {
  return kind == Boards::kPlix2 || kind == Boards::kPlix3 || kind == Boards::kNoBoard;
}

void Fatal(const char* text) { ServiceHooks::Get().fatalError(text); }

}  // namespace

void InitModule() {
  if (gInitialised) return;
  gInitialised = true;
  Boards::InitModule();
  QUIBCache::InitModule();
  ADMeasure::InitModule();
  AmplTypes::InitModule();
  KorvStorage::InitModule();
}

// If the fatal hook returns, the caller gets kNoBoard, never the unknown kind.
uint8_t GetBoardType() {
  const uint8_t kind = Boards::BoardKind();
  if (Accepted(kind)) return kind;
  Fatal("Korv4AD.GetBoardType() - unknown AD-board.");
  return Boards::kNoBoard;
}

// The board is closed before the kind is checked, so a refused kind still leaves it closed, with
// no new kind selected.
void SetBoardType(uint8_t kind) {
  CloseBoard();
  if (!Accepted(kind)) {
    Fatal("ADInit.SetBoardType() - unknown AD-board.");
    return;
  }
  Boards::SelectBoardKind(kind);
}

void GetCorrections(int32_t kind, double& timeOffset, double& tau1, double& tau2, double& sign) {
  if (!Accepted(kind)) {
    // Neutral values go in before the hook is called, so the outputs are defined even if it
    // returns.
    timeOffset = tau1 = tau2 = 0.0;
    sign = 1.0;
    Fatal("ADInit.GetCorrections() - unknown AD-board.");
    return;
  }
  ADMeasure::GetCorrections(kind, timeOffset, tau1, tau2, sign);
}

int32_t CorrectionFetches() { return gFetches; }

// Models 5, 6 and 7 bring their own board kind and ignore boardKind. Model 2 has no case of its
// own: SetModel(2, 4) gives Type 0 and AdBoardKind 4 like any unlisted model, and differs only in
// Korv4Addressing.
void SetModel(int32_t model, uint8_t boardKind) {
  AmplDescription& d = AmplTypes::Description();
  const uint8_t oldType = d.Type;
  const uint8_t oldKind = d.AdBoardKind;
  CloseBoard();
  switch (model) {
    case 1: d.Type = 1, d.AdBoardKind = boardKind, d.OptionLetter = 0, d.CsEeprom = 0; break;
    case 5: d.Type = 5, d.AdBoardKind = 3, d.OptionLetter = 'R', d.CsEeprom = 1; break;
    case 6: d.Type = 6, d.AdBoardKind = 4, d.OptionLetter = 'X', d.CsEeprom = 1; break;
    case 7: d.Type = 7, d.AdBoardKind = 3, d.OptionLetter = 'I', d.CsEeprom = 1; break;
    default: d.Type = 0, d.AdBoardKind = boardKind, d.OptionLetter = 0, d.CsEeprom = 0; break;
  }
  d.Unit1VersionPending = d.Unit2VersionPending = 0;
  d.Korv4Addressing = model == 2;
  d.SpecialAdcChannels = model == 5;
  // Compares with the values saved before the switch overwrote them. Going from model 1 to 2 on
  // the same board kind changes Type from 1 to 0 and fetches; going from 2 to 0 leaves both fields
  // equal and does not.
  if (d.Type != oldType || d.AdBoardKind != oldKind) {
    double t, a, b, s;
    GetCorrections(d.AdBoardKind, t, a, b, s);
    ++gFetches;
  }
  // Must precede SetInitParameters, which overwrites d.AdBoardKind with the kind the board layer
  // reports.
  SetBoardType(d.AdBoardKind);
  SetInitParameters();
}

// Returns only whether the board opened; the steps after that run in either case. Without
// probeMorx, HasMorx7 keeps its earlier value.
bool InitializeBoard(int32_t model, uint8_t boardKind, bool probeMorx) {
  AmplDescription& d = AmplTypes::Description();
  SetModel(model, boardKind);
  d.BoardInitFlag = 0;
  const bool ok = Boards::Initialize(Boards::BoardKind());
  if (probeMorx) {
    d.HasMorx7 = QUIBCache::DetectMorx7();
    // The confirmation runs only on an open board; otherwise the result of the detection stands.
    if (ok && d.HasMorx7) d.HasMorx7 = QUIBCache::ConfirmMorx7();
  }
  QUIBCache::Flush();
  // Repeated because the probe may have changed HasMorx7, on which the output limits depend.
  SetInitParameters();
  return ok;
}

void SetInitParameters() {
  AmplDescription& d = AmplTypes::Description();
  d.AdBoardKind = GetBoardType();
  // Restarts from 15 on each call, so limits lowered earlier can rise again. Probes alone, or
  // probes with a Morx7, give 13 and 5; a Morx7 alone gives 13 and 13.
  d.DigOutLimit = 15;
  d.DigOutLast = 15;
  if (d.ProbeCount > 0) {
    d.DigOutLimit = std::min(d.DigOutLimit, 13);
    d.DigOutLast = std::min(d.DigOutLast, 5);
  }
  if (d.HasMorx7) {
    d.DigOutLimit = std::min(d.DigOutLimit, 13);
    d.DigOutLast = std::min(d.DigOutLast, 13);
  }
  AmplTypes::TypeName(d.Type, d.TypeName, int32_t(sizeof d.TypeName) - 1);
  KorvState& s = KorvStorage::WorkingState();
  s.TypeCode = d.Type;
  s.AdBoardKind = d.AdBoardKind;
  s.DigOutLast = int16_t(d.DigOutLast);
}

void CloseBoard() { Boards::Close(); }

// Boards takes the highest buffer index as well as the number of samples: a count of 1000 passes
// 999 and 1000.
bool SampleAdc(int32_t channel, int16_t* buffer, int32_t count, double& interval, bool routeB) {
  KorvControl::SetRouteB(routeB);
  return Boards::SampleAdc(channel, interval, buffer, count - 1, count);
}

bool AcquireOneChannel(int32_t daChannel, int32_t adChannel, const int16_t* stimulus,
                       int16_t* response, int32_t count, double& interval, bool routeAOff,
                       bool routeB) {
  KorvControl::SetRouteAOff(routeAOff);
  KorvControl::SetRouteB(routeB);
  return Boards::AcquireOneChannel(daChannel, adChannel, interval, stimulus, count - 1, response,
                                   count - 1, count);
}

// Unlike its neighbours, leaves the routing switches as they are, so the caller sets them
// beforehand. A null response asks for zero AD channels, which makes the run output only.
bool Acquire(int32_t daChannel, int32_t adChannel, int32_t daSamples, int32_t adSamples,
             uint16_t flags, double& interval, const int16_t* stimulus, int16_t* response) {
  const int16_t daList[1] = {int16_t(daChannel)};
  const int16_t adList[1] = {int16_t(adChannel)};
  // The board's table type wants non-const pointers, hence the cast.
  int16_t* daTable[1] = {const_cast<int16_t*>(stimulus)};
  int16_t* adTable[1] = {response};
  return Boards::Acquire(1, response ? 1 : 0, daSamples, adSamples, flags, daList, adList,
                         interval, daTable, adTable);
}

bool SetDacVolts(int32_t channel, double volts, bool routeAOff) {
  KorvControl::SetRouteAOff(routeAOff);
  return Boards::SetDacVolts(channel, volts);
}

bool SetDac(int32_t channel, int16_t value, bool routeAOff) {
  KorvControl::SetRouteAOff(routeAOff);
  return Boards::SetDac(channel, value);
}

double ReadAdcVolts(int32_t channel, bool routeB) {
  KorvControl::SetRouteB(routeB);
  return Boards::ReadAdcVolts(channel);
}

int32_t ReadAdc(int32_t channel, bool routeB) {
  KorvControl::SetRouteB(routeB);
  return Boards::ReadAdc(channel);
}

// The port is looked up at each call, so the word goes to whichever amplifier is the working one
// at that moment.
void WriteCommand(uint16_t word) {
  QUIBCache::WriteCommand(KorvStorage::WorkingState().CommandPort, word,
                          AmplTypes::Description().Korv4Addressing != 0);
}

}  // namespace ADInit
