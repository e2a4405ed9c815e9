/*
 * Exercises the auto-reset events and the simulated card driver, which is reached through device
 * names and request codes. The driver test is one sequence on card 2: open names, ask for card
 * info and memory layout, set parameters, start, fill segments, and fail a stop. Later steps rest
 * on earlier ones: the sample values depend on the last accepted parameters, and the final check
 * compares the whole request log in order.
 */
#include <gtest/gtest.h>

#include "platform/CardDriverSim.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using platform::CardDriverSim;

TEST(CardEvents, AutoResetEventsWakeOneWaitAndOutliveTheirHandle) {
  const platform::EventHandle h = platform::EventCreate();
  ASSERT_NE(h, 0u);
  std::shared_ptr<platform::AutoResetEvent> e = platform::EventObject(h);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->Wait(0)) << "created unsignalled";
  // A signal before the wait is kept, and taken by exactly one wait.
  EXPECT_TRUE(platform::EventSet(h));
  // Two sets with no wait between them leave one signal and not two, so the second wait below
  // finds nothing.
  EXPECT_TRUE(platform::EventSet(h));
  EXPECT_TRUE(e->Wait(0));
  EXPECT_FALSE(e->Wait(0));

  std::atomic<bool> woke{false};
  // The endless wait cannot miss its signal, whichever thread runs first: a set that comes before
  // the wait is kept for it.
  std::thread waiter([&] { woke = e->Wait(UINT32_MAX); });
  platform::EventSet(h);
  waiter.join();
  EXPECT_TRUE(woke);

  // Closed, the handle names nothing; who took the object may still use it.
  platform::EventClose(h);
  EXPECT_EQ(platform::EventObject(h), nullptr);
  EXPECT_FALSE(platform::EventSet(h));
  e->Set();
  EXPECT_TRUE(e->Wait(0));
  const platform::EventHandle next = platform::EventCreate();
  EXPECT_NE(next, h) << "a closed handle is not given out again at once";
  platform::EventClose(next);
}

TEST(CardDriverSimTest, NamesRequestsAndTheRingAsTheCardsDriverHasThem) {
  CardDriverSim sim;
  sim.AddCard(2, {});
  struct {
    const char* name;
    bool opens;
  } const names[] = {
      {"\\\\.\\Ovik_CardDevice2", true},   {"\\\\.\\Ovik_CardDevice2\\List", true},
      {"\\\\.\\Ovik_CardDevice3", false},  {"\\\\.\\Ovik_CardDevice2\\Other", false},
      {"\\\\.\\Ovik_CardDevice", false},   {"Ovik_CardDevice2", false},
      {"\\\\.\\Ovik_CardDevice20", false},
  };
  // The card number must match to its end: with only card 2 added, the name ending in 20 is
  // refused. Close is also called with kInvalidFile for the refused names.
  for (const auto& n : names) {
    const auto f = sim.Open(n.name);
    EXPECT_EQ(f != CardDriverSim::kInvalidFile, n.opens) << n.name;
    sim.Close(f);
  }
  EXPECT_EQ(sim.OpenFiles(2), 0);

  const auto list = sim.Open("\\\\.\\Ovik_CardDevice2\\List");
  uint8_t info[20] = {};
  uint32_t got = 0;
  EXPECT_TRUE(sim.IoControl(list, CardDriverSim::kGetCardInfo, nullptr, 0, info, sizeof info, &got));
  EXPECT_EQ(got, 20u);
  EXPECT_EQ(std::memcmp(info + 4, "OVI*", 4), 0);
  uint8_t layout[1616] = {};
  EXPECT_FALSE(sim.IoControl(list, CardDriverSim::kGetMemInit, nullptr, 0, layout, sizeof layout, &got))
      << "the list device only tells what card it is";
  sim.Close(list);

  const auto f = sim.Open("\\\\.\\Ovik_CardDevice2");
  EXPECT_FALSE(sim.IoControl(f, CardDriverSim::kGetMemInit, nullptr, 0, layout, 1615, &got)) << "short buffer";
  ASSERT_TRUE(sim.IoControl(f, CardDriverSim::kGetMemInit, nullptr, 0, layout, sizeof layout, &got));
  EXPECT_EQ(layout[0], 8);
  uint64_t first = 0;
  // Bytes 8 to 15 of the layout hold the address of segment 0 as a 64-bit number.
  std::memcpy(&first, layout + 8, 8);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(first)), sim.Segment(2, 0));

  // Parameters the card cannot sample are refused and leave the last ones.
  auto params = [&](uint32_t rate, uint32_t code) {
    // The rate goes into bytes 0 to 3 and the code into bytes 4 to 7; the other 12 stay zero.
    uint8_t in[20] = {};
    std::memcpy(in, &rate, 4);
    std::memcpy(in + 4, &code, 4);
    return sim.IoControl(f, CardDriverSim::kSetParameters, in, sizeof in, nullptr, 0, &got);
  };
  EXPECT_TRUE(params(1000, 2));
  EXPECT_FALSE(params(60000, 2));
  EXPECT_FALSE(params(1000, 8));
  EXPECT_FALSE(params(0, 2));

  // A segment is filled only while sampling, at the last accepted parameters.
  EXPECT_EQ(sim.FillSegment(2), -1);
  EXPECT_TRUE(sim.IoControl(f, CardDriverSim::kStart, nullptr, 0, nullptr, 0, &got));
  // The result is the index of the segment just filled; it was -1 before the start.
  EXPECT_EQ(sim.FillSegment(2), 0);
  EXPECT_EQ(sim.FillSegment(2), 1);
  // Sample values count on across segments: segment 0 takes 0 to 399, so this one runs from 400 to
  // 799.
  const uint16_t* s1 = sim.Segment(2, 1);
  EXPECT_EQ(s1[0], 400);  // 100 frames of 4 channels before it
  EXPECT_EQ(s1[399], 799);
  EXPECT_EQ(s1[400], 0) << "nothing written past the segment's frames";

  // A forced failure leaves the card sampling, yet the request still enters the log.
  sim.FailRequest(2, CardDriverSim::kStop, true);
  EXPECT_FALSE(sim.IoControl(f, CardDriverSim::kStop, nullptr, 0, nullptr, 0, &got));
  EXPECT_TRUE(sim.Sampling(2));
  // Refused requests are logged too: the three kGetMemInit are the list device's, the short
  // buffer's and the one that worked, and the four kSetParameters are one accepted and three
  // refused.
  const std::vector<uint32_t> logged = {CardDriverSim::kGetCardInfo, CardDriverSim::kGetMemInit,
                                        CardDriverSim::kGetMemInit,  CardDriverSim::kGetMemInit,
                                        CardDriverSim::kSetParameters, CardDriverSim::kSetParameters,
                                        CardDriverSim::kSetParameters, CardDriverSim::kSetParameters,
                                        CardDriverSim::kStart,       CardDriverSim::kStop};
  EXPECT_EQ(sim.Requests(2), logged);
  sim.Close(f);
}

}  // namespace
