// The cable tests of a KORV 4-family amplifier: the interface's DA channels to the amplifier's
// test and stimulus inputs, its monitors to the interface's AD channels, the optional monitor
// inputs, the external current-clamp stimulus and the test DAC's sample-and-hold stage. Which
// channels are tested depends on where the amplifier sits in its interface unit; an amplifier
// of the second unit uses DA channels + 4 and AD channels + 8. A bad cable shows as rows
// outside their limits; the tests themselves judge no value. Core thread only, inside a
// service command.
#pragma once

#include <cstdint>

#include "amplifier/service/Korv4TestRecord.h"

namespace Korv4Connect {

constexpr int32_t kNoSlot = -1;

// The channels a connection test drives and reads for one amplifier, before the second unit's
// offsets. valid false: the combination has no wiring, and the part fails without measuring.
struct ChannelPlan {
  bool valid = false;
  int32_t testDa = 0, stimDa = 0;
  int32_t vmonAd = 0, imon1Ad = 0, imon2Ad = 0;
  int32_t extCCSlot = kNoSlot;
};
// multiBoard: the unit holds more than one amplifier; model: AmplDefs::AmplifierType; unitCount:
// the amplifiers of the unit; local: the amplifier's number within it. The configured monitor
// channels are used by units of four amplifiers.
ChannelPlan PlanChannels(bool multiBoard, uint8_t model, int32_t unitCount, int32_t local,
                         int32_t vmonAd, int32_t imon1Ad, int32_t imon2Ad);

// Once: the self-test's shared part and the measuring modules.
void InitModule();

// The connection rows of record: the mux check, the DA inputs, then (when they passed) the
// monitors, and the external CC stimulus; true when all of them ran to their end.
bool TestConnections(Korv4TestRecord& record);
bool TestDacsToInputs(int32_t testDa, int32_t stimDa, ConnectionTestBlock& rows);
bool TestMonitorsToAdc(int32_t vmonAd, int32_t imon1Ad, int32_t imon2Ad, ConnectionTestBlock& rows);
// slot: the DA channel of the external CC stimulus input, or kNoSlot.
bool TestExtCCStim(GainOffsetNoise& row, int32_t slot);
// The test DAC's sample-and-hold stage of the KORV 5 and KORV 5 Plus, read on the AD the user
// connected to the test DA (0, or 8 on the second unit); other models get fixed rows.
bool TestSampleHold(Korv4TestRecord& record);
// The test DA's full range (+-32000 units) on adChannel: Max and Min of the response, then its
// offset and noise at rest.
void MeasureDacRange(int32_t adChannel, MinMaxOffsetNoise& row, bool measureSwitch);

}  // namespace Korv4Connect
