/*
 * Checks PLIX 2 transfers against emulated units: first the encoder that turns channel lists into
 * a sequence, then single pulses, ring sizes and continuous recordings on two units. The emulator
 * feeds outputs back to inputs, so a test writes known samples and expects them in what it reads.
 * A continuous test calls SetUpDevice and Arm, then steps the emulated clock while it reads and
 * refills the rings. The counters written and read carry the position from call to call, so
 * expected samples are recomputed, not stored.
 */
#include <chrono>
#include <vector>

#include "PLIX2Fixture.h"
#include "interfaces/PLIX2Registers.h"

namespace {

using Fault = PLIX2EmuUnit::Fault;
// One step of the emulated clock. At the 100 us per frame used below it brings 800 frames per
// unit.
constexpr int64_t kPeriodUs = 80000;

// Channel lists for the eight entries of a sequence. The zeros matter: 0 means no channel in that
// slot, so analog channels count from 1 and AD 0 is written as 1.
struct Entries {
  int inA[8] = {}, inB[8] = {}, outA[8] = {}, outB[8] = {};
};

TEST(Plix2Sequence, Encoding) {
  struct Case {
    const char* name;
    int entries;
    std::vector<int> inA, inB, outA, outB;
    int interval, trigger;
    // Expected return value. For a refusal the fields after it keep their defaults and are not
    // compared.
    int code;
    uint16_t entry0 = 0, entry1 = 0;
    // In these cases it is interval - entries + 1 if the interval exceeds the entries, else 0:
    // interval 20 with 2 entries gives 19, interval 2 with 2 entries gives 0.
    int frameInterval = 0;
    uint8_t control = 0;
    int inputs = 0, outputs = 0;
  };
  const Case cases[] = {
      {"AdPairAndDa0", 1, {1}, {2}, {1}, {0}, 1, 0, 0, 0x7024, 0xFFFF, 0, 0x02, 2, 1},
      {"EmptyEntry", 2, {0, 1}, {0, 0}, {0, 0}, {0, 0}, 2, 0, 0, 0x7700, 0x7704, 0, 0x02, 1, 0},
      {"NoEntries", 0, {}, {}, {}, {}, 5, 0, 28},
      {"NineEntries", 9, {}, {}, {}, {}, 9, 0, 28},
      {"IntervalBelowEntries", 2, {}, {}, {}, {}, 1, 0, 27},
      {"IntervalAboveEntries", 2, {1, 0}, {0, 4}, {2, 0}, {0, 3}, 20, 1, 0, 0x7104, 0x2728, 19,
       0x14, 2, 2},
      {"Ad7BothWays", 2, {0, 0}, {8, 9}, {0, 0}, {0, 0}, 2, 0, 2},
      {"Ad7MultiplexedTwice", 2, {0, 0}, {8, 8}, {0, 0}, {0, 0}, 2, 0, 0, 0x7738, 0x7738, 0, 0x22,
       2, 0},
      {"DigitalInputsAndOutputs", 1, {10}, {11}, {6}, {7}, 1, 0, 0, 0x65C0, 0xFFFF, 0, 0x02, 2, 2},
      {"BadInputA", 1, {2}, {0}, {0}, {0}, 1, 0, 28},
      {"BadOutput", 1, {0}, {0}, {8}, {0}, 1, 0, 28},
      {"Trigger2", 1, {1}, {0}, {0}, {0}, 1, 2, 31},
  };
  for (const Case& c : cases) {
    Entries e;
    for (size_t k = 0; k < c.inA.size(); ++k) e.inA[k] = c.inA[k];
    for (size_t k = 0; k < c.inB.size(); ++k) e.inB[k] = c.inB[k];
    for (size_t k = 0; k < c.outA.size(); ++k) e.outA[k] = c.outA[k];
    for (size_t k = 0; k < c.outB.size(); ++k) e.outB[k] = c.outB[k];
    PLIX2Sequence s;
    // A marker that must survive a refusal: the encoder may not touch the entry count unless it
    // returns 0.
    s.entries = -1;
    ASSERT_EQ(PLIX2EncodeSequence(c.entries, e.inA, e.inB, e.outA, e.outB, c.interval, c.trigger,
                                  &s),
              c.code)
        << c.name;
    if (c.code != 0) {
      EXPECT_EQ(s.entries, -1) << c.name;
      continue;
    }
    EXPECT_EQ(s.entry[0], c.entry0) << c.name;
    EXPECT_EQ(s.entry[1], c.entry1) << c.name;
    // No accepted case has more than 2 entries, so the last slot must hold the filler.
    EXPECT_EQ(s.entry[7], 0xFFFF) << c.name;
    EXPECT_EQ(s.frameInterval, c.frameInterval) << c.name;
    EXPECT_EQ(s.controlByte, c.control) << c.name;
    EXPECT_EQ(s.inputChannels, c.inputs) << c.name;
    EXPECT_EQ(s.outputChannels, c.outputs) << c.name;
  }
  // The chunk comes out as a multiple of the argument: 16384 would leave 1 byte over with 3, while
  // 16368 is 3 * 5456.
  EXPECT_EQ(PLIX2ChunkBytes(8), 16384);
  EXPECT_EQ(PLIX2ChunkBytes(3), 16368);
}

using Plix2Pulse = Plix2Fixture;

TEST_F(Plix2Pulse, FetchesTheCounterDelayMoreAndReturnsTheLoopback) {
  PLIX2EmuUnit& unit = emu.AddUnit(Plix2Id("D1"));
  OpenFirst();
  Entries e;
  e.inA[0] = 1;
  e.inB[0] = 2;
  e.outA[0] = 1;
  e.outB[0] = 2;
  std::vector<int16_t> da0(100), da1(100), ad0(100, -1), ad1(100, -1);
  // The ramps differ in slope and sign, so swapped channels or a shift by one frame cannot pass.
  for (int i = 0; i < 100; ++i) {
    da0[size_t(i)] = int16_t(i * 37 - 1000);
    da1[size_t(i)] = int16_t(-i * 11);
  }
  const int16_t* outs[] = {da0.data(), da1.data()};
  int16_t* ins[] = {ad0.data(), ad1.data()};
  ASSERT_EQ(device->RunPulse(0, 1, e.inA, e.inB, e.outA, e.outB, 4, 100, outs, 100, ins), 0);
  EXPECT_EQ(ad0, da0);
  EXPECT_EQ(ad1, da1);
  const PLIX2EmuCommand cmd = unit.Command();
  // 102 frames of 2 channels at 2 bytes are 408 bytes, though the caller asked for 100 frames. The
  // 2 extra frames must not reach the caller's buffers, which start with the first output sample.
  EXPECT_EQ(cmd.readBytes, 102u * 2 * 2);
  EXPECT_EQ(cmd.writeBytes, 100u * 2 * 2);
  EXPECT_EQ(cmd.sequenceCount, 102u);
  EXPECT_EQ(cmd.controlByte, 0x12);
  EXPECT_EQ(cmd.frameInterval, 4);
}

TEST_F(Plix2Pulse, CountsMustFitTheBoardsFifos) {
  // 262136 input samples on 2 inputs are 131068 frames, of which the counter delay of 2
  // frames is fetched too; 65544 output samples on 2 outputs are 32772 frames.
  PLIX2EmuUnit& unit = emu.AddUnit(Plix2Id("D1"));
  OpenFirst(1024);
  Entries e;
  e.inA[0] = 1;
  e.inB[0] = 2;
  e.outA[0] = 1;
  e.outB[0] = 2;
  std::vector<int16_t> a(140000), b(140000);
  const int16_t* outs[] = {a.data(), b.data()};
  int16_t* ins[] = {a.data(), b.data()};
  // A zero count has its own code on each side. 131067 + 2 frames is one too many for the input
  // FIFO and 32773 one too many for the output FIFO; the last case fills both exactly.
  struct {
    int writeFrames, readFrames, code;
  } const cases[] = {
      {100, 0, 40}, {0, 100, 41}, {100, 131067, 43}, {32773, 100, 44}, {32772, 131066, 0},
  };
  for (const auto& c : cases) {
    const int before = unit.RegisterAccesses();
    EXPECT_EQ(device->RunPulse(0, 1, e.inA, e.inB, e.outA, e.outB, 1, c.writeFrames, outs,
                               c.readFrames, ins),
              c.code)
        << c.readFrames;
    if (c.code) {
      EXPECT_EQ(unit.RegisterAccesses(), before) << "refused before any transfer";
    }
  }
}

TEST_F(Plix2Pulse, RingSizesFollowTheLargestOfFramesAndFifos) {
  PLIX2EmuIdentity id = Plix2Id("D1");
  id.fifoInputSamples = 1024;
  id.fifoOutputSamples = 65544;
  emu.AddUnit(id);
  OpenFirst(4096);
  Entries e;
  e.outA[0] = 1;
  e.outB[0] = 2;
  e.outA[1] = 3;
  ASSERT_EQ(device->SetupUnit(0, 2, e.inA, e.inB, e.outA, e.outB, 2, 0), 0);
  const PLIX2RingHeader* h = device->RingHeader(0);
  ASSERT_NE(h, nullptr);
  // Three outputs share the FIFO: 65544 / 3 = 21848 frames, more than the 4096 given to OpenFirst,
  // so the FIFO decides.
  EXPECT_EQ(h->outputCapacity, 21848);
  EXPECT_EQ(h->outputFrameBytes, 6);
  EXPECT_EQ(h->inputCapacity, 0);
}

// Continuous recordings on a two-unit device.
class Plix2Continuous : public Plix2Fixture {
 protected:
  // Mixes unit, channel and frame number into one sample, so a lost, doubled or swapped frame
  // shows. The 32-bit products wrap, which is well defined for unsigned values.
  static int16_t Pattern(int unit, int channel, uint64_t frame) {
    uint32_t x = uint32_t(frame) * 2654435761u + uint32_t(unit * 2 + channel) * 40503u;
    x ^= x >> 15;
    return int16_t(x);
  }
  void SetUpDevice(int interval) {
    // This unit is added first but becomes unit 1 of the device. Emulator indices therefore run
    // against device indices: emu.Unit(1) is device unit 0, the master.
    emu.AddUnit(Plix2Id("D1", 2, 1, "PX2B00000002"));
    emu.AddUnit(Plix2Id("D1", 2, 0));
    OpenFirst(65536);
    // Entry 0: AD 0 and AD 1 with DA 0; entry 1: AD 2 with DA 1. AD 1 has no DA of its own
    // slot and reads DA 0.
    Entries e;
    e.inA[0] = 1;
    e.inB[0] = 2;
    e.outA[0] = 1;
    e.inA[1] = 3;
    e.outA[1] = 2;
    for (int u = 0; u < 2; ++u)
      ASSERT_EQ(device->SetupUnit(u, 2, e.inA, e.inB, e.outA, e.outB, interval, 0), 0);
  }
  // Continues the pattern at written[u] and moves the counter only after the write succeeded. A
  // failing ASSERT leaves just this helper, not the test that called it.
  void Write(int u, int frames) {
    std::vector<int16_t> c0(static_cast<size_t>(frames)), c1(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
      c0[size_t(i)] = Pattern(u, 0, written[u] + uint64_t(i));
      c1[size_t(i)] = Pattern(u, 1, written[u] + uint64_t(i));
    }
    const int16_t* b[] = {c0.data(), c1.data()};
    ASSERT_EQ(device->WriteOutput(u, frames, b), 0);
    written[u] += uint64_t(frames);
  }
  // Reads what waits and checks it against the looped-back output.
  void ReadAndCheck(int u, int frames) {
    // Input frame k must equal output frame k, with no offset for the counter delay. There are
    // three inputs for two outputs, since both inputs of entry 0 see DA 0.
    std::vector<int16_t> c[3];
    for (auto& v : c) v.resize(size_t(frames));
    int16_t* b[] = {c[0].data(), c[1].data(), c[2].data()};
    ASSERT_EQ(device->ReadInput(u, frames, b), 0);
    for (int i = 0; i < frames; ++i) {
      const uint64_t k = read[u] + uint64_t(i);
      ASSERT_EQ(c[0][size_t(i)], Pattern(u, 0, k)) << "unit " << u << " frame " << k;
      ASSERT_EQ(c[1][size_t(i)], Pattern(u, 0, k)) << "unit " << u << " frame " << k;
      ASSERT_EQ(c[2][size_t(i)], Pattern(u, 1, k)) << "unit " << u << " frame " << k;
    }
    read[u] += uint64_t(frames);
  }
  // Output is written between Arm and Start so that samples are waiting when the units begin to
  // run.
  void Arm() {
    ASSERT_EQ(device->Arm(), 0);
    for (int u = 0; u < 2; ++u) Write(u, device->RingHeader(u)->outputCapacity - 1);
    ASSERT_EQ(device->Start(), 0);
  }

  uint64_t written[2] = {}, read[2] = {};
};

TEST_F(Plix2Continuous, AMinuteArrivesOnceAndInOrderThenOverflowAndUnderflowShow) {
  SetUpDevice(20);  // 100 us per frame
  Arm();
  // 750 steps of 800 frames, 600000 frames per unit.
  const int steps = 60 * 1000000 / int(kPeriodUs);
  for (int s = 0; s < steps; ++s) {
    ASSERT_TRUE(emu.Clock().Advance(kPeriodUs));
    // Twice the caller falls behind for over 10 s, so that the input ring fills up to its
    // read position: once at the ring's start, once in its middle.
    const bool reading = !(s < 130 || (s >= 300 && s < 430));
    for (int u = 0; u < 2; ++u) {
      int error = -1, inFrames = 0, outFree = 0;
      uint8_t clip = 0;
      ASSERT_EQ(device->UnitStatus(u, 0xFF, &error, &clip, &inFrames, &outFree), 0);
      // The error must stay 0 even after 130 unread steps, when 104000 frames have come in. Later
      // steps then catch up with what waits.
      ASSERT_EQ(error, 0);
      if (reading) ReadAndCheck(u, inFrames);
      // Refilling all the free space at each step keeps the output from running dry, even while
      // nothing is read.
      Write(u, outFree);
    }
  }
  for (int u = 0; u < 2; ++u) {
    // Everything but the last period's frames and the counter delay has arrived.
    EXPECT_GT(read[u], 600000u - 1000u) << u;
    // The clock has run for exactly 600000 frames, so more would mean repeated ones. The lower
    // bound leaves room for one period and the delay, 802 frames.
    EXPECT_LE(read[u], 600000u) << u;
    EXPECT_EQ(device->RingHeader(u)->outputUnderflow, 0);
    EXPECT_EQ(device->RingHeader(u)->inputOverflow, 0);
  }
  // The caller stops reading: the board's input FIFO overflows.
  int error = 0;
  // Only unit 1 is served from here on. It still gets output, so that the input overflow is what
  // shows first.
  for (int s = 0; s < 400 && error != 15; ++s) {
    ASSERT_TRUE(emu.Clock().Advance(kPeriodUs));
    int inFrames = 0, outFree = 0;
    ASSERT_EQ(device->UnitStatus(1, 0xFF, &error, nullptr, &inFrames, &outFree), 0);
    Write(1, outFree);
  }
  EXPECT_EQ(error, 15);
  // The caller stops writing as well: once the board ran dry, output given later fails.
  for (int s = 0; s < 800 && !device->RingHeader(1)->outputUnderflow; ++s)
    ASSERT_TRUE(emu.Clock().Advance(kPeriodUs));
  ASSERT_EQ(device->RingHeader(1)->outputUnderflow, 1);
  // WriteOutput itself still returns 0, as Write asserts; the failure appears as the return value
  // of the next UnitStatus.
  Write(1, 64);
  EXPECT_EQ(device->UnitStatus(1, 0xFF, &error, nullptr, nullptr, nullptr), 16);
  // This is real time. Nobody steps the emulated clock during Stop, so Stop must not depend on
  // another period passing.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(device->Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  EXPECT_EQ(device->ThreadState(), 0);
  EXPECT_FALSE(emu.Unit(0).Running());
  EXPECT_FALSE(emu.Unit(1).Running());
}

TEST_F(Plix2Continuous, BusyWhileTheThreadExists) {
  SetUpDevice(20);
  ASSERT_EQ(device->Arm(), 0);
  Entries e;
  double d = 0;
  int n = 0;
  char serial[16];
  EXPECT_EQ(device->UnitInfo(0, serial, sizeof serial, &n, &n), 4);
  EXPECT_EQ(device->Clipping(0, &n), 4);
  EXPECT_EQ(device->SetControlVoltage(0, 0, 1.0), 4);
  EXPECT_EQ(device->AdcCalibration(0, 1, &d, &d), 4);
  EXPECT_EQ(device->DacCalibration(0, 1, &d, &d), 4);
  EXPECT_EQ(device->SetupUnit(0, 1, e.inA, e.inB, e.outA, e.outB, 1, 0), 4);
  // Zero counts and null buffers would be refused with other codes on an idle device; the busy
  // code comes first.
  EXPECT_EQ(device->RunPulse(0, 1, e.inA, e.inB, e.outA, e.outB, 1, 0, nullptr, 0, nullptr), 4);
  EXPECT_EQ(device->Arm(), 4);
  device->UnitCount(&n);
  EXPECT_EQ(n, 2);
  // Neither a scan nor a close frees the rings under the thread.
  EXPECT_EQ(PLIX2Service_Scan(service), 4);
  EXPECT_EQ(PLIX2Service_Close(service), 4);
  EXPECT_NE(device->RingHeader(0), nullptr);
  EXPECT_EQ(device->Stop(), 0);
  EXPECT_EQ(device->SetControlVoltage(0, 0, 1.0), 0);
}

TEST_F(Plix2Continuous, StopWithoutThreadOnlyWritesTheStopOperation) {
  SetUpDevice(20);
  // Taken after the set-up, so that only the accesses made by Stop are counted.
  const int before0 = emu.Unit(0).RegisterAccesses(), before1 = emu.Unit(1).RegisterAccesses();
  EXPECT_EQ(device->Stop(), 0);
  EXPECT_EQ(emu.Unit(0).RegisterAccesses(), before0 + 1);
  EXPECT_EQ(emu.Unit(1).RegisterAccesses(), before1 + 1);
}

TEST_F(Plix2Continuous, IdleStatusReadsOnceAndClearsStickyClipping) {
  SetUpDevice(20);
  PLIX2EmuUnit& master = emu.Unit(1);
  master.SetClipping(0x5);
  const int before = master.RegisterAccesses();
  uint8_t clip = 0;
  int error = -1;
  ASSERT_EQ(device->UnitStatus(0, 0, &error, &clip, nullptr, nullptr), 0);
  EXPECT_EQ(clip, 0x5);
  EXPECT_EQ(master.RegisterAccesses(), before + 1);
  // The bits are reported once: this status gives 0 although the test resets nothing in between.
  ASSERT_EQ(device->UnitStatus(0, 0xFF, &error, &clip, nullptr, nullptr), 0);
  EXPECT_EQ(clip, 0);
}

TEST_F(Plix2Continuous, StartFailureStopsTheUnitsAlreadyStarted) {
  SetUpDevice(20);
  ASSERT_EQ(device->Arm(), 0);
  for (int u = 0; u < 2; ++u) Write(u, 400);
  // The master (unit 0, started last) refuses its start.
  emu.Unit(1).InjectFault(PLIX2Reg::kRecording, Fault::Fail);
  EXPECT_EQ(device->Start(), 18);
  // The slave was already started by then and must have been stopped again.
  EXPECT_FALSE(emu.Unit(0).Running());
  EXPECT_EQ(device->ThreadState(), PLIX2DeviceHandle::kArmed);
}

TEST_F(Plix2Continuous, AnUnpluggedUnitFailsAloneAndTheOtherKeepsRecording) {
  SetUpDevice(20);
  Arm();
  ASSERT_TRUE(emu.Clock().Advance(kPeriodUs));
  emu.Unit(0).Unplug();  // the slave
  // Five periods at least, and on until the transfer thread has met the unplugged unit: its
  // access to that unit may come after the clock's step has returned.
  for (int s = 0; s < 5 || (s < 400 && device->RingHeader(1)->error == 0); ++s) {
    ASSERT_TRUE(emu.Clock().Advance(kPeriodUs));
    int inFrames = 0, outFree = 0, error = -1;
    ASSERT_EQ(device->UnitStatus(0, 0xFF, &error, nullptr, &inFrames, &outFree), 0);
    ASSERT_EQ(error, 0);
    ReadAndCheck(0, inFrames);
    Write(0, outFree);
  }
  // One step before the loop and at least five in it bring 4800 frames; the margin allows for
  // frames still on their way.
  EXPECT_GT(read[0], 3000u);
  EXPECT_EQ(device->RingHeader(1)->error, 18);
  EXPECT_EQ(device->UnitStatus(1, 0xFF, nullptr, nullptr, nullptr, nullptr), 18);
}

TEST_F(Plix2Continuous, AStuckThreadKeepsItsRingsUntilItEnds) {
  SetUpDevice(20);
  Arm();
  emu.Unit(0).InjectFault(PLIX2Reg::kRecording, Fault::Stall);
  // The thread may take its first pause only after a step has moved the clock, and then waits
  // a period from there: the clock steps on until its access stalls.
  bool stalled = false;
  for (int i = 0; i < 100 && !stalled; ++i) {
    emu.Clock().Step(kPeriodUs);
    stalled = emu.Unit(0).WaitStalled(200);
  }
  ASSERT_TRUE(stalled);
  // Stop gives up waiting and leaves the request standing. While the thread is inside its stalled
  // access, closing and scanning are refused because it still uses the rings.
  EXPECT_EQ(device->Stop(), 4);
  EXPECT_EQ(device->ThreadState(), PLIX2DeviceHandle::kStopRequested);
  EXPECT_EQ(PLIX2Service_CloseDevice(device), 4);
  EXPECT_EQ(PLIX2Service_Scan(service), 4);
  EXPECT_NE(device->RingHeader(0), nullptr);
  emu.Unit(0).ReleaseStall();
  // A second Stop finishes the job once the access has returned.
  EXPECT_EQ(device->Stop(), 0);
  EXPECT_EQ(device->ThreadState(), 0);
  EXPECT_EQ(PLIX2Service_CloseDevice(device), 0);
  // The handle is gone after the successful close, so the fixture must not use it again.
  device = nullptr;
}

}  // namespace
