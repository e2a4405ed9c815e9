/*
 * Drives the Boards layer against the simulated driver and checks both what Boards returns and
 * what reached the simulator, such as channel lists, samples and call counts. Tests that need an
 * open board call Initialize themselves, after setting up whatever opening should meet. A run that
 * should complete in one call goes through RunLists or a one-channel call; a run looked at while
 * it goes on uses StartAcquisition, Available, ReadStimAndSample and Stop. Boards and its hooks
 * are global state that outlives a test, so the order of setting up, closing and putting back
 * matters.
 */
#include <QByteArray>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <vector>

#include "BoardFixture.h"
#include "app/PState.h"

using Boards::kOutputDa;
using Boards::kTriggered;

namespace {

using Samples = std::vector<int16_t>;

// A run of the given lists asked to complete; the sim records what reached it.
bool RunLists(std::vector<int16_t> da, std::vector<int16_t> ad, int32_t samples, double interval,
         std::vector<Samples>& daData, std::vector<Samples>& adData, uint16_t flags = kOutputDa) {
  std::vector<int16_t*> daTable, adTable;
  daData.assign(da.size(), Samples(size_t(samples), 0));
  // -999 marks samples that were never written; a zero fill could pass for the output of an idle
  // DA.
  adData.assign(ad.size(), Samples(size_t(samples), -999));
  // The pointers are taken once both outer vectors have their final size, because assigning to
  // them again would leave the tables dangling. The caller owns the buffers and can look at them
  // after the run.
  for (auto& d : daData) daTable.push_back(d.data());
  for (auto& a : adData) adTable.push_back(a.data());
  return Boards::Acquire(int32_t(da.size()), int32_t(ad.size()), samples, samples, flags,
                         da.data(), ad.data(), interval, daTable.data(), adTable.data());
}

}  // namespace

class ClosedBoardTest : public BoardFixture, public ::testing::WithParamInterface<uint8_t> {};

// "Run Without Hardware": every operation gives its simulated result, nothing reaches the
// driver, and a kind that is never driven is not fatal while nothing is open.
TEST_P(ClosedBoardTest, GivesSimulatedResultsWithoutReachingTheDriver) {
  Boards::SelectBoardKind(GetParam());
  // Counting starts after the kind is selected, so the zero total at the end covers just the
  // operations below, Close included.
  sim.resetCalls();
  double interval = 1e-4;
  bool complete = true;
  const int16_t da[1] = {0}, ad[1] = {0};
  Samples buffer = {5, 6, 7};
  int16_t* table[1] = {buffer.data()};
  EXPECT_FALSE(Boards::StartAcquisition(1, 1, 3, 3, kOutputDa, da, ad, interval, table, table,
                                        complete));
  EXPECT_FALSE(Boards::Acquire(1, 1, 3, 3, kOutputDa, da, ad, interval, table, table));
  EXPECT_EQ(Boards::FifoCount(), Boards::Params().fifoCapacity);
  // The simulated read reports success but leaves the caller's buffer alone, hence 5, 6, 7
  // unchanged on the next line.
  EXPECT_TRUE(Boards::ReadStimAndSample(1, 3, true, table));
  EXPECT_EQ(buffer, (Samples{5, 6, 7}));
  EXPECT_FALSE(Boards::AppendToFIFO(1, 3, 0, table));
  // The word set here is remembered without a board: ReadDigital gives it back, and so does the
  // first digital word of ReadAllAdc further down.
  EXPECT_TRUE(Boards::SetDigital(0x1234));
  EXPECT_EQ(Boards::ReadDigital(), 0x1234);
  EXPECT_EQ(Boards::ReadAdcVolts(2), 0.0);
  EXPECT_EQ(Boards::ReadAdcRaw(2), 0);
  EXPECT_TRUE(Boards::SetDacVolts(1, 2.0));
  const Samples stimulus = {10, -20, 30, -40};
  Samples response(4, 0);
  // Without hardware the stimulus is copied to the response. The arrays of four are passed with 3,
  // their last index, and the closing 4 is the number of samples.
  EXPECT_TRUE(Boards::AcquireOneChannel(0, 0, interval, stimulus.data(), 3, response.data(), 3, 4));
  EXPECT_EQ(response, stimulus);
  // The presets of 1 and 9 differ from the expected results, so the checks prove that ReadAllAdc
  // wrote the values and did not merely return true.
  double volts[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  uint16_t digital[2] = {9, 9};
  EXPECT_TRUE(Boards::ReadAllAdc(volts, 7, digital, interval));
  EXPECT_EQ(volts[3], 0.0);
  EXPECT_EQ(digital[0], 0x1234);
  EXPECT_EQ(digital[1], 0);
  EXPECT_EQ(Boards::ReadClippingAndClear(), 0);
  EXPECT_FALSE(Boards::ResetOutputs());
  Boards::LoadScales();
  Boards::Close();
  EXPECT_EQ(Boards::State(), Boards::kClosed);
  EXPECT_EQ(sim.totalCalls(), 0);
  EXPECT_EQ(FatalTexts(), "");
}

// The casts are needed because the values must have the fixture's parameter type, uint8_t, and not
// the enumeration's.
INSTANTIATE_TEST_SUITE_P(Kinds, ClosedBoardTest,
                         ::testing::Values(uint8_t(Boards::kPlix2), uint8_t(Boards::kPlix3),
                                           uint8_t(Boards::kNoBoard), uint8_t(Boards::kQuib4)));

TEST_F(BoardFixture, BoardNamesAndTheFatalStopOfAKindThatWouldBeDriven) {
  // Kind 9 lies outside the known ones and must give the placeholder instead of leaving "old" in
  // the buffer.
  const std::pair<uint8_t, const char*> names[] = {
      {0, "QUIB-4"}, {1, "QUIB-5"}, {2, "PLIX 1"}, {3, "PLIX 2"},
      {4, "PLIX 3"}, {5, "No AD-Board"}, {9, "???"}};
  for (const auto& n : names) {
    char text[40] = "old";
    Boards::BoardName(n.first, text, sizeof text);
    EXPECT_STREQ(text, n.second);
  }
  // Four bytes hold three characters and the terminator, so "No AD-Board" is cut to "No " and
  // stays a valid string.
  char tiny[4];
  Boards::BoardName(5, tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "No ");

  // The recording hook returns to its caller, so Initialize goes on after the fatal report and
  // still has to come back false with the board closed.
  EXPECT_FALSE(Boards::Initialize(Boards::kNoBoard));
  EXPECT_EQ(FatalTexts(), "Boards: Unknown AD/DA-board. ");
  EXPECT_EQ(Boards::State(), Boards::kClosed);
}

TEST_F(BoardFixture, VoltsToDacLimitsAgainstTheRangeEnds) {
  struct Case {
    double volts;
    int16_t code;
    double back;
  };
  // The nominal scale is 3200 codes per volt, and the voltage is rewritten to what the code really
  // gives. 10.5 V would be 33600, is limited to 32767 and comes back as 32767 / 3200 = 10.2396875.
  // -1.00001 V gives -3200.032, which becomes -3200 and comes back as -1.0.
  const Case cases[] = {{10.5, 32767, 10.2396875}, {-11.0, -32768, -10.24}, {1.0, 3200, 1.0},
                        {-1.00001, -3200, -1.0},    {0.0, 0, 0.0}};
  for (const Case& c : cases) {
    double v = c.volts;
    EXPECT_EQ(Boards::VoltsToDac(0, v), c.code) << c.volts;
    EXPECT_DOUBLE_EQ(v, c.back) << c.volts;
  }
  // A calibrated scale above the nominal one must not wrap a voltage inside the range.
  sim.setCalibration(3300.0, 3300.0);
  // At 3300 codes per volt, 10.2 V asks for 33660. Squeezed into 16 bits that would turn into
  // -31876, a large voltage of the wrong sign, so the limit has to be applied before the
  // conversion.
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  double v = 10.2;
  EXPECT_EQ(Boards::VoltsToDac(1, v), 32767);
  EXPECT_DOUBLE_EQ(v, 32767.0 / 3300.0);
}

TEST_F(BoardFixture, TimingMultiplierFramesAndIntervals) {
  struct Case {
    int32_t adChannels;
    double requested;
    int32_t multiplier;
    double interval;
    double minimum;
  };
  // The minimum is 5 us times the rounded channel count: 3 channels count as 4 and need 20 us, 9
  // count as 10 and need 50 us. A single interval reaches at most 0.05 s, so longer requests use a
  // multiplier: 0.12 s becomes 2 x 0.05 = 0.1 s, and 0.3 s becomes 6 x 0.05 s.
  const Case cases[] = {{1, 0.12, 2, 0.1, 5e-6},  {1, 0.3, 6, 0.3, 5e-6},
                        {3, 1e-6, 1, 20e-6, 20e-6}, {6, 1e-6, 1, 40e-6, 40e-6},
                        {9, 1e-6, 1, 50e-6, 50e-6}, {2, 1.3e-5, 1, 10e-6, 10e-6}};
  const int16_t ad[9] = {0, 1, 2, 3, 4, 5, 6, 7, 16};
  const int16_t da[1] = {0};
  // The same figures are required closed and open, so that a protocol timed without hardware keeps
  // its timing once a board is there.
  for (const bool open : {false, true}) {
    if (open) {
      ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
    }
    for (const Case& c : cases) {
      double interval = c.requested, minimum = 0.0;
      int32_t m = 0;
      ASSERT_TRUE(Boards::SampleTiming(0, c.adChannels, da, ad, interval, minimum, m));
      EXPECT_EQ(m, c.multiplier) << c.requested;
      EXPECT_NEAR(interval, c.interval, 1e-12) << c.requested << " open " << open;
      EXPECT_NEAR(minimum, c.minimum, 1e-12) << c.adChannels;
    }
  }
  EXPECT_GT(sim.calls("p2MapChannels"), 0);
  // The three calls show the lower limit, the upper limit and the grid between them: 12.4 us is
  // 2.48 steps of 5 us and goes to 2 steps, 10 us.
  EXPECT_NEAR(Boards::RoundSampleInterval(1e-7), 5e-6, 1e-15);
  EXPECT_NEAR(Boards::RoundSampleInterval(1.0), 0.05, 1e-15);
  EXPECT_NEAR(Boards::RoundSampleInterval(12.4e-6), 10e-6, 1e-15);

  double offsets[3] = {}, interval = 1e-6;
  // Three channels share a frame of four 5 us slots, so the entry at index 2 is sampled 2 x 5 = 10
  // us into the frame.
  ASSERT_TRUE(Boards::ChannelTimeOffsets(0, 3, da, ad, interval, nullptr, offsets));
  EXPECT_NEAR(offsets[2], 10e-6, 1e-15);
}

TEST_F(BoardFixture, RoundChannelCount) {
  // The index is the requested count. Zero counts as one channel, 3 goes up to 4, 11 to 16 and 17
  // to 20, while 21 and 22 stay as they are. The loop asks for the same result whether the
  // channels are on the DA or the AD side.
  const int32_t expected[23] = {1,  1,  2,  4,  4,  5,  8,  8,  8,  10, 10, 16,
                                16, 16, 16, 16, 16, 20, 20, 20, 20, 21, 22};
  for (int32_t n = 0; n <= 22; ++n) {
    EXPECT_EQ(Boards::RoundChannelCount(n, 0), expected[n]) << n;
    EXPECT_EQ(Boards::RoundChannelCount(0, n), expected[n]) << n;
  }
}

TEST_F(BoardFixture, ListsDropTrailingCopiesOfTheFirstEntryOnly) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  struct Case {
    std::vector<int16_t> da, ad, daStarted, adStarted;
  };
  // Each list is trimmed by itself and just from its end: 3, 5, 3 starts as 3, 5, but 3, 3, 5 ends
  // in a different entry and keeps both 3s.
  const Case cases[] = {{{1, 1}, {0}, {1}, {0}},
                        {{0}, {3, 5, 3}, {0}, {3, 5}},
                        {{0}, {3, 3, 5}, {0}, {3, 3, 5}}};
  for (const Case& c : cases) {
    std::vector<Samples> daData, adData;
    ASSERT_TRUE(RunLists(c.da, c.ad, 4, 1e-4, daData, adData)) << ErrorText();
    EXPECT_EQ(sim.lastDaList(), c.daStarted);
    EXPECT_EQ(sim.lastAdList(), c.adStarted);
  }
}

TEST_F(BoardFixture, OutputWithoutInputSamplesADummyChannelOfTheUnitThatOwnsTheDac) {
  sim.setUnits(2);
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  const Samples stimulus = {1, 2, 3};
  double interval = 1e-4;
  // With two units, DA 5 belongs to the second one, whose AD channels begin at 8, so 8 is the
  // dummy input. Three samples go out, and the DA then rests at the last of them, 3.
  EXPECT_TRUE(Boards::OutputDac(5, interval, stimulus.data(), 2, 3));
  EXPECT_EQ(sim.lastAdList(), (std::vector<int16_t>{8}));
  EXPECT_EQ(sim.lastAdSamples(), 3);
  EXPECT_EQ(sim.daLevel(5), 3);
}

TEST_F(BoardFixture, ReadAdcRawAveragesSixteenSamplesTowardZero) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  struct Case {
    Samples pattern;
    int32_t raw;
  };
  // A reading takes 17 samples, drops the first and averages the other 16. Here the 1000 is
  // dropped and fifteen -1s and a 0 remain: -15 / 16 gives 0 toward zero, where rounding down
  // would give -1. In minus16 the sum is -16 and the result -1.
  Samples minus15(17, -1);
  minus15[0] = 1000;
  minus15[16] = 0;
  Samples minus16(17, -1);
  minus16[0] = 1000;
  const Case cases[] = {{minus15, 0}, {minus16, -1}, {Samples(17, 3200), 3200}};
  for (const Case& c : cases) {
    sim.setAdPattern(2, c.pattern);
    EXPECT_EQ(Boards::ReadAdcRaw(2), c.raw);
  }
  // The last pattern of the loop is still set, and 3200 codes are 1 V on the nominal scale.
  EXPECT_DOUBLE_EQ(Boards::ReadAdcVolts(2), 1.0);
  // A failed run gives no value, whatever the block held before, and keeps the error.
  sim.failNext("p2Start", -30);
  EXPECT_EQ(Boards::ReadAdcRaw(2), 0);
  EXPECT_EQ(Boards::LastError(), -30);
}

TEST_F(BoardFixture, ReadAllAdcReadsTheBoardsChannelsAndBothDigitalWords) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  sim.setAdPattern(7, Samples(17, -6400));
  ASSERT_TRUE(Boards::SetDigital(0x00A5));
  // Channels up to index 30 are asked for, but a single unit has AD 0 to 7. The list therefore
  // stops there and goes on with 16 and 17, which deliver the two digital words.
  double volts[31];
  uint16_t digital[2] = {};
  double interval = 1e-5;
  ASSERT_TRUE(Boards::ReadAllAdc(volts, 30, digital, interval)) << ErrorText();
  EXPECT_EQ(sim.lastAdList(), (std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6, 7, 16, 17}));
  // -6400 codes at 3200 per volt are -2.0 V.
  EXPECT_DOUBLE_EQ(volts[7], -2.0);
  EXPECT_EQ(digital[0], 0x00A5);
  EXPECT_EQ(Boards::ReadDigital(), 0x00A5);
}

TEST_F(BoardFixture, ResetOutputsPutsEveryOutputToItsRestValue) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  // No output has been requested yet: opening the board has itself run ResetOutputs' list of four
  // DACs and the three digital entries.
  EXPECT_EQ(sim.lastDaList(), (std::vector<int16_t>{0, 1, 2, 3, 8, 9, 10}));
  const std::pair<int16_t, int16_t> rest[] = {{0, 0}, {3, 0}, {8, 0}, {9, 0x4000}, {10, 0}};
  for (const auto& r : rest) EXPECT_EQ(sim.daOutput(r.first), Samples{r.second}) << r.first;
  EXPECT_EQ(Boards::DigitalOutWord(), 0);

  // Three joined units would need 18 entries in the 14-entry DA list.
  Boards::Close();
  sim.setUnits(3);
  // Opening must still succeed with three units, although the explicit ResetOutputs after it is
  // refused for its list length.
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  EXPECT_FALSE(Boards::ResetOutputs());
  EXPECT_EQ(ErrorText(), "PLIX 2 error: ResetOutputs: too many DA channels.");
}

TEST_F(BoardFixture, CallsDispatchByBoardKind) {
  struct Case {
    uint8_t kind;
    const char* start;
    const char* digitalOut;
    const char* other;
  };
  // The PLIX 2 sends a digital word as a run of its own, so its digital call is p2Start again; the
  // PLIX 3 has a separate call. The last column belongs to the other kind and must stay at zero.
  const Case cases[] = {{Boards::kPlix2, "p2Start", "p2Start", "p3Start"},
                        {Boards::kPlix3, "p3Start", "p3SetDigitalOut", "p2Start"}};
  for (const Case& c : cases) {
    Boards::Close();
    // Cleared after Close, because closing the previous kind may itself have called the driver and
    // would count against the wrong kind.
    sim.resetCalls();
    ASSERT_TRUE(Boards::Initialize(c.kind)) << ErrorText();
    EXPECT_GT(sim.calls(c.start), 0) << int(c.kind);
    // Opening has already started runs on the PLIX 2, so only the increase by one says anything
    // about SetDigital.
    const int32_t before = sim.calls(c.digitalOut);
    ASSERT_TRUE(Boards::SetDigital(0x0F0F));
    EXPECT_EQ(sim.calls(c.digitalOut), before + 1) << int(c.kind);
    EXPECT_EQ(Boards::ReadDigital(), 0x0F0F) << int(c.kind);
    EXPECT_EQ(sim.calls(c.other), 0) << int(c.kind);
  }
}

TEST_F(BoardFixture, FailedOpenLeavesTheBoardClosedWithItsNameInTheError) {
  struct Case {
    Boards::Kind kind;
    std::function<void(SimBoardDriver&)> setUp;
    const char* text;
  };
  // Each error text is the board's name, " error: " and the reason. A failed call that brings no
  // text of its own is shown by its number, as in "status -30".
  const Case cases[] = {
      {Boards::kPlix2, [](SimBoardDriver& s) { s.setOpenStatus(BoardDriver::kNoDevice); },
       "PLIX 2 error: no device open"},
      {Boards::kPlix2, [](SimBoardDriver& s) { s.setVersionProblem("FPGA too old"); },
       "PLIX 2 error: FPGA too old"},
      {Boards::kPlix2, [](SimBoardDriver& s) { s.setIllegalCounter(true); },
       "PLIX 2 error: illegal FIFO counter. Please, check power and connections."},
      {Boards::kPlix2, [](SimBoardDriver& s) { s.stall(true); },
       "PLIX 2 error: not incrementing. Please, check power and connections."},
      {Boards::kPlix2, [](SimBoardDriver& s) { s.failNext("p2Start", -30); },
       "PLIX 2 error: status -30"},
      // The PLIX 3's connect that fails is a failed start with the driver's reason, not an
      // open board without an interface.
      {Boards::kPlix3, [](SimBoardDriver& s) { s.setOpenStatus(BoardDriver::kNoDevice); },
       "PLIX 3 error: no device open"},
  };
  for (const Case& c : cases) {
    // Each case gets its own simulator, so that a fault set for one case cannot make the next one
    // fail for the wrong reason.
    SimBoardDriver fresh;
    BoardSeam::Install(&fresh);
    c.setUp(fresh);
    EXPECT_FALSE(Boards::Initialize(c.kind)) << c.text;
    EXPECT_EQ(Boards::State(), Boards::kClosed);
    EXPECT_EQ(ErrorText(), c.text);
    EXPECT_FALSE(fresh.isOpen());
    // The seam must let go of fresh before it leaves scope, or later calls would reach a destroyed
    // driver. The checks above are EXPECTs, so a failed one still gets here.
    BoardSeam::Install(&sim);
  }
}

TEST_F(BoardFixture, TriggeredStartWaitsForItsFirstSamplesThenTimesOutOnAStall) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  // Held trigger: the clock runs on by a second per poll, far past the timeout, before
  // the trigger comes.
  int32_t polls = 0;
  sim.holdTrigger(true);
  // Polls 1 to 19 advance the clock by 19 s in all and poll 20 releases the trigger. With a
  // timeout of 5 s, the run can succeed only if the waiting time before the first samples does not
  // count.
  sim.setPollHook([&] {
    if (++polls < 20)
      DateTime::AdvanceBase(1.0);
    else
      sim.holdTrigger(false);
  });
  std::vector<Samples> daData, adData;
  EXPECT_TRUE(RunLists({0}, {1}, 50, 1e-4, daData, adData, kOutputDa | kTriggered)) << ErrorText();
  EXPECT_GE(polls, 20);

  // After the first samples a stall of more than 5 s is a timeout.
  polls = 0;
  // Samples arrive during the first polls, the fifth stops the counter, and each later poll adds a
  // second until the timeout strikes. The run would last 60000 x 0.1 ms = 6 s, so it is not over
  // before the stall.
  sim.setPollHook([&] {
    if (++polls == 5) sim.stall(true);
    if (polls > 5) DateTime::AdvanceBase(1.0);
  });
  EXPECT_FALSE(RunLists({0}, {1}, 60000, 1e-4, daData, adData, kOutputDa | kTriggered));
  EXPECT_EQ(ErrorText(), "PLIX 2 error: Acquisition Timeout.");
  EXPECT_EQ(Boards::LastError(), -1);
  EXPECT_EQ(Boards::State(), Boards::kIdle);
  sim.stall(false);
  // The hook would go on advancing the clock, and it refers to the local polls, so it has to go
  // before the next run.
  sim.setPollHook(nullptr);

  // The run ends before the samples arrive.
  sim.setCompleteInStart(false);
  // The run ends after 10 of its 100 samples. As it is no longer running, this has to be told as a
  // failure and not as a timeout.
  sim.endAfter(10);
  EXPECT_FALSE(RunLists({0}, {1}, 100, 1e-5, daData, adData));
  EXPECT_EQ(ErrorText(), "PLIX 2 error: Acquisition Failed.");
}

TEST_F(BoardFixture, StopRequestEndsAWaitForATriggerThatNeverComes) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  PState state(nullptr, QByteArray("BoardsTest"));
  sim.holdTrigger(true);
  int32_t polls = 0;
  // The third poll asks for the stop. Since the timeout does not count before the first samples,
  // nothing else would end this wait while the trigger is held.
  sim.setPollHook([&] {
    if (++polls == 3) PState::SetStop();
  });
  std::vector<Samples> daData, adData;
  EXPECT_FALSE(RunLists({0}, {1}, 50, 1e-4, daData, adData, kOutputDa | kTriggered));
  EXPECT_NE(Boards::LastError(), 0);
  EXPECT_EQ(Boards::State(), Boards::kIdle);
  state.resetCtrl();
}

TEST_F(BoardFixture, MultiplierExpandsStimulusAndThinsSamples) {
  // Samples come back by two routes, at once when the run completes inside its start or by a later
  // read, and both have to thin them in the same way.
  for (const bool inStart : {true, false}) {
    Boards::Close();
    sim.setCompleteInStart(inStart);
    ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
    const Samples stimulus = {100, 200, 300};
    Samples response(3, 0);
    double interval = 0.12;
    ASSERT_TRUE(Boards::AcquireOneChannel(2, 2, interval, stimulus.data(), 2, response.data(), 2, 3))
        << ErrorText();
    EXPECT_NEAR(interval, 0.1, 1e-12);
    // 0.12 s becomes 2 x 0.05 s, so each stimulus value goes out twice. The six samples taken are
    // thinned to three again, which gives the response the length and values of the stimulus.
    EXPECT_EQ(sim.daOutput(2), (Samples{100, 100, 200, 200, 300, 300}));
    EXPECT_EQ(response, stimulus) << "in start " << inStart;
  }
}

TEST_F(BoardFixture, ScratchKeepsStimulusApartFromSamplesAndChecksItsCapacity) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  // A constant -7 on the input cannot be mistaken for the stimulus, so mixed-up buffers would show
  // in either check below.
  sim.setAdPattern(5, Samples{-7});
  Samples stimulus = {11, 22, 33};
  Samples response(3, 0);
  int16_t* daTable[1] = {stimulus.data()};
  int16_t* adTable[1] = {response.data()};
  const int16_t da[1] = {1}, ad[1] = {5};
  double interval = 0.1;
  bool complete = false;
  ASSERT_TRUE(Boards::StartAcquisition(1, 1, 3, 3, kOutputDa, da, ad, interval, daTable,
                                       adTable, complete));
  EXPECT_EQ(Boards::Status().multiplier, 2);
  int32_t count = 0;
  bool running = true, timedOut = false;
  const double deadline = DateTime::Now() + 20.0;
  // Available counts in the caller's samples, not in the doubled ones the driver handles, so 3
  // means the whole run. The deadline keeps a run that never progresses from hanging the test.
  while (count < 3 && DateTime::Now() < deadline) {
    ASSERT_TRUE(Boards::Available(count, running, timedOut));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(count, 3);
  ASSERT_TRUE(Boards::ReadStimAndSample(1, 3, false, adTable)) << ErrorText();
  EXPECT_EQ(response, (Samples{-7, -7, -7}));
  // The expanded stimulus must still be intact after the samples have been read: had both shared
  // one region, -7 would appear here.
  const int16_t* region = Boards::Status().daScratch;
  EXPECT_EQ(Samples(region, region + 6), (Samples{11, 11, 22, 22, 33, 33}));

  const int32_t capacity = Boards::Status().daScratchCapacity;
  // With multiplier 2 this request needs twice the buffer. daTable holds just three values, so the
  // refusal has to come before anything is copied.
  EXPECT_FALSE(Boards::AppendToFIFO(1, capacity, 0, daTable));
  EXPECT_EQ(ErrorText(), "PLIX 2 error: AppendToFIFO: more samples than the stimulus buffer holds.");
  Boards::Stop();
}

TEST_F(BoardFixture, CallerErrorsAndDriverFailuresAreReportedAsFailures) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  Samples buffer(8, 0);
  // Both entries point to the same valid buffer, so the calls that wrongly name two channels are
  // refused for their count and not for a bad pointer.
  int16_t* table[2] = {buffer.data(), buffer.data()};
  const int16_t da[1] = {0}, ad[1] = {1};
  double interval = 1e-4;
  bool complete = false;
  ASSERT_TRUE(Boards::StartAcquisition(1, 1, 8, 8, kOutputDa, da, ad, interval, table, table,
                                       complete));
  EXPECT_FALSE(Boards::ReadStimAndSample(2, 4, false, table));
  EXPECT_EQ(ErrorText(), "PLIX 2 error: ReadStimAndSample: conflicting numbers of ADC.");
  EXPECT_FALSE(Boards::AppendToFIFO(2, 4, 0, table));
  EXPECT_EQ(ErrorText(), "PLIX 2 error: AppendToFIFO: conflicting numbers of DAC.");
  // A failed driver read is a failure, so that nobody stores the stale buffer as data.
  sim.failNext("p2ReadFrames", -30);
  EXPECT_FALSE(Boards::ReadStimAndSample(1, 4, false, table));
  EXPECT_EQ(Boards::LastError(), -30);

  // The previous run is still going; a new start has to replace it. With no DA in this run, a
  // count of 0 agrees with it, and AppendToFIFO gets as far as the complaint about the missing
  // DAC.
  ASSERT_TRUE(Boards::StartAcquisition(0, 1, 0, 8, 0, da, ad, interval, table, table, complete));
  EXPECT_FALSE(Boards::AppendToFIFO(0, 4, 0, table));
  EXPECT_EQ(ErrorText(), "PLIX 2 error: No active DAC.");
  Boards::Stop();

  // The PLIX 3 cannot append: the failure is reported instead of a silent success.
  Boards::Close();
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix3)) << ErrorText();
  ASSERT_TRUE(Boards::StartAcquisition(1, 1, 8, 8, kOutputDa, da, ad, interval, table, table,
                                       complete));
  EXPECT_FALSE(Boards::AppendToFIFO(1, 4, 0, table));
  // rfind with position 0 can match only at the very start, which makes this a test of the prefix
  // and leaves the reason open.
  EXPECT_EQ(ErrorText().rfind("PLIX 3 error: ", 0), 0u) << ErrorText();
  Boards::Stop();
}

TEST_F(BoardFixture, SingleValuesRefuseWhileARunIsGoingOn) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  Samples buffer(60000, 0);
  int16_t* table[1] = {buffer.data()};
  const int16_t da[1] = {0}, ad[1] = {1};
  double interval = 1e-4;
  // Each operation is reduced to a bool that is false when it is refused; for those that return a
  // value, a refusal reads as zero.
  const std::pair<const char*, std::function<bool()>> ops[] = {
      {"SetDac", [] { return Boards::SetDac(1, 100); }},
      {"SetDacVolts", [] { return Boards::SetDacVolts(1, 1.0); }},
      {"SetDigital", [] { return Boards::SetDigital(0x55); }},
      {"ReadDigital", [] { return Boards::ReadDigital() != 0; }},
      {"ReadAdc", [] { return Boards::ReadAdc(1) != 0; }},
      {"ReadAdcVolts", [] { return Boards::ReadAdcVolts(1) != 0.0; }},
      {"ReadAllAdc",
       [] {
         double v[8];
         uint16_t d[2];
         double i = 1e-5;
         return Boards::ReadAllAdc(v, 7, d, i);
       }},
      {"SampleAdc",
       [] {
         int16_t b[4];
         double i = 1e-5;
         return Boards::SampleAdc(1, i, b, 3, 4);
       }},
      {"AcquireOneChannel",
       [] {
         int16_t s[2] = {1, 2}, r[2];
         double i = 1e-5;
         return Boards::AcquireOneChannel(0, 0, i, s, 1, r, 1, 2);
       }},
      {"ReadClippingAndClear", [] { return Boards::ReadClippingAndClear() != 0; }},
  };
  // Non-zero samples and clipping bits are in place, so a read that slipped through would return
  // something other than zero.
  sim.setAdPattern(1, Samples{77});
  sim.setClipping(0x3);
  for (const auto& op : ops) {
    bool complete = false;
    // 60000 samples of 0.1 ms last 6 s, so the run is still going when the operation is tried.
    // Starting afresh for each operation also keeps one case from depending on the one before.
    ASSERT_TRUE(Boards::StartAcquisition(1, 1, 60000, 60000, kOutputDa, da, ad, interval, table,
                                         table, complete));
    // Taken after the run's own start, so that any further start comes from the operation, which
    // has to leave the board alone.
    const int32_t starts = sim.calls("p2Start");
    EXPECT_FALSE(op.second()) << op.first;
    EXPECT_EQ(Boards::State(), Boards::kRunning) << op.first;
    EXPECT_EQ(sim.calls("p2Start"), starts) << op.first;
    EXPECT_EQ(Boards::LastError(), -1) << op.first;
    EXPECT_NE(ErrorText().find("refused"), std::string::npos) << op.first;
  }
  Boards::Stop();
  // The refused SetDigital must not have changed the remembered word either, and the refused
  // clipping read must not have cleared the bits: both show once the board is free.
  EXPECT_EQ(Boards::DigitalOutWord(), 0);
  EXPECT_EQ(Boards::ReadClippingAndClear(), 0x3);
}

// A DA value a user sets while a run holds the board (the test pulse between its pulses)
// waits for the board instead of being dropped: the last value set for each DA reaches it
// before the next run starts, or when the run is given up.
TEST_F(BoardFixture, UserDaValuesSetWhileARunHoldsTheBoardReachItOnceItIsFree) {
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  Samples buffer(60000, 0);
  int16_t* table[1] = {buffer.data()};
  const int16_t da[1] = {0}, ad[1] = {1};
  struct Case {
    const char* name;
    std::function<void()> free;   // what ends the run
  };
  const Case cases[] = {
      {"run given up", [] { Boards::StopIfRunning(); }},
      {"next run", [&] {
         // Starting over a run that still holds the board is the second way to free it, and the
         // queued values have to go out ahead of the new run.
         double interval = 1e-4;
         bool complete = true;
         Boards::StartAcquisition(1, 1, 100, 100, kOutputDa, da, ad, interval, table, table, complete);
         Boards::StopIfRunning();
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round scales the values for DA 2, 1.5 V first and 3.0 V then, so the second case cannot
    // pass on a level left over from the first.
    ++round;
    double interval = 1e-4;
    bool complete = false;
    ASSERT_TRUE(Boards::StartAcquisition(1, 1, 60000, 60000, kOutputDa, da, ad, interval, table,
                                         table, complete));
    ASSERT_EQ(Boards::State(), Boards::kRunning);
    const int16_t before = sim.daSample(2, 0);
    EXPECT_TRUE(Boards::SetDacVoltsWhenFree(2, 0.5 * round));
    EXPECT_TRUE(Boards::SetDacVoltsWhenFree(3, -1.0));
    EXPECT_TRUE(Boards::SetDacVoltsWhenFree(2, 1.5 * round));   // replaces the queued value
    int16_t queued = 0;
    ASSERT_TRUE(Boards::QueuedDac(2, queued));
    // VoltsToDac rewrites its argument, so it needs a variable, which is set again before DA 3 is
    // checked.
    double volts = 1.5 * round;
    EXPECT_EQ(queued, Boards::VoltsToDac(2, volts));
    EXPECT_EQ(sim.daSample(2, 0), before) << "nothing reaches a board a run holds";
    c.free();
    EXPECT_EQ(Boards::State(), Boards::kIdle);
    // The queue entry must be gone once it is written, or an old value would go out again after a
    // later run.
    EXPECT_FALSE(Boards::QueuedDac(2, queued));
    EXPECT_EQ(sim.daSample(2, 0), Boards::VoltsToDac(2, volts));
    volts = -1.0;
    EXPECT_EQ(sim.daSample(3, 0), Boards::VoltsToDac(3, volts));
  }
  // On an idle board the value goes out at once.
  EXPECT_TRUE(Boards::SetDacVoltsWhenFree(1, 0.25));
  double volts = 0.25;
  EXPECT_EQ(sim.daSample(1, 0), Boards::VoltsToDac(1, volts));
}

TEST_F(BoardFixture, CachedControlWordsReachTheBoardBeforeAnyOtherOutput) {
  // Static variables can be used by the lambdas without a capture. They also outlive the test
  // body, which is why both are set again before the part that counts.
  static bool cached = false;
  static int32_t flushes = 0;
  Boards::cacheProcs().flush = [] {
    if (!cached) return;
    // Cleared before OutputDac below, which is an output too: if it leads back into flush, the
    // check above returns at once instead of recursing.
    cached = false;
    ++flushes;
    Boards::DisarmCacheFlush();
    const int16_t words[2] = {0x1111, 0x2222};
    double interval = Boards::MinSampleInterval();
    Boards::OutputDac(13, interval, words, 1, 2);
  };
  Boards::cacheProcs().clear = [] { cached = false; };
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  // Set only after Initialize, because opening drives the outputs and would already use up the
  // cached words.
  cached = true;
  flushes = 0;
  ASSERT_TRUE(Boards::SetDigital(0x0012));
  // One flush sends 0x1111 and 0x2222 to DA 13, which stays at the second. The digital word then
  // follows on entry 8, and the flush is armed again for the next cached words.
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(sim.daLevel(13), 0x2222);
  EXPECT_EQ(sim.daLevel(8), 0x0012);
  EXPECT_TRUE(Boards::Status().flushArmed);
  // The hooks are global, so the defaults go back in before another test makes an output.
  Boards::cacheProcs() = Boards::CacheProcs();
}

TEST_F(BoardFixture, SecondUnitSerialSwitchMovesItsChannelsAndHighDacsAreIgnored) {
  sim.setUnits(2);
  ASSERT_TRUE(Boards::Initialize(Boards::kPlix2)) << ErrorText();
  Boards::SetSecondUnitSerial(true);
  ASSERT_TRUE(Boards::SetDac(9, 0x0300));
  // With the switch on, DA 9 of the caller is entry 12 of the driver, so both the list and the
  // level are looked up under 12.
  EXPECT_EQ(sim.lastDaList(), (std::vector<int16_t>{12}));
  EXPECT_EQ(sim.daLevel(12), 0x0300);
  const int32_t starts = sim.calls("p2Start");
  EXPECT_FALSE(Boards::SetDacVolts(14, 1.0));
  EXPECT_FALSE(Boards::SetDac(-1, 1));
  // DA 14 and -1 are out of range and must be turned down before a run is started for them.
  EXPECT_EQ(sim.calls("p2Start"), starts);
}

// A run that does not complete inside its start tells its end through the seam when it comes:
// at the notice the board holds the whole run. A run stopped before its end and followed by
// another tells nothing of its own: the one notice belongs to the run that ended.
TEST_F(BoardFixture, TheEndOfARunIsToldWhenItComes) {
  // Atomic, because the notice may arrive on another thread than the one waiting below.
  static std::atomic<int> notices{0};
  BoardSeam::OnRunEnded([] { ++notices; });
  for (const Boards::Kind kind : {Boards::kPlix2, Boards::kPlix3}) {
    SCOPED_TRACE(int(kind));
    notices = 0;
    ASSERT_TRUE(Boards::Initialize(kind)) << ErrorText();
    Samples response(200, 0);
    int16_t* adTable[1] = {response.data()};
    const int16_t da[1] = {0}, ad[1] = {0};
    struct Run {
      int32_t samples;
      double interval;
      bool stopped;
    } const runs[] = {{200, 5e-5, true}, {200, 1e-3, false}};
    for (const Run& r : runs) {
      double interval = r.interval;
      bool complete = false;
      ASSERT_TRUE(Boards::StartAcquisition(0, 1, 0, r.samples, 0, da, ad, interval, nullptr, adTable, complete));
      ASSERT_FALSE(complete);
      if (r.stopped) Boards::Stop();
    }
    const double deadline = DateTime::Now() + 20.0;
    while (notices.load() == 0 && DateTime::Now() < deadline) std::this_thread::yield();
    ASSERT_EQ(notices.load(), 1);
    int32_t count = 0;
    bool running = true, timedOut = false;
    ASSERT_TRUE(Boards::Available(count, running, timedOut)) << ErrorText();
    EXPECT_EQ(count, 200) << "the notice came before the run's end";
    Boards::Stop();
  }
  // The hook is global too and would otherwise keep counting the runs of later tests.
  BoardSeam::OnRunEnded(nullptr);
}

TEST_F(BoardFixture, AvailableCountsTheSamplesNotReadYet) {
  // A run read while it goes on (gap-free, continuous) must be told only what is still
  // waiting: a count of samples already read makes the next read overrun the acquired ones.
  for (const Boards::Kind kind : {Boards::kPlix2, Boards::kPlix3}) {
    SCOPED_TRACE(int(kind));
    // Takes back the stall that the previous round ended with, without which the wait for ten
    // samples could not succeed.
    sim.stall(false);
    ASSERT_TRUE(Boards::Initialize(kind)) << ErrorText();
    Samples stimulus(1000);
    // Each sample's value is its index, and the simulator returns DA 0 on AD 0, so a value read
    // back tells its place in the run.
    for (size_t k = 0; k < stimulus.size(); ++k) stimulus[k] = int16_t(k);
    Samples response(1000, 0);
    int16_t* daTable[1] = {stimulus.data()};
    int16_t* adTable[1] = {response.data()};
    const int16_t da[1] = {0}, ad[1] = {0};
    double interval = 1e-3;
    bool complete = false;
    ASSERT_TRUE(Boards::StartAcquisition(1, 1, 1000, 1000, kOutputDa, da, ad, interval, daTable,
                                         adTable, complete));
    int32_t count = 0;
    bool running = true, timedOut = false;
    const double deadline = DateTime::Now() + 20.0;
    while (count < 10 && DateTime::Now() < deadline) {
      ASSERT_TRUE(Boards::Available(count, running, timedOut));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(count, 10);
    sim.stall(true);  // the counter holds still from here
    // Counted again now that the counter stands still, as samples may have come in since the loop.
    // From here the numbers are exact: with 12 waiting, reading 4 leaves 8, and the last of those
    // 8 has the value 11.
    ASSERT_TRUE(Boards::Available(count, running, timedOut));
    const int32_t waiting = count;
    ASSERT_TRUE(Boards::ReadStimAndSample(1, 4, false, adTable)) << ErrorText();
    EXPECT_EQ(Samples(response.begin(), response.begin() + 4), (Samples{0, 1, 2, 3}));
    ASSERT_TRUE(Boards::Available(count, running, timedOut));
    EXPECT_EQ(count, waiting - 4);
    ASSERT_TRUE(Boards::ReadStimAndSample(1, count, false, adTable)) << ErrorText();
    EXPECT_EQ(response[size_t(count - 1)], int16_t(waiting - 1));
    ASSERT_TRUE(Boards::Available(count, running, timedOut));
    EXPECT_EQ(count, 0);
    Boards::Stop();
    Boards::Close();
  }
}
