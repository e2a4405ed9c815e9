// The PCI acquisition card on the simulated card driver: the scan and its
// 392-byte entries, the load with each of its results, the settings and
// queries, the data path with the digital trigger and the channel blocks, the
// hardware errors, the stop of the worker threads (also from a callback), the
// device class, the factories and the device list's card entries.
#include "UsbSimFixture.h"

#include "platform/CardDriverSim.h"
#include "platform/UsbDriverSimClock.h"
#include "usblib/ChannelBlock.h"
#include "usblib/DeviceList.h"
#include "usblib/OvikUsb.h"
#include "usblib/families/OvikCardContext.h"
#include "usblib/families/OvikCardDevice.h"
#include "usblib/families/FamilyConventions.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::CardDriverSim;

// A message as the callback received it. The text is copied into a string, so it can be compared
// after the callback has returned.
struct CardMessage {
    std::string text;
    int level;
};

// Waits for a state another thread brings about; false after 20 s.
bool CardWaitFor(const std::function<bool()>& state)
{
    // The steady clock keeps the limit independent of changes to the system time. The predicate
    // runs on the waiting thread, so it has to lock or read atomically whatever the worker threads
    // write.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!state()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Puts the value together byte by byte, which needs no alignment and does not depend on the host's
// byte order: 0x34, 0x12 gives 0x1234.
uint16_t Le16At(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Fixture for the flat card functions. It installs the simulated card driver, creates one context
// and records what the callbacks deliver. Callbacks can arrive on the card's worker threads, so
// the recorded vectors are shared with the test thread and guarded by lock.
class PciCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The driver is a global setting, so it has to be in place before a context scans or
        // loads.
        ovikcard::SetDriver(&sim);
        card = Ovik_Card_Create(nullptr);
        ASSERT_NE(card, nullptr);
        // The null argument is the place of the channel block callback, which the channel block
        // fixture fills in later. The fixture itself travels as the user pointer and comes back as
        // self.
        Ovik_Card_Init(card, nullptr, &OnData, &OnMessage, this);
    }
    void TearDown() override
    {
        // Destroying the context closes a card that is still loaded, and that needs the driver;
        // hence the driver is taken away afterwards.
        Ovik_Card_Destroy(card);
        ovikcard::SetDriver(nullptr);
    }

    static void OnMessage(void* self, const char* text, int level)
    {
        auto* t = static_cast<PciCard*>(self);
        std::lock_guard<std::mutex> g(t->lock);
        t->messages.push_back({text, level});
    }
    static void OnData(void* self, unsigned char* data, unsigned int length)
    {
        auto* t = static_cast<PciCard*>(self);
        {
            std::lock_guard<std::mutex> g(t->lock);
            // length counts bytes, so the end is computed on the byte pointer before the cast:
            // 8000 bytes become 4000 words. The words are copied because the segment belongs to
            // the driver.
            t->blocks.emplace_back(reinterpret_cast<const uint16_t*>(data),
                                   reinterpret_cast<const uint16_t*>(data + length));
            // Keeps the address as well as the copy, so that a test can tell delivery in place
            // from delivery through another buffer.
            t->blockStarts.push_back(reinterpret_cast<const uint16_t*>(data));
        }
        // Called after the lock is released. A hook may close or destroy the card, and a message
        // raised on the way would enter OnMessage and lock the same non-recursive mutex again.
        if (t->onData)
            t->onData();
    }

    std::vector<CardMessage> Messages()
    {
        // Returns a copy made under the lock, so callers can walk through it while further
        // messages arrive.
        std::lock_guard<std::mutex> g(lock);
        return messages;
    }
    std::vector<std::vector<uint16_t>> Blocks()
    {
        std::lock_guard<std::mutex> g(lock);
        return blocks;
    }
    // For polling: it spares the copy of all blocks that Blocks makes, which can be hundreds of
    // thousands of words each.
    size_t BlockCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return blocks.size();
    }
    bool HasMessage(const std::string& text, int level)
    {
        for (const CardMessage& m : Messages())
            if (m.text == text && m.level == level)
                return true;
        return false;
    }
    void ClearMessages()
    {
        std::lock_guard<std::mutex> g(lock);
        messages.clear();
    }

    // Fills the next segment and waits until the data path has taken it, so
    // that no two signals of the auto-reset event fall together.
    void Fill(int segments = 1)
    {
        for (int i = 0; i < segments; ++i) {
            // FillSegment gives the index of the segment it filled, or a negative number when the
            // card is not sampling.
            const int index = sim.FillSegment(0);
            ASSERT_GE(index, 0) << "the card is not sampling";
            // After segment 2 is filled this waits for segmentIndex 3. That says the segment was
            // taken, not that its callback has finished, so tests that read the blocks also wait
            // for their count or close the driver first. The comparison does not allow for a wrap
            // back to 0.
            ASSERT_TRUE(CardWaitFor([&] { return card->segmentIndex == uint32_t(index + 1); }));
        }
    }
    CardDriverSim::Parameters LastWrite()
    {
        const auto writes = sim.ParameterWrites(0);
        // Without any write the result is a value-initialised block, so that back is not called on
        // an empty vector.
        return writes.empty() ? CardDriverSim::Parameters{} : writes.back();
    }

    CardDriverSim sim;
    OvikCardContext* card = nullptr;
    // Guards messages, blocks and blockStarts, and in the channel block fixture the consumed
    // frames.
    std::mutex lock;
    std::vector<CardMessage> messages;
    std::vector<std::vector<uint16_t>> blocks;
    std::vector<const uint16_t*> blockStarts;
    // Optional hook run on the delivering thread. It is read without the lock, so it has to be set
    // while no delivery can be under way.
    std::function<void()> onData;
};

// ---- scan --------------------------------------------------------------------------

TEST_F(PciCard, ScanFillsOneEntryPerCardThatOpensAndAnswers)
{
    // Four cards: number 1 does not open for the scan and number 2 opens but gives an invalid
    // signature. The other two must end up next to each other, so card 3 is found at entries[1].
    CardDriverSim::CardSpec plain;
    sim.AddCard(0, plain);
    CardDriverSim::CardSpec closed;
    closed.listOpens = false;
    sim.AddCard(1, closed);
    CardDriverSim::CardSpec foreign;
    foreign.signatureValid = false;
    sim.AddCard(2, foreign);
    CardDriverSim::CardSpec third;
    third.vendor = 0x1234;
    third.product = 0x5678;
    third.model = 2;
    third.revision = 3;
    third.serial = 4711;
    sim.AddCard(3, third);

    OvikCardListEntry entries[10];
    // Filling with 0xEE makes a missing text terminator or an unwritten byte visible, which zeroed
    // memory would hide.
    std::memset(entries, 0xEE, sizeof entries);
    ASSERT_EQ(Ovik_Card_ScanDevices(entries), 2);
    // Reads the entry as raw bytes to pin the layout that callers depend on: ids at 0 and 2, two
    // letters at 4 and 5, texts at 6, 106 and 126, the device number at 388. Letters count from A,
    // so model 2 is C and revision 3 is D.
    const auto* e = reinterpret_cast<const uint8_t*>(&entries[1]);
    EXPECT_EQ(Le16At(e), 0x1234);
    EXPECT_EQ(Le16At(e + 2), 0x5678);
    EXPECT_EQ(e[4], 'C');
    EXPECT_EQ(e[5], 'D');
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 6), "Serial Number: 4711, Revision: D");
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 106), "4711");
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 126), "\\\\.\\Ovik_CardDevice3");
    // Four little-endian bytes at 388 to 391, which are the last of the 392.
    EXPECT_EQ(e[388] | (e[389] << 8) | (e[390] << 16) | (e[391] << 24), 3);
    EXPECT_STREQ(entries[0].SerialNumber, "1000");
    EXPECT_EQ(entries[0].DeviceNumber, 0);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(sim.OpenFiles(n), 0) << "the scan left card " << n << " open";

    char name[260] = "untouched";
    EXPECT_EQ(Ovik_Card_GetFileNameFromSerialNumber("4711", name, sizeof name), 0u);
    EXPECT_STREQ(name, "\\\\.\\Ovik_CardDevice3");
    std::strcpy(name, "untouched");
    // Serial numbers have to match as a whole. Neither the shorter 471 nor the longer 47110 finds
    // card 4711, and a failed search leaves the destination as it was.
    EXPECT_EQ(Ovik_Card_GetFileNameFromSerialNumber("471", name, sizeof name), 2u);
    EXPECT_EQ(Ovik_Card_GetFileNameFromSerialNumber("47110", name, sizeof name), 2u);
    EXPECT_STREQ(name, "untouched");
    // A short destination gets what fits.
    char small[8];
    // Eight bytes hold seven characters and the terminator, and the shortened name still counts as
    // success.
    EXPECT_EQ(Ovik_Card_GetFileNameFromSerialNumber("4711", small, sizeof small), 0u);
    EXPECT_STREQ(small, "\\\\.\\Ovi");
}

// ---- load ----------------------------------------------------------------------------

struct CardLoadCase {
    const char* name;
    // Prepares the fault, either on the simulator, as a refused request or event, or in the spec,
    // which the test hands over again after the script has run.
    std::function<void(CardDriverSim&, CardDriverSim::CardSpec&)> script;
    uint32_t result;
    const char* text;
    int level;
};

// Runs one context through every failing stage of the load. Each case checks the result code, the
// message with its level, and that the load has released by itself whatever it had acquired up to
// that point.
TEST_F(PciCard, EachFailureOfTheLoadGivesItsResultAndLeavesNothingBehind)
{
    // The cases follow the order of the load: open, layout, data event, error event.
    // RefuseEventAfter(0) hits the DataAvailable event, while letting two events through makes the
    // HardwareError event the one refused.
    const CardLoadCase cases[] = {
        {"no device", [](CardDriverSim&, CardDriverSim::CardSpec& s) { s.deviceOpens = false; }, 7,
         "Could not load driver.", 2},
        {"layout read fails", [](CardDriverSim& d, CardDriverSim::CardSpec&) { d.FailRequest(0, 0x222004, true); },
         1, "Failed to get MemInit structure.", 2},
        {"no segments", [](CardDriverSim&, CardDriverSim::CardSpec& s) { s.segmentCount = 0; }, 2,
         "Error in MemInit structure. Was another driver already installed?", 2},
        {"no depth", [](CardDriverSim&, CardDriverSim::CardSpec& s) { s.segmentDepth = 0; }, 2,
         "Error in MemInit structure. Was another driver already installed?", 2},
        {"no event rate", [](CardDriverSim&, CardDriverSim::CardSpec& s) { s.eventRate = 0; }, 2,
         "Error in MemInit structure. Was another driver already installed?", 2},
        {"more segments than addresses", [](CardDriverSim&, CardDriverSim::CardSpec& s) { s.segmentCount = 201; },
         2, "Error in MemInit structure. Was another driver already installed?", 2},
        {"data event refused", [](CardDriverSim& d, CardDriverSim::CardSpec&) { d.RefuseEventAfter(0); }, 3,
         "Cannot create DataAvailable event.", 2},
        {"data event not registered",
         [](CardDriverSim& d, CardDriverSim::CardSpec&) { d.FailRequest(0, 0x222008, true); }, 4,
         "Failed to register DataAvailable event.", 2},
        {"error event refused", [](CardDriverSim& d, CardDriverSim::CardSpec&) { d.RefuseEventAfter(2); }, 5,
         "Cannot create HardwareError event.", 2},
        {"error event not registered",
         [](CardDriverSim& d, CardDriverSim::CardSpec&) { d.FailRequest(0, 0x22200C, true); }, 6,
         "Failed to register HardwareError event.", 2},
    };
    for (const CardLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CardDriverSim::CardSpec spec;
        sim.AddCard(0, spec);
        // Failures set by an earlier case would otherwise persist and stop the load at an earlier
        // stage than the case intends.
        sim.FailRequest(0, 0x222004, false);
        sim.FailRequest(0, 0x222008, false);
        sim.FailRequest(0, 0x22200C, false);
        c.script(sim, spec);
        // Adds the card again with the spec as the script left it. Request failures set by the
        // script have to outlast this second call.
        sim.AddCard(0, spec);
        // The four layout cases expect the same text, so a message left from the case before would
        // satisfy the check below.
        ClearMessages();
        EXPECT_EQ(Ovik_Card_LoadDriver(card), c.result);
        EXPECT_TRUE(HasMessage(c.text, c.level));
        // A card that cannot be used is not connected and holds nothing.
        EXPECT_EQ(Ovik_Card_IsConnected(card), 0);
        EXPECT_EQ(sim.OpenFiles(0), 0);
        // An event still registered here would leave the driver with a handle to a load that has
        // already failed.
        EXPECT_FALSE(sim.EventsRegistered(0));
        EXPECT_EQ(card->liveWorkers, 0);
        // A negative count lifts the refusal, so the next case can create its events.
        sim.RefuseEventAfter(-1);
    }
}

// Two requests may fail without ending the load: the stop it sends to the card and the query for
// the driver version. Each leaves a message, and the card is usable afterwards.
TEST_F(PciCard, AFailedStopOrVersionReadDoesNotEndTheLoad)
{
    CardDriverSim::CardSpec spec;
    spec.driverMajor = 2;
    spec.driverMinor = 10;
    sim.AddCard(0, spec);
    sim.FailRequest(0, 0x222014, true);
    sim.FailRequest(0, 0x222200, true);
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    EXPECT_TRUE(HasMessage("Failed to stop sampling.", 1));
    EXPECT_TRUE(HasMessage("Unsupported driver version, contact OVIK.", 2));
    // The spec says 2.10, but the version request fails, so 1.0 is reported. Starting minor at 9
    // proves that the 0 is written and not left over.
    uint32_t major = 0, minor = 9;
    EXPECT_EQ(Ovik_Card_GetVersion(card, &major, &minor), 0u);
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(Ovik_Card_IsConnected(card), 1);
    // A loaded card runs three worker threads; other tests compare with this number to find lost
    // or doubled threads.
    EXPECT_EQ(card->liveWorkers, 3);
    // The load does not write the parameter block.
    EXPECT_TRUE(sim.ParameterWrites(0).empty());
}

// Follows the device name a context remembers. A successful load replaces it, closing keeps it,
// and a load that finds no matching serial number falls back to it.
TEST_F(PciCard, LoadsByNameAndSerialNumberAndNeverTwice)
{
    sim.AddCard(0, {});
    CardDriverSim::CardSpec other;
    other.serial = 77;
    sim.AddCard(5, other);

    // A name the field cannot hold opens nothing and is not kept.
    const std::string longName = "\\\\.\\Ovik_CardDevice5" + std::string(250, 'x');
    EXPECT_EQ(Ovik_Card_LoadDriverFilename(card, longName.c_str()), 7u);
    EXPECT_EQ(sim.OpenFiles(5), 0);
    // Opening card 0 here shows that the overlong name, which begins like that of card 5, has not
    // replaced the initial device name.
    EXPECT_EQ(Ovik_Card_LoadDriver(card), 0u);
    EXPECT_EQ(sim.OpenFiles(0), 1);

    // Loading again closes the loaded card first.
    EXPECT_EQ(Ovik_Card_LoadDriverFromSerialNumber(card, "77"), 0u);
    EXPECT_EQ(sim.OpenFiles(0), 0);
    EXPECT_EQ(sim.OpenFiles(5), 1);
    // Three and not six: the workers of the first load ended before those of the second began.
    EXPECT_EQ(card->liveWorkers, 3);
    EXPECT_STREQ(card->deviceName, "\\\\.\\Ovik_CardDevice5");

    // No card with the serial number, or none given: the current device name.
    for (const char* serial : {"12345", "", static_cast<const char*>(nullptr)}) {
        // Each pass loads card 5 again while it is already open. The count stays at one because
        // the load closes the old file first.
        EXPECT_EQ(Ovik_Card_LoadDriverFromSerialNumber(card, serial), 0u);
        EXPECT_EQ(sim.OpenFiles(5), 1);
        EXPECT_EQ(sim.OpenFiles(0), 0);
    }
    // A second context beside the first. Its remembered name is still the initial one, so the same
    // unknown serial number leads to card 0 here and to card 5 above.
    OvikCardContext* fresh = Ovik_Card_Create(nullptr);
    EXPECT_EQ(Ovik_Card_LoadDriverFromSerialNumber(fresh, "12345"), 0u);
    EXPECT_EQ(sim.OpenFiles(0), 1);
    Ovik_Card_Destroy(fresh);
    EXPECT_EQ(sim.OpenFiles(0), 0);

    Ovik_Card_CloseDriver(card);
    EXPECT_EQ(sim.OpenFiles(5), 0);
    EXPECT_EQ(sim.Requests(5).back(), 0x222048u) << "the release comes last";
    Ovik_Card_Disconnect(card); // nothing left to close
    EXPECT_EQ(Ovik_Card_IsConnected(card), 0);
}

// ---- settings and queries ---------------------------------------------------------------

TEST_F(PciCard, ChannelCountsAreKeptOnlyWithTheirChannelCode)
{
    CardDriverSim::CardSpec spec;
    // The card has 64 channels, which is why 128 and 256 are refused below although they are
    // powers of two.
    spec.channels = 64;
    sim.AddCard(0, spec);
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    // Sets a known value first, so the refused counts have something to leave unchanged.
    ASSERT_EQ(Ovik_Card_SetNumberOfChannels(card, 16), 0u);
    EXPECT_EQ(LastWrite().channelCode, 4u);

    // The code is the base-two logarithm of the count: 32 is 2 to the 5th, so code 5. The refused
    // rows come first and all keep code 4 from the 16 set above. A count of 1 is refused too, and
    // 128 and 256 are refused without the message.
    struct {
        uint32_t count;
        uint32_t result;
        bool message;
        uint32_t code;
    } const cases[] = {
        {1, 1, true, 4}, {3, 1, true, 4}, {48, 1, true, 4}, {128, 1, false, 4}, {256, 1, false, 4},
        {2, 0, false, 1}, {32, 0, false, 5}, {64, 0, false, 6}, {16, 0, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        ClearMessages();
        const uint32_t before = sim.ParameterWrites(0).size();
        EXPECT_EQ(Ovik_Card_SetNumberOfChannels(card, c.count), c.result);
        EXPECT_EQ(HasMessage("Requested channel number is not supported.", 4), c.message);
        // An accepted count causes exactly one parameter write, a refused one none.
        EXPECT_EQ(sim.ParameterWrites(0).size(), before + (c.result == 0 ? 1 : 0));
        // Every query is compared with the count rebuilt from the code, so code 4 means 16
        // channels in each of them, also after a refusal.
        const uint32_t expected = 1u << c.code;
        uint32_t inBlock = 0, analog = 0, digital = 9, checksum = 9, timestamp = 9, channels = 0;
        Ovik_Card_GetChannelsInBlock(card, &inBlock);
        Ovik_Card_GetChannelLayout(card, &analog, &digital, &checksum, &timestamp, &channels);
        EXPECT_EQ(inBlock, expected);
        EXPECT_EQ(channels, expected);
        EXPECT_EQ(analog, expected);
        // The three start at 9 and are unsigned, so the sum is zero just when each of them was
        // written as zero.
        EXPECT_EQ(digital + checksum + timestamp, 0u);
        EXPECT_EQ(Ovik_Card_GetNumberOfChannels(card), expected);
    }
}

// Each setting changes one field but sends the complete parameter block, so settings made earlier,
// even before the load, go along with it.
TEST_F(PciCard, SettingsWriteTheWholeBlockAndReportFailedWrites)
{
    // Without a driver every setting is stored and refused.
    EXPECT_EQ(Ovik_Card_SetSamplerate(card, 20000), 1u);
    uint32_t rate = 0;
    Ovik_Card_GetSamplerate(card, &rate);
    EXPECT_EQ(rate, 20000u);
    EXPECT_TRUE(HasMessage("Failed to set sampling rate.", 3));

    sim.AddCard(0, {});
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    EXPECT_EQ(Ovik_Card_SetVoltageRangeInMicroVolt(card, 409600), 0u);
    uint32_t index = 0;
    Ovik_Card_GetVoltageRangeIndex(card, &index);
    EXPECT_EQ(index, 3u);
    // Three kinds of value meet in this one write: the rate 20000 stored before the load, the
    // range index just set, and the defaults of the fields not touched so far, such as channel
    // code 6 for 64 channels.
    const auto written = LastWrite();
    EXPECT_EQ(written.rate, 20000u);
    EXPECT_EQ(written.channelCode, 6u);
    EXPECT_EQ(written.rangeIndex, 3u);
    EXPECT_EQ(written.digitalIn, 0u);
    EXPECT_EQ(written.fifth, 1u);
    const size_t writes = sim.ParameterWrites(0).size();
    // 400000 is not a value of the range table. No nearest range is chosen: the index stays 3 and
    // nothing is written.
    EXPECT_EQ(Ovik_Card_SetVoltageRangeInMicroVolt(card, 400000), 1u);
    Ovik_Card_GetVoltageRangeIndex(card, &index);
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(sim.ParameterWrites(0).size(), writes);

    // A trigger mask switches the digital input on, mask 0 off; the answer is 0 either way.
    EXPECT_EQ(Ovik_Card_SetTriggerMaskValue(card, 0x8000, 0x8000), 0u);
    EXPECT_EQ(LastWrite().digitalIn, 1u);
    uint32_t analog = 0, digital = 0;
    // With the digital input on, one of the eight channels carries it and seven analog ones
    // remain.
    Ovik_Card_SetNumberOfChannels(card, 8);
    // Outputs the caller does not want may be null.
    Ovik_Card_GetChannelLayout(card, &analog, &digital, nullptr, nullptr, nullptr);
    EXPECT_EQ(analog, 7u);
    EXPECT_EQ(digital, 1u);
    EXPECT_EQ(Ovik_Card_SetTriggerMaskValue(card, 0, 0), 0u);
    EXPECT_EQ(LastWrite().digitalIn, 0u);
    // Any nonzero argument means on: 5 reaches the card as 1.
    EXPECT_EQ(Ovik_Card_EnableDigitalIn(card, 5), 0u);
    EXPECT_EQ(LastWrite().digitalIn, 1u);

    sim.FailRequest(0, 0x22204C, true);
    ClearMessages();
    EXPECT_EQ(Ovik_Card_SetVoltageRangeByIndex(card, 1), 1u);
    EXPECT_EQ(Ovik_Card_EnableDigitalIn(card, 0), 1u);
    EXPECT_EQ(Ovik_Card_SetNumberOfChannels(card, 4), 1u);
    // Unlike the three settings before it, the trigger mask answers 0 even when its write fails.
    EXPECT_EQ(Ovik_Card_SetTriggerMaskValue(card, 1, 1), 0u);
    EXPECT_TRUE(HasMessage("Failed to set Attenuation", 3));
    EXPECT_TRUE(HasMessage("Failed to set DigIf", 3));
    EXPECT_TRUE(HasMessage("Failed to set channel number.", 3));
    // Index 1 was stored before its write failed, so the query gives 2048 mV and not the 410 mV of
    // index 3.
    int mv = 0;
    Ovik_Card_GetVoltageRangeInMilliVolt(card, &mv);
    EXPECT_EQ(mv, 2048) << "a failed setting keeps its value";
}

// The revision the card reports decides between the 16-bit and the 12-bit answers. When the info
// request fails, the 12-bit values and 64 channels are used, even for a card of revision 4.
TEST_F(PciCard, QueriesOfTheSixteenAndTwelveBitCards)
{
    struct {
        const char* name;
        uint16_t revision;
        bool infoFails;
        uint32_t channels, format, dataBits, zero;
        // The step per digit is the range divided by the zero code, in whole numbers. For the
        // 16-bit card 4096000 / 32768 is 125 and 409600 / 32768 is 12.5, cut to 12. For the 12-bit
        // card, dividing by 2048 gives 2000 and 200.
        int perDigitRange0, perDigitRange3;
    } const cases[] = {
        {"16-bit card", 4, false, 128, 16, 14, 32768, 125, 12},
        {"12-bit card", 3, false, 128, 12, 12, 2048, 2000, 200},
        {"info fails", 4, true, 64, 12, 12, 2048, 2000, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CardDriverSim::CardSpec spec;
        spec.revision = c.revision;
        sim.AddCard(0, spec);
        // Set in both directions on every pass, so the failure of one case does not reach another.
        sim.FailRequest(0, 0x222050, c.infoFails);
        ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
        EXPECT_EQ(Ovik_Card_ChannelsFromDriver(card), c.channels);
        EXPECT_EQ(Ovik_Card_HWInfo_GetNumberOfChannels(card), c.channels);
        int bits = 0, dataBits = 0, zero = 0, value = 0, exponent = 0;
        uint32_t adcFormat = 0;
        Ovik_Card_GetDataFormat(card, 0, 0, &bits);
        Ovik_Card_GetNumberOfDataBits(card, 0, 0, &dataBits);
        Ovik_Card_GetAdcZero(card, 0, 0, &zero);
        Ovik_Card_GetAdcDataFormat(card, &adcFormat);
        EXPECT_EQ(uint32_t(bits), c.format);
        EXPECT_EQ(adcFormat, c.format);
        EXPECT_EQ(uint32_t(dataBits), c.dataBits);
        EXPECT_EQ(uint32_t(zero), c.zero);
        // The context keeps its range across close and load, so without this line the second and
        // third case would start with range 3 of the case before.
        Ovik_Card_SetVoltageRangeByIndex(card, 0);
        Ovik_Card_GetResolutionPerDigit(card, 0, 0, &value, &exponent);
        EXPECT_EQ(value, c.perDigitRange0);
        EXPECT_EQ(exponent, 6);
        Ovik_Card_SetVoltageRangeByIndex(card, 3);
        Ovik_Card_GetResolutionPerDigit(card, 0, 0, &value, &exponent);
        EXPECT_EQ(value, c.perDigitRange3);
        // Maximum and minimum follow the range now selected, index 3, and are symmetrical around
        // zero.
        Ovik_Card_GetHardwareMaxRange(card, 0, 0, &value, &exponent);
        EXPECT_EQ(value, 409600);
        Ovik_Card_GetHardwareMinRange(card, 0, 0, &value, &exponent);
        EXPECT_EQ(value, -409600);
        EXPECT_EQ(exponent, 6);
        // Starts with values no card reports, to show that a failed query leaves the caller's id
        // alone.
        DeviceId id(9, 9, 9, OvikBusUsb);
        EXPECT_EQ(Ovik_Card_GetDeviceId(card, &id), c.infoFails ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(id.VendorId, c.infoFails ? 9u : 0x2F4Eu);
        EXPECT_EQ(id.ProductId, c.infoFails ? 9u : 0x0C40u);
        EXPECT_EQ(id.BusType, c.infoFails ? OvikBusUsb : OvikBusPciCard);
        // Ends the load before the next case puts a card with another revision in the same place.
        Ovik_Card_CloseDriver(card);
    }
}

// Checks the fixed tables at their first and last entries and just beyond them, then the version
// suffix and the segment limit, which depend on what the driver answers.
TEST_F(PciCard, TablesOfRatesRangesAndVersions)
{
    struct {
        uint32_t index;
        // The table has ten rates, index 0 to 9; an index outside it gives -1 in the output.
        int rate;
    } const rates[] = {{0, 50000}, {5, 10000}, {9, 1000}, {10, -1}, {0xFFFFFFFF, -1}};
    for (const auto& r : rates) {
        int rate = 0;
        Ovik_Card_GetSampleRateByIndex(card, r.index, &rate);
        EXPECT_EQ(rate, r.rate) << r.index;
    }
    struct {
        int index, microvolts, millivolts;
    } const ranges[] = {{0, 4096000, 4096}, {1, 2048000, 2048}, {2, 819200, 819}, {3, 409600, 410}, {4, -1, -1},
                        {-1, -1, -1}};
    for (const auto& r : ranges) {
        int uv = 0, mv = 0;
        Ovik_Card_HWInfo_GetVoltageRangeInMicroVoltByIndex(card, r.index, &uv);
        Ovik_Card_HWInfo_GetVoltageRangeInMilliVoltByIndex(card, r.index, &mv);
        EXPECT_EQ(uv, r.microvolts) << r.index;
        EXPECT_EQ(mv, r.millivolts) << r.index;
    }

    // Version outputs may be null. The suffix comes from the segment depth, and before a layout
    // has been read it is a space.
    char suffix = 'x';
    Ovik_Card_GetVersionWithSuffix(card, nullptr, nullptr, &suffix);
    EXPECT_EQ(suffix, ' ') << "no layout read yet";
    struct {
        uint32_t depth;
        char suffix;
    } const depths[] = {{79, '5'}, {313, '7'}, {100, '6'}, {80, '6'}};
    for (const auto& d : depths) {
        CardDriverSim::CardSpec spec;
        spec.segmentDepth = d.depth;
        spec.driverMinor = 12;
        sim.AddCard(0, spec);
        ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
        uint32_t major = 0, minor = 0;
        // The return value is the minor version, 12 here, and not a status.
        EXPECT_EQ(Ovik_Card_GetVersionWithSuffix(card, &major, &minor, &suffix), 12u);
        EXPECT_EQ(major, 1u);
        EXPECT_EQ(suffix, d.suffix) << d.depth;
    }

    uint32_t segments = 0;
    // Here nonzero stands for an answer from the driver, the reverse of the status convention of
    // most card functions. When the request fails the result is 0 and the output is 40.
    EXPECT_NE(Ovik_Card_GetMaxNumberOfSegments(card, &segments), 0u);
    EXPECT_EQ(segments, 64u);
    tag_MemInit layout{};
    EXPECT_EQ(Ovik_Card_GetMemInit(card, &layout), 0u);
    EXPECT_EQ(layout.SegmentCount, 8u);
    EXPECT_EQ(layout.EventRate, 10u);
    // The layout carries addresses as integers, hence the cast through uintptr_t. Index 7 is the
    // last of the eight segments.
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(layout.SegmentAddress[7])),
              sim.Segment(0, 7));
    sim.FailRequest(0, 0x22225C, true);
    EXPECT_EQ(Ovik_Card_GetMaxNumberOfSegments(card, &segments), 0u);
    EXPECT_EQ(segments, 40u);
}

// ---- data path -----------------------------------------------------------------------------

TEST_F(PciCard, WithoutTriggerEverySegmentIsDeliveredWhereTheDriverWroteIt)
{
    sim.AddCard(0, {});
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    ASSERT_EQ(Ovik_Card_SetNumberOfChannels(card, 64), 0u);
    ASSERT_EQ(Ovik_Card_SetSamplerate(card, 50000), 0u);
    ASSERT_EQ(Ovik_Card_SendStart(card), 0u);
    Fill(3);
    // Stopping the card does not drop segments already filled; the wait that follows expects all
    // three.
    Ovik_Card_SendStop(card);
    ASSERT_TRUE(CardWaitFor([&] { return BlockCount() == 3; }));
    const auto got = Blocks();
    for (const auto& b : got)
        EXPECT_EQ(b.size(), 320000u);
    EXPECT_EQ(blockStarts[0], sim.Segment(0, 0)) << "the first segment read after the start is segment 0";
    EXPECT_EQ(blockStarts[2], sim.Segment(0, 2));
    // The simulated card counts its frames' words: the stream runs on without a gap.
    EXPECT_EQ(got[0][0], 0u);
    // The word counter is 16 bits wide, so both sides wrap: word 320000 reads as 57856.
    EXPECT_EQ(got[1][0], uint16_t(320000));
    EXPECT_EQ(got[2][319999], uint16_t(3 * 320000 - 1));

    // A new start begins at segment 0 again.
    ASSERT_EQ(Ovik_Card_SendStart(card), 0u);
    Fill();
    ASSERT_TRUE(CardWaitFor([&] { return BlockCount() == 4; }));
    // The segment counter starts afresh with every start, although segment 3 would have been next.
    EXPECT_EQ(blockStarts[3], sim.Segment(0, 0));
}

// The pause after the stop, and the one after a start that waits for a trigger,
// run on the families' clock: a virtual clock sees them and no real time passes.
TEST_F(PciCard, TheStartsPausesRunOnTheFamiliesClock)
{
    sim.AddCard(0, {});
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    platform::VirtualDeviceClock clock;
    // Keeps the clock installed so far. It has to be put back before the local clock goes out of
    // scope, because the families hold a pointer to it.
    platform::DeviceClock* previous = family::InstallClock(&clock);
    EXPECT_EQ(Ovik_Card_SendStart(card), 0u);
    // Without a trigger mask a start pauses once, between its stop and the parameter write.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{50}));
    ASSERT_EQ(Ovik_Card_SetTriggerMaskValue(card, 1, 1), 0u);
    EXPECT_EQ(Ovik_Card_SendStart(card), 0u);
    // The list is cumulative: the first start gave one pause, the start with a trigger mask adds
    // two.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{50, 50, 50}));
    Ovik_Card_SendStop(card);
    family::InstallClock(previous);
}

// A start is three requests in a fixed order: stop, write parameters, begin sampling. Failure of
// either of the last two makes the start fail, whereas a failed stop leaves just a message.
TEST_F(PciCard, StartGivesTheCardItsParametersBeforeItSamples)
{
    sim.AddCard(0, {});
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    // Removes the requests of the load, so the comparison covers the start alone.
    sim.ClearRequests(0);
    ASSERT_EQ(Ovik_Card_SendStart(card), 0u);
    const std::vector<uint32_t> expected = {0x222014, 0x22204C, 0x222010};
    EXPECT_EQ(sim.Requests(0), expected);
    EXPECT_EQ(LastWrite().rate, 50000u);
    EXPECT_EQ(LastWrite().channelCode, 6u);

    sim.FailRequest(0, 0x22204C, true);
    ClearMessages();
    EXPECT_EQ(Ovik_Card_SendStart(card), 1u);
    EXPECT_TRUE(HasMessage("Failed to start sampling.", 1));
    // The start request must not follow a failed parameter write, or the card would sample with
    // settings the caller did not choose.
    EXPECT_FALSE(sim.Sampling(0));
    sim.FailRequest(0, 0x22204C, false);
    sim.FailRequest(0, 0x222010, true);
    EXPECT_EQ(Ovik_Card_SendStart(card), 1u);
    sim.FailRequest(0, 0x222014, true);
    ClearMessages();
    // The stop reports 0 although its request failed; the message is the one sign of it.
    EXPECT_EQ(Ovik_Card_SendStop(card), 0u);
    EXPECT_TRUE(HasMessage("Failed to stop sampling.", 1));

    EXPECT_EQ(Ovik_Card_SetDigitalOut(card, 0x12345, 0xCAFEF00D), 0u);
    ASSERT_EQ(sim.DigitalOutputs(0).size(), 1u);
    // The first argument is cut to 16 bits, so 0x12345 arrives as 0x2345, while the second keeps
    // all 32.
    EXPECT_EQ(sim.DigitalOutputs(0)[0].first, 0x2345);
    EXPECT_EQ(sim.DigitalOutputs(0)[0].second, 0xCAFEF00Du);
    sim.FailRequest(0, 0x222040, true);
    EXPECT_EQ(Ovik_Card_SetDigitalOut(card, 1, 0), 1u);
    EXPECT_TRUE(HasMessage("Failed to set digital output value.", 2));
}

// Four channels at 10000 per second (1000 frames a segment); the last word of
// a frame carries the digital input, whose bit 15 is set in the listed frames.
class PciCardTrigger : public PciCard {
protected:
    // Loads a card whose frames are made by a generator and starts it with the given trigger. Card
    // and generator have to exist before the load, and mask, value and period are set before the
    // start.
    void Start(uint32_t mask, uint32_t value, uint32_t period, std::vector<uint64_t> marked)
    {
        sim.AddCard(0, {});
        sim.SetFrameGenerator(0, [marked](uint64_t frame, uint32_t channels, uint16_t* words) {
            // Every word holds the frame number in its low 15 bits. That leaves bit 15 free for
            // the mark and lets a test read from a block where it begins.
            for (uint32_t ch = 0; ch < channels; ++ch)
                words[ch] = uint16_t(frame & 0x7FFF);
            if (std::find(marked.begin(), marked.end(), frame) != marked.end())
                words[channels - 1] |= 0x8000;
        });
        ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
        ASSERT_EQ(Ovik_Card_SetNumberOfChannels(card, 4), 0u);
        ASSERT_EQ(Ovik_Card_SetSamplerate(card, 10000), 0u);
        Ovik_Card_SetTriggerMaskValue(card, mask, value);
        Ovik_Card_SetTriggerPeriod(card, period);
        ASSERT_EQ(Ovik_Card_SendStart(card), 0u);
    }
    // Frame numbers of the blocks' first frames, and their lengths in frames.
    std::vector<std::pair<int, size_t>> Sweeps()
    {
        std::vector<std::pair<int, size_t>> out;
        // The first word belongs to channel 0, which carries no mark, so it is the plain frame
        // number. An empty block has no first word and is listed as -1.
        for (const auto& b : Blocks())
            out.emplace_back(b.empty() ? -1 : int(b[0]), b.size() / 4);
        return out;
    }
};

// A sweep longer than a segment arrives in pieces, one for each segment it touches, and the search
// for the next match goes on behind its end.
TEST_F(PciCardTrigger, ASweepRunsOverSegmentsAndTheSearchResumesAfterIt)
{
    // Frame 400 starts a sweep of 3000 frames; the marks inside it (700, 3100)
    // are not searched; 4900 starts the next one, cut by the segment's end.
    Start(0x8000, 0x8000, 3000, {400, 700, 3100, 4900});
    Fill(5);
    Ovik_Card_CloseDriver(card); // the data path has ended: every delivery is in
    // The sweep covers frames 400 to 3399: 600 in the first segment, 1000 in each of the next two
    // and 400 in the fourth. The search resumes at 3400 and finds 4900, of which 100 frames lie in
    // the last filled segment.
    const std::vector<std::pair<int, size_t>> expected = {
        {400, 600}, {1000, 1000}, {2000, 1000}, {3000, 400}, {4900, 100}};
    EXPECT_EQ(Sweeps(), expected);
}

TEST_F(PciCardTrigger, PeriodZeroDeliversAnEmptyBlockAtEachMatch)
{
    // Frames 1500 and 1600 lie in the same segment and give one block together, so the rest of a
    // segment is not searched after a match. Frame 3999, the last of its segment, gives the
    // second.
    Start(0x8000, 0x8000, 0, {1500, 1600, 3999});
    Fill(4);
    Ovik_Card_CloseDriver(card);
    const std::vector<std::pair<int, size_t>> expected = {{-1, 0}, {-1, 0}};
    EXPECT_EQ(Sweeps(), expected) << "one per segment with a match";
}

TEST_F(PciCardTrigger, AValueAboveBit15NeverMatches)
{
    // The digital word has 16 bits and the mask leaves 0 or 0x8000, so a comparison with 0x18000
    // fails for marked and unmarked frames alike. The value is not cut to 16 bits first.
    Start(0x8000, 0x18000, 100, {0, 1, 1000, 2500});
    Fill(3);
    Ovik_Card_CloseDriver(card);
    EXPECT_TRUE(Blocks().empty());
}

// The channel blocks get what the data callback gets, while sampling runs, and
// a stop in mid-stream ends every thread with nothing lost.
class PciCardChannelBlocks : public PciCard {
protected:
    // Reads all frames reported as available out of the queue and appends them. The read happens
    // without the fixture's lock, which covers just the append.
    static void OnChannelBlock(void* self, int handle, uint32_t available, uint32_t)
    {
        auto* t = static_cast<PciCardChannelBlocks*>(self);
        std::vector<uint16_t> frames(size_t(available) * 4);
        uint32_t read = 0;
        CBlock_ReadFrames(t->card->record, handle, 0, frames.data(), available, &read);
        // Shrinks the buffer to the frames really read, so that unfilled zeros do not get into the
        // comparison.
        frames.resize(size_t(read) * 4);
        std::lock_guard<std::mutex> g(t->lock);
        t->consumed.insert(t->consumed.end(), frames.begin(), frames.end());
    }
    size_t Consumed()
    {
        std::lock_guard<std::mutex> g(lock);
        return consumed.size();
    }
    void SetUpBlocks(int queueFrames)
    {
        // Replaces the callbacks from SetUp with a set that includes the channel block callback.
        // This comes before the load, while no worker thread exists.
        Ovik_Card_Init(card, &OnChannelBlock, &OnData, &OnMessage, this);
        sim.AddCard(0, {});
        ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
        ASSERT_EQ(Ovik_Card_SetNumberOfChannels(card, 4), 0u);
        ASSERT_EQ(Ovik_Card_SetSamplerate(card, 10000), 0u);
        ASSERT_EQ(CBlock_Init(card->record, 4), 0u);
        int handle = -1;
        // Queue and channels have to be set up before the start, so the first segment already
        // finds a place to go.
        ASSERT_EQ(CBlock_AddQueue(card->record, &handle, 1, queueFrames, 100, 2, 2), 0u);
        ASSERT_EQ(CBlock_AddChannel(card->record, handle, 0, 0, 0, 4), 0u);
        ASSERT_EQ(Ovik_Card_SendStart(card), 0u);
    }
    std::vector<uint16_t> consumed;
};

TEST_F(PciCardChannelBlocks, TheConsumerSeesTheFramesWhileSamplingAndAfterAStopInMidStream)
{
    // 20000 frames hold all five segments of 1000 frames, so no overflow can occur even if the
    // consumer lags behind.
    SetUpBlocks(20000);
    Fill();
    // One segment is 1000 frames of four channels, 4000 words. They must arrive while the card is
    // sampling and not first at the stop.
    ASSERT_TRUE(CardWaitFor([&] { return Consumed() == 4000; })) << "the channel blocks were not told";
    EXPECT_TRUE(sim.Sampling(0));
    Fill(4);
    Ovik_Card_CloseDriver(card); // in mid-stream: the card still samples
    EXPECT_EQ(card->liveWorkers, 0) << "a worker thread runs on";
    EXPECT_EQ(Ovik_Card_IsConnected(card), 0);
    std::vector<uint16_t> delivered;
    for (const auto& b : Blocks())
        delivered.insert(delivered.end(), b.begin(), b.end());
    EXPECT_EQ(delivered.size(), 5u * 4000);
    // Compared without the lock, since the closed driver has no worker left that could append.
    EXPECT_EQ(consumed, delivered);
}

// A segment brings 1000 frames to a queue of 500. None of it is queued, not even a part, while the
// data callback still gets the whole block.
TEST_F(PciCardChannelBlocks, AQueueOverflowLosesTheBlockForTheChannelBlocksOnly)
{
    SetUpBlocks(500);
    Fill();
    ASSERT_TRUE(CardWaitFor([&] { return BlockCount() == 1; }));
    // Closing ends the workers first, so the overflow message has been recorded and no late
    // channel block callback can follow the checks.
    Ovik_Card_CloseDriver(card);
    EXPECT_TRUE(HasMessage("RingQueue overflow: Handle 0, Queue size 500 frames", 3));
    EXPECT_EQ(Blocks()[0].size(), 4000u);
    EXPECT_EQ(Consumed(), 0u);
}

// The error code is read from the card after its event and determines both text and level: the
// level is 100 plus the code, so code 7 gives 107. If the code cannot be read, the level is 100
// with a text of its own.
TEST_F(PciCard, HardwareErrorsBecomeTextsWithTheirLevel)
{
    sim.AddCard(0, {});
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    struct {
        uint32_t code;
        bool readFails;
        const char* text;
        int level;
    } const cases[] = {
        {2, false, "Hardware initialization failed.", 102},
        {7, false, "Hardware Error #7 occured.", 107},
        {0, false, "Hardware Error #0 occured.", 100},
        {5, true, "Failed to get Error Code on Hardware Error.", 100},
    };
    for (const auto& c : cases) {
        // Emptied before the error is raised, because the wait below ends with the first message
        // it sees.
        ClearMessages();
        sim.FailRequest(0, 0x22201C, c.readFails);
        sim.RaiseHardwareError(0, c.code);
        EXPECT_TRUE(CardWaitFor([&] { return !Messages().empty(); })) << c.text;
        const auto got = Messages();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, c.text);
        EXPECT_EQ(got[0].level, c.level);
    }
    EXPECT_EQ(card->liveWorkers, 3) << "hardware errors stop no thread";
}

// The data thread closes its own card here. A thread cannot wait for its own end, so the close has
// to return while this worker is still counted, and the count reaches zero after the callback is
// left.
TEST_F(PciCard, CloseFromInsideTheDataCallbackEndsAllThreads)
{
    sim.AddCard(0, {});
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    onData = [this] { Ovik_Card_CloseDriver(card); };
    ASSERT_EQ(Ovik_Card_SendStart(card), 0u);
    ASSERT_GE(sim.FillSegment(0), 0);
    ASSERT_TRUE(CardWaitFor([&] {
        // The worker count is read under the context's own lifeLock, because the leaving threads
        // change it while this test polls.
        std::lock_guard<std::mutex> g(card->lifeLock);
        return card->liveWorkers == 0;
    }));
    EXPECT_EQ(sim.OpenFiles(0), 0);
    EXPECT_FALSE(sim.EventsRegistered(0));
    EXPECT_EQ(Ovik_Card_IsConnected(card), 0);
    Ovik_Card_Disconnect(card);
    EXPECT_EQ(Ovik_Card_IsConnected(card), 0);
    // The context loads again after a close from its own thread.
    onData = nullptr;
    // The hook was cleared before this, or the next delivery would close the card again. The load
    // has to succeed although the last close ran on one of the context's own threads.
    ASSERT_EQ(Ovik_Card_LoadDriver(card), 0u);
    EXPECT_EQ(card->liveWorkers, 3);
}

// Uses a context of its own, since the fixture's one is destroyed again in TearDown. After the
// callback has destroyed it the test must not touch it, so the remaining checks ask the simulator.
TEST_F(PciCard, DestroyFromInsideTheDataCallbackFreesTheContextWhenItsThreadLeaves)
{
    sim.AddCard(0, {});
    OvikCardContext* own = Ovik_Card_Create(nullptr);
    Ovik_Card_Init(own, nullptr, &OnData, &OnMessage, this);
    ASSERT_EQ(Ovik_Card_LoadDriver(own), 0u);
    std::atomic<bool> destroyed{false};
    onData = [&] {
        Ovik_Card_Destroy(own);
        // Set after Destroy has returned, so the test sees that the call does not block on its own
        // thread, and that file and events are released by then.
        destroyed = true;
    };
    ASSERT_EQ(Ovik_Card_SendStart(own), 0u);
    ASSERT_GE(sim.FillSegment(0), 0);
    ASSERT_TRUE(CardWaitFor([&] { return destroyed.load(); }));
    EXPECT_EQ(sim.OpenFiles(0), 0);
    EXPECT_FALSE(sim.EventsRegistered(0));
}

// Two threads are inside the same context: the test's thread closes it and waits for the worker,
// while that worker destroys it from the callback. Freeing it in the callback would pull it away
// from the waiting close, so the freeing passes to whichever leaves last.
TEST_F(PciCard, DestroyFromACallbackWhileAnotherThreadClosesLeavesTheFreeingToTheLastOne)
{
    sim.AddCard(0, {});
    OvikCardContext* own = Ovik_Card_Create(nullptr);
    Ovik_Card_Init(own, nullptr, &OnData, &OnMessage, this);
    ASSERT_EQ(Ovik_Card_LoadDriver(own), 0u);
    std::atomic<bool> inCallback{false}, destroyed{false};
    onData = [&] {
        inCallback = true;
        // The close on the test's thread has begun: it waits for this thread.
        EXPECT_TRUE(CardWaitFor([&] { return own->stop.load() == 1; }));
        // Runs while the close is still in progress. The wait on stop just before forces this
        // overlap and leaves nothing to thread timing.
        Ovik_Card_Destroy(own);
        destroyed = true;
    };
    ASSERT_EQ(Ovik_Card_SendStart(own), 0u);
    ASSERT_GE(sim.FillSegment(0), 0);
    // The close must not begin before the worker is inside the callback, or the worker could end
    // without ever destroying the context.
    ASSERT_TRUE(CardWaitFor([&] { return inCallback.load(); }));
    Ovik_Card_CloseDriver(own); // frees the context on its way out: `own` is gone after this
    // Holds without waiting: the close waits for the worker, and the worker leaves after setting
    // the flag.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(sim.OpenFiles(0), 0);
    EXPECT_FALSE(sim.EventsRegistered(0));
}

// ---- the device class --------------------------------------------------------------------

class PciCardDevice : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        // The card simulator joins the simulated USB bus of the base fixture, so the device list
        // can be asked for either kind.
        ovikcard::SetDriver(&card);
    }
    void TearDown() override
    {
        ovikcard::SetDriver(nullptr);
        UsbSimTest::TearDown();
    }
    // Here card is the simulated driver; in the PciCard fixture the same name is the context.
    CardDriverSim card;
};

// Both base classes have a factory, and each must make the card device for the card's bus type. An
// unknown type yields null, and the USB type must not yield a card device.
TEST_F(PciCardDevice, FactoriesMakeTheCardDeviceForBusTypeTwo)
{
    std::unique_ptr<COvikUsb> a(COvikUsb::CreateInstance(OvikBusPciCard));
    std::unique_ptr<CRiviviDevice> b(CRiviviDevice::CreateInstance(OvikBusPciCard));
    auto* ca = dynamic_cast<COvik_CardDevice*>(a.get());
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(dynamic_cast<COvik_CardDevice*>(b.get()), nullptr);
    EXPECT_EQ(ca->GetDeviceEnum(), 5);
    std::string ident;
    EXPECT_EQ(ca->GetIdent(ident), 0u);
    EXPECT_EQ(ident, "Ovik_Card");
    EXPECT_EQ(COvikUsb::CreateInstance(OvikBusTypeEnum(3)), nullptr);
    std::unique_ptr<CRiviviDevice> usb(CRiviviDevice::CreateInstance(OvikBusUsb));
    // The cast also gives null for a null pointer, so this holds whether or not the USB factory
    // makes an object.
    EXPECT_EQ(dynamic_cast<COvik_CardDevice*>(usb.get()), nullptr);
}

// No card exists here, so every setting fails at the write. The values are still stored and can be
// read back, and the fixed answers need no driver at all.
TEST_F(PciCardDevice, CheckedMembersRaiseAndTheFixedAnswersHold)
{
    COvik_CardDevice d;
    try {
        // Throws without EnableExceptions having been called, so the device class starts with
        // exceptions on.
        d.SetSamplerate(25000, 0, 0);
        ADD_FAILURE() << "no exception without a driver";
    } catch (const CUsbException& e) {
        EXPECT_EQ(e.GetStatus(), 1);
    }
    EXPECT_EQ(d.GetStatusOfLastCommand(), 1u);
    EXPECT_EQ(d.GetSamplerate(0), 25000u);
    // The answer is 50000 for every count, even for 1000 channels, which the card does not offer.
    for (unsigned channels : {2u, 64u, 128u, 1000u}) {
        unsigned hz = 0;
        EXPECT_EQ(d.GetMaxSamplingFrequency(hz, channels), 0u);
        EXPECT_EQ(hz, 50000u);
    }
    EXPECT_EQ(d.GetAnalogGain(), 1000u);
    EXPECT_EQ(d.GetGain(), 0u);
    EXPECT_EQ(d.GetEnumerationSpeed(), 1u);
    EXPECT_FALSE(d.IsConnected());
    d.EnableExceptions(false);
    // With exceptions off the same kind of failure shows in the status alone. Index 2 is stored
    // nevertheless, hence 819 mV below.
    d.SetVoltageRangeByIndex(2, 0);
    EXPECT_EQ(d.GetStatusOfLastCommand(), 1u);
    EXPECT_EQ(d.GetVoltageRangeInMilliVolt(0), 819);
    EXPECT_EQ(d.GetVoltageRangeInMicroVolt(0), 819200);

    CHWInfo* info = d.HWInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetVoltageRangesInMicroVolt(), (std::vector<int>{4096000, 2048000, 819200, 409600}));
    EXPECT_EQ(info->GetSampleRates().size(), 10u);
    EXPECT_FALSE(info->IsUsbHardware());
    unsigned n = 0;
    info->GetNumberOfAnalogChannels(n);
    EXPECT_EQ(n, 64u);
    info->GetNumberOfDigitalChannels(n);
    EXPECT_EQ(n, 1u);
}

// Follows one device object through connecting by list entry, reading versions, changing channels,
// closing, connecting again and loading another card by name.
TEST_F(PciCardDevice, ConnectsByTheEntrysSerialNumberOnly)
{
    CardDriverSim::CardSpec first;
    first.serial = 11;
    card.AddCard(0, first);
    CardDriverSim::CardSpec second;
    second.serial = 22;
    second.driverMajor = 2;
    second.driverMinor = 10;
    second.segmentDepth = 313;
    card.AddCard(4, second);

    COvik_CardDevice d;
    COvikUsbListEntry missing;
    missing.SerialNumber = "33";
    // Stricter than the flat function: an unknown serial number is an error here and does not fall
    // back to the remembered device name.
    EXPECT_EQ(d.Connect(missing), 0xA0100002u);
    EXPECT_EQ(card.OpenFiles(0) + card.OpenFiles(4), 0) << "no card is loaded for a serial number no card has";
    EXPECT_FALSE(d.IsConnected());

    COvikUsbList list(3);
    ASSERT_EQ(list.GetNumberOfDevices(), 2u);
    // Entries are numbered in the order found, so index 1 is the card with device number 4.
    const COvikUsbListEntry& e = list.GetUsbListEntry(1);
    EXPECT_EQ(e.Manufacturer, "OVIK");
    EXPECT_EQ(e.Product, "Ovik_Card");
    EXPECT_EQ(e.DeviceName, "Ovik_Card");
    EXPECT_EQ(e.SerialNumber, "22");
    EXPECT_EQ(e.HardwareRevision, "E");
    EXPECT_EQ(e.GetIdentifierText(), "\\\\.\\Ovik_CardDevice4");
    EXPECT_EQ(e.Id.BusType, OvikBusPciCard);
    EXPECT_EQ(e.Id.DeviceRelease, 0);
    // Of the three arguments, 3 and 6 have the bit with value 2 set and list the cards; 5 does not
    // and lists none.
    EXPECT_EQ(COvikUsbList(6).GetNumberOfDevices(), 2u);
    EXPECT_EQ(COvikUsbList(5).GetNumberOfDevices(), 0u);

    ASSERT_EQ(d.Connect(e), 0u);
    EXPECT_TRUE(d.IsConnected());
    EXPECT_EQ(card.OpenFiles(4), 1);
    EXPECT_EQ(d.GetSerialNumber(), "22");
    // The major version is in the upper 16 bits and the minor in the lower: 2.10 is 0x0002000A.
    EXPECT_EQ(d.GetVersion().GetVersionInt(0), 0x2000Au);
    std::string version, text;
    EXPECT_EQ(d.GetVersionInfo(version, text), 1u);
    EXPECT_EQ(version, "2.10");
    EXPECT_EQ(text, "1, E");
    EXPECT_EQ(d.GetDriverVersionString(text), 0u);
    // The digit in brackets is the version suffix, 7 for the segment depth 313 of this card.
    EXPECT_EQ(text, "2.10 (/7)");

    // SetNumberOfAnalogChannels takes its first argument as SetNumberOfChannels does.
    EXPECT_EQ(d.SetNumberOfAnalogChannels(32, 1, 2, 3, 0), 0u);
    EXPECT_EQ(card.ParameterWrites(4).back().channelCode, 5u);
    EXPECT_EQ(d.SetNumberOfChannels(8, 0), 0u);
    EXPECT_EQ(card.ParameterWrites(4).back().channelCode, 3u);
    EXPECT_EQ(d.SetNumberOfChannels(32, 0), 0u);
    EXPECT_EQ(card.ParameterWrites(4).back().channelCode, 5u);
    EXPECT_EQ(d.GetChannelsInBlock(0), 32u);

    d.Disconnect();
    EXPECT_FALSE(d.IsConnected());
    EXPECT_EQ(card.OpenFiles(4), 0);
    // A second disconnect finds nothing to close and must leave the state as it is.
    d.Disconnect();
    EXPECT_FALSE(d.IsConnected());

    // An entry without a serial number falls back to the current device name,
    // which the close kept.
    EXPECT_EQ(d.Connect(COvikUsbListEntry()), 0u);
    EXPECT_EQ(card.OpenFiles(4), 1);
    EXPECT_EQ(card.OpenFiles(0), 0);
    std::vector<OvikCardListEntry> found(3);
    // The vector offers room for three entries and comes back cut to the two cards found.
    COvik_CardDevice::ScanDevices(found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].DeviceNumber, 4);

    // Driver 1.5 with the usual segment depth.
    ASSERT_EQ(d.LoadDriver("\\\\.\\Ovik_CardDevice0"), 0u);
    EXPECT_EQ(card.OpenFiles(4), 0);
    EXPECT_EQ(d.GetDriverVersionString(text), 0u);
    EXPECT_EQ(text, "1.5 (/6)");
    EXPECT_EQ(d.GetVersionInfo(version, text), 1u);
    // The two version texts differ in the minor number: here it is padded to two digits, 1.05, and
    // in the driver version string it is plain, 1.5.
    EXPECT_EQ(version, "1.05");
    unsigned long segments = 0;
    EXPECT_NE(d.GetMaxNumberOfSegments(&segments), 0u);
    EXPECT_EQ(segments, 64ul);
    tag_MemInit layout{};
    EXPECT_EQ(d.GetMemInit(&layout), 0u);
    EXPECT_EQ(layout.SegmentDepth, 100u);
    SOvik_CardInfo info{};
    EXPECT_TRUE(d.GetCardInfo(&info));
    EXPECT_EQ(info.SerialNumber, 11u);
}

// The device class counterpart of the channel block tests: the words read through the queue must
// equal those of the data callback, in the same order.
TEST_F(PciCardDevice, TheCardStreamsIntoTheDevicesChannelBlocks)
{
    card.AddCard(0, {});
    COvik_CardDevice d;
    // Target of both callbacks. It has a mutex of its own because they run off the test's thread.
    // The lambdas capture nothing, as function pointers require, and get at it through the user
    // pointer.
    struct Sink {
        std::mutex m;
        std::vector<uint16_t> data, frames;
        COvik_CardDevice* device = nullptr;
    } sink;
    sink.device = &d;
    d.Init(
        [](void* u, int block, unsigned int frames) {
            auto* s = static_cast<Sink*>(u);
            std::vector<uint16_t> got(frames * 2);
            unsigned read = 0;
            s->device->ChannelBlock_ReadFramesUI16(block, got.data(), frames, read);
            // Two words per frame. The lock is taken after the read, so the other callback is not
            // held up meanwhile.
            std::lock_guard<std::mutex> g(s->m);
            s->frames.insert(s->frames.end(), got.begin(), got.begin() + read * 2);
        },
        [](void* u, unsigned char* data, unsigned int length) {
            auto* s = static_cast<Sink*>(u);
            std::lock_guard<std::mutex> g(s->m);
            s->data.insert(s->data.end(), reinterpret_cast<uint16_t*>(data),
                           reinterpret_cast<uint16_t*>(data + length));
        },
        nullptr, &sink);
    ASSERT_EQ(d.LoadDriver("\\\\.\\Ovik_CardDevice0"), 0u);
    ASSERT_EQ(d.SetNumberOfChannels(2, 0), 0u);
    d.SetSamplerate(1000, 0, 0);
    d.ChannelBlock_Init(2);
    int block = -1;
    ASSERT_EQ(d.ChannelBlock_AddQueue(block, 1000, 50, SampleSize16), 0u);
    ASSERT_EQ(d.ChannelBlock_AddChannel(block, 0, 2), 0u);
    // The queue is created first, then its channels, then its size is updated. All this precedes
    // the start, so no segment meets a half-built block.
    ASSERT_EQ(d.ChannelBlock_UpdateQueueSize(block), 0u);
    ASSERT_TRUE(d.StartSampling());
    for (int i = 0; i < 3; ++i) {
        const int index = card.FillSegment(0);
        ASSERT_GE(index, 0);
        // Fills one segment at a time and waits until it is taken, so that two signals of the data
        // event do not merge into one.
        ASSERT_TRUE(CardWaitFor([&] { return d.CardContext()->segmentIndex == uint32_t(index + 1); }));
    }
    ASSERT_TRUE(CardWaitFor([&] {
        std::lock_guard<std::mutex> g(sink.m);
        // 1000 frames per second at 10 events per second are 100 frames a segment; three segments
        // of two channels make 600 words.
        return sink.frames.size() == 600u;
    }));
    EXPECT_TRUE(d.StopSampling());
    d.CloseDriver();
    // Read without the lock because closing the driver has ended the threads that write here.
    EXPECT_EQ(sink.frames, sink.data);
}

// A caller of the loaded library on a machine without the card's driver: the
// card functions answer as the card's contract says, the texts reach the
// caller's message callback, and the factory's card device loads nothing.
TEST(PciCardLibrary, CallersOfTheLoadedLibraryReachTheCardFunctions)
{
    // RTLD_LOCAL keeps the library's symbols out of the global scope, and everything below is
    // fetched by name from this handle. No simulated driver is installed for it.
    void* lib = dlopen(OVIKUSB_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Create = OvikCardContext* (*)(void*);
    using Destroy = void (*)(OvikCardContext*);
    using Init = uint32_t (*)(OvikCardContext*, CBlockThresholdHandler, CBlockDataHandler, CBlockMessageHandler, void*);
    using Load = uint32_t (*)(OvikCardContext*);
    using Scan = int (*)(OvikCardListEntry*);
    using SetRate = uint32_t (*)(OvikCardContext*, uint32_t);
    using RateByIndex = uint32_t (*)(OvikCardContext*, uint32_t, int*);
    using Connected = int (*)(OvikCardContext*);
    using Factory = COvikUsb* (*)(OvikBusTypeEnum);
    auto create = reinterpret_cast<Create>(dlsym(lib, "Ovik_Card_Create"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(lib, "Ovik_Card_Destroy"));
    auto init = reinterpret_cast<Init>(dlsym(lib, "Ovik_Card_Init"));
    auto load = reinterpret_cast<Load>(dlsym(lib, "Ovik_Card_LoadDriver"));
    auto scan = reinterpret_cast<Scan>(dlsym(lib, "Ovik_Card_ScanDevices"));
    auto setRate = reinterpret_cast<SetRate>(dlsym(lib, "Ovik_Card_SetSamplerate"));
    auto rateByIndex = reinterpret_cast<RateByIndex>(dlsym(lib, "Ovik_Card_GetSampleRateByIndex"));
    auto connected = reinterpret_cast<Connected>(dlsym(lib, "Ovik_Card_IsConnected"));
    // A C++ static member is exported under its mangled name, which encodes the class, the
    // function and its enum parameter. Renaming any of them makes this lookup fail, while the
    // Ovik_Card functions have plain names.
    auto factory = reinterpret_cast<Factory>(dlsym(lib, "_ZN8COvikUsb14CreateInstanceE15OvikBusTypeEnum"));
    ASSERT_TRUE(create && destroy && init && load && scan && setRate && rateByIndex && connected && factory);

    // Declared before the context is created because its address is the user pointer. No lock is
    // needed: the load fails, so no worker thread is started.
    std::vector<std::pair<std::string, int>> texts;
    OvikCardContext* card = create(nullptr);
    ASSERT_NE(card, nullptr);
    init(card, nullptr, nullptr,
         [](void* user, const char* text, int level) {
             static_cast<std::vector<std::pair<std::string, int>>*>(user)->emplace_back(text, level);
         },
         &texts);
    OvikCardListEntry entries[10];
    EXPECT_EQ(scan(entries), 0);
    // The same result as for a device that does not open, here because there is no driver on the
    // machine.
    EXPECT_EQ(load(card), 7u);
    EXPECT_EQ(connected(card), 0);
    EXPECT_EQ(setRate(card, 1000), 1u);
    int rate = 0;
    rateByIndex(card, 3, &rate);
    EXPECT_EQ(rate, 25000);
    // Comparing the whole list also shows that the scan and the table query raise no message.
    const std::vector<std::pair<std::string, int>> expected = {{"Could not load driver.", 2},
                                                               {"Failed to set sampling rate.", 3}};
    EXPECT_EQ(texts, expected);
    destroy(card);

    COvikUsb* device = factory(OvikBusPciCard);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceEnum(), 5);
    COvikUsbListEntry entry;
    entry.SerialNumber = "1000";
    // The failed connect gives the same status as an unknown serial number, so a caller cannot
    // tell a missing driver from a missing card by it.
    EXPECT_EQ(device->Connect(entry), 0xA0100002u);
    EXPECT_FALSE(device->IsConnected());
    // The object has to go before dlclose, because its destructor's code is in the library.
    delete device;
    dlclose(lib);
}

} // namespace
