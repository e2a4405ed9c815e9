// The self-test result store: probe positions mapped to slots, the copy that fills each set
// only once, the heap entry given back at reset and dispose, the allocation failure, the
// service switch file, the cable prompt per model and unit, the pre-check of the connection
// tests, and printing a protocol file through the print links.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "amplifier/control/AmplAlert.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/service/KorvTest.h"
#include "base/Buffer.h"
#include "base/DateCheck.h"
#include "base/ServiceHooks.h"
#include "base/StringList.h"

namespace korvteststore {

namespace fs = std::filesystem;

// While this is true, Allocate answers like a system without memory. SetUp clears it, so a test
// that sets it need not switch it back.
bool gFailHeap = false;
// The block comes from calloc because SetUp installs std::free as the matching release.
void* Allocate(size_t bytes) { return gFailHeap ? nullptr : std::calloc(1, bytes); }

// The hook and prompt lambdas capture nothing, so they can leave their texts only in globals.
std::vector<std::string> gErrors;
std::vector<std::string> gPrompts;
// Number of the button the choice prompt reports as pressed, counted from 1: in the cable prompt 1
// is Cancel and 3 is Done.
int gAnswer = 3;

// Pointers to the three parts of one result set, filled in by GetSet or SelectDefault. They own
// nothing, and those of a heap set must not be used after Reset or Dispose, which free it.
struct Parts {
    MuxTransferBlock* mux = nullptr;
    Korv4TestRecord* record = nullptr;
    HFResult* hf = nullptr;
};

class KorvTestStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        Buffer::InitModule();
        // Emptied before the allocator changes, so that no block obtained from one allocator is
        // released by another. TearDown keeps the same order.
        Buffer::ReleaseAll();
        gFailHeap = false;
        Buffer::SetSystemAllocator({Allocate, std::free});
        Buffer::SetHeapSizes(4096, 512, 256);
        Buffer::ResetHeap();
        AmplTypes::SetDefaults();
        KorvStorage::Reset();
        KorvTest::InitModule();
        KorvTest::Reset();
        gErrors.clear();
        gPrompts.clear();
        gAnswer = 3;
        // Starts from the installed table and replaces one entry, which leaves the other hooks as
        // they are.
        ServiceHooks::Table hooks = ServiceHooks::Get();
        hooks.writeError = [](const char* text) { gErrors.emplace_back(text); };
        ServiceHooks::Install(hooks);
        AmplAlert::prompts().beep = [] {};
        // Puts the whole prompt into one string, for example "Connect: Dac-0 to Adc-0
        // [Cancel||Done] 3": the text, an empty second button and the default button 3.
        AmplAlert::prompts().choice = [](const char* text, const char* b1, const char* b2, const char* b3, int def) {
            gPrompts.push_back(std::string(text) + " [" + b1 + "|" + b2 + "|" + b3 + "] " + std::to_string(def));
            return gAnswer;
        };
        AmplAlert::prompts().ok = [](const char* text) { gPrompts.push_back(std::string("ok: ") + text); };
    }
    void TearDown() override
    {
        // The store gives back its heap entry first, while the allocator it was obtained from is
        // still installed.
        KorvTest::Reset();
        KorvTest::printLinks() = KorvTest::PrintLinks{};
        AmplAlert::prompts() = AmplAlert::Prompts{};
        ServiceHooks::InstallDefault();
        DateCheck::SetChecksumCheck(false);
        Buffer::ReleaseAll();
        Buffer::SetSystemAllocator({nullptr, nullptr});
        AmplTypes::SetDefaults();
        KorvStorage::Reset();
    }
    // For sets that must be obtainable. A test that expects a refusal calls GetSet itself, since
    // this helper reports false as a failure.
    static Parts Get(int a, int p)
    {
        Parts parts;
        EXPECT_TRUE(KorvTest::GetSet(a, p, parts.mux, parts.record, parts.hf));
        return parts;
    }
    // Puts the amplifiers into the first unit; a probe count of 0 stands for a system without a
    // selector.
    static void System(int amplifiers, int probes)
    {
        AmplDescription& d = AmplTypes::Description();
        d.AmplifierCount = amplifiers;
        d.Unit1Count = amplifiers;
        d.ProbeCount = probes;
    }
    // The number beside a name is the index of its last character, not its length: 10 for the 11
    // letters of KorvResults, as 5 goes with "Filler".
    static bool HeapExists() { return Buffer::FindEntry("KorvResults", 10) != nullptr; }
};

// Positions 1 to ProbeCount map to slot position - 1. With 4 probes, 4 gives slot 3, while 5, 17,
// 0 and -1 fall back to slot 0.
TEST_F(KorvTestStore, ProbePositionsOutsideTheSelectorShareSlotZero)
{
    System(2, 4);
    struct Case {
        int probe, slot;
    } const cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 3}, {5, 0}, {-1, 0}, {17, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(KorvTest::ProbeSlot(c.probe), c.slot) << c.probe;
    const Parts first = Get(1, 1);
    EXPECT_EQ(Get(1, 0).record, first.record);
    EXPECT_EQ(Get(1, 5).record, first.record);
    EXPECT_NE(Get(1, 2).record, first.record);
    EXPECT_NE(Get(0, 2).record, Get(1, 2).record);
    System(2, 0);
    EXPECT_EQ(KorvTest::ProbeSlot(1), 0) << "without a selector every position is slot 0";
}

TEST_F(KorvTestStore, AFilledSetKeepsItsResults)
{
    System(3, 0);
    Parts def;
    KorvTest::SelectDefault(0.02, 0.025, def.mux, def.record, def.hf);
    // The range file's limits in the current set, then the copy for everybody.
    def.record->ProbeTests.HF = {0, 0.9, 1.1};
    KorvTest::StoreForAll(*def.mux, *def.record, *def.hf);
    const Parts second = Get(2, 0);
    EXPECT_EQ(second.record->ProbeTests.HF.lower, 0.9);
    EXPECT_TRUE(KorvTest::IsFilled(2, 0));
    // A run on amplifier 2 writes its values; a later copy of other limits must not undo it.
    second.record->ProbeTests.HF.value = 1.02;
    second.record->Header.Tested = 1;
    // These limits differ from the first ones, so a second copy would show at once: lower would
    // turn from 0.9 to 0.5 and the measured 1.02 would go back to 0.
    def.record->ProbeTests.HF = {0, 0.5, 0.6};
    KorvTest::StoreForAll(*def.mux, *def.record, *def.hf);
    EXPECT_EQ(second.record->ProbeTests.HF.value, 1.02);
    EXPECT_EQ(second.record->ProbeTests.HF.lower, 0.9);
    EXPECT_EQ(second.record->Header.Tested, 1);
    // StoreSet of a set with its own parts only marks it.
    const Parts first = Get(1, 0);
    KorvTest::StoreSet(1, 0, *first.mux, *first.record, *first.hf);
    EXPECT_TRUE(KorvTest::IsFilled(1, 0));
}

TEST_F(KorvTestStore, ResetAndDisposeGiveTheSetsBackAndNewSetsTakeThePresets)
{
    System(4, 2);
    // Both ways of ending must behave alike. The second pass also shows that the store can be used
    // again after Reset.
    for (void (*end)() : {&KorvTest::Reset, &KorvTest::Dispose}) {
        Parts def;
        KorvTest::SelectDefault(0.03, 0.04, def.mux, def.record, def.hf);
        const Parts set = Get(3, 2);
        ASSERT_TRUE(HeapExists());
        // The 7s mark the old set. The heap may hand out the same memory again, so a set that was
        // not cleared would still show them below.
        set.record->ProbeTests.HF.value = 7;
        set.mux->Rows[2].Gain.value = 7;
        KorvTest::StoreSet(3, 2, *set.mux, *set.record, *set.hf);
        end();
        EXPECT_FALSE(HeapExists()) << "the sets are freed when the table forgets them";
        EXPECT_FALSE(KorvTest::IsFilled(3, 2));
        // Hands over the two deviations again before a new set is made. They arrive in Range[1]
        // and Range[2] of that set, while Range[0] stays 0.
        KorvTest::SelectDefault(0.03, 0.04, def.mux, def.record, def.hf);
        const Parts fresh = Get(3, 2);
        EXPECT_NE(fresh.record, def.record);
        EXPECT_EQ(fresh.record->ProbeTests.HF.value, 0);
        EXPECT_EQ(fresh.record->ProbeTests.HF.lower, 0) << "a new set is all zero";
        EXPECT_EQ(fresh.mux->Rows[2].Gain.value, 0);
        EXPECT_EQ(fresh.hf->Range[0].maxDeviation, 0);
        EXPECT_EQ(fresh.hf->Range[1].maxDeviation, 0.03);
        EXPECT_EQ(fresh.hf->Range[2].maxDeviation, 0.04);
        // Amplifier 0 without a selector position works on the default set itself.
        EXPECT_EQ(Get(0, 0).record, def.record);
    }
}

TEST_F(KorvTestStore, AnExhaustedHeapGivesTheDefaultSet)
{
    System(2, 0);
    // A small pool that a filler has nearly used up, and the system gives no more.
    Buffer::ReleaseAll();
    Buffer::SetHeapSizes(64, 16, 64);
    Buffer::ResetHeap();
    Buffer::BufferEntry* filler = Buffer::NewEntry("Filler", 5, Buffer::BufferKind::Heap);
    ASSERT_NE(nullptr, filler);
    void* block = nullptr;
    ASSERT_TRUE(Buffer::Allocate(filler, 56 * 1024, block));
    // Set only after the filler has its block, because the filler's own request may need memory
    // from the system.
    gFailHeap = true;
    Parts def;
    KorvTest::SelectDefault(0.02, 0.025, def.mux, def.record, def.hf);
    Parts got;
    // The result is false, yet the three pointers are usable: they lead to the default set, so a
    // caller that goes on writes there.
    EXPECT_FALSE(KorvTest::GetSet(1, 0, got.mux, got.record, got.hf));
    EXPECT_EQ(got.record, def.record);
    EXPECT_EQ(got.mux, def.mux);
    EXPECT_EQ(got.hf, def.hf);
    // An assertion that ends the test, since back() on an empty vector is undefined.
    ASSERT_FALSE(gErrors.empty());
    EXPECT_EQ(gErrors.back(), "allocation error in KorvTest. ");
    // Nothing to copy into: the store stays as it was.
    KorvTest::StoreSet(1, 0, *def.mux, *def.record, *def.hf);
    EXPECT_FALSE(KorvTest::IsFilled(1, 0));
}

TEST_F(KorvTestStore, TheSwitchFileTurnsTheMeasurementsOff)
{
    // The switch file is found by a relative name, so the test moves into a directory of its own;
    // the process id keeps parallel runs apart.
    const fs::path dir = fs::temp_directory_path() / ("korvtest-off-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    EXPECT_TRUE(KorvTest::Enabled());
    // An empty file is enough. Enabled follows the file as it comes and goes, so its answer is not
    // kept from the first call.
    std::ofstream("KorvTest.Off").close();
    EXPECT_FALSE(KorvTest::Enabled());
    // While the firmware files are checked the switch is not looked at.
    DateCheck::SetChecksumCheck(true);
    EXPECT_TRUE(KorvTest::Enabled());
    DateCheck::SetChecksumCheck(false);
    fs::remove("KorvTest.Off");
    EXPECT_TRUE(KorvTest::Enabled());
    // Back to the old directory before the temporary one is deleted; otherwise the process would
    // stand in a directory that no longer exists.
    fs::current_path(before);
    fs::remove_all(dir);
}

TEST_F(KorvTestStore, TheCablePromptNamesTheChannelsOfTheUnit)
{
    // The current amplifier counts from 0. With two amplifiers in each unit, 1 is still in the
    // first unit and 2 already in the second, which changes the channels from Dac-0 and Adc-0 to
    // Dac-4 and Adc-8.
    struct Case {
        const char* name;
        uint8_t model;
        int current, answer;
        bool result;
        std::vector<std::string> prompts;
    } const cases[] = {
        {"KORV 4: no question", AmplDefs::kKorv4, 3, 1, true, {}},
        {"KORV 5 USB: no question", AmplDefs::kKorv5Usb, 3, 1, true, {}},
        {"KORV 5, first unit", AmplDefs::kKorv5, 1, 3, true, {"Connect: Dac-0 to Adc-0 [Cancel||Done] 3"}},
        {"KORV 5, second unit", AmplDefs::kKorv5, 3, 3, true, {"Connect: Dac-4 to Adc-8 [Cancel||Done] 3"}},
        {"KORV 5 Plus, cancelled", AmplDefs::kKorv5Plus, 2, 1, false,
         {"Connect: Dac-4 to Adc-8 [Cancel||Done] 3"}},
    };
    for (const Case& c : cases) {
        AmplDescription& d = AmplTypes::Description();
        d.Type = c.model;
        d.Unit1Count = 2;
        d.Unit2Count = 2;
        d.AmplifierCount = 4;
        KorvStorage::WorkingState().AmplifierNumber = uint8_t(c.current);
        gPrompts.clear();
        gAnswer = c.answer;
        // The models without a question return true although the prepared answer is 1, Cancel: the
        // prompt has no say there.
        EXPECT_EQ(KorvTest::AskCable(), c.result) << c.name;
        EXPECT_EQ(gPrompts, c.prompts) << c.name;
    }
}

// With the first unit selected, only Unit1Count changes between the two calls: 4 passes and 2 does
// not.
TEST_F(KorvTestStore, APrecheckPassesFourAmplifierUnitsOnly)
{
    AmplDescription& d = AmplTypes::Description();
    d.Unit1Count = 4;
    d.SecondUnitSelected = 0;
    EXPECT_TRUE(KorvTest::ConnectionPrecheck());
    // Without the amplifier test dialog the loop test cannot run.
    d.Unit1Count = 2;
    EXPECT_FALSE(KorvTest::ConnectionPrecheck());
}

// SetUp does not clear these records of the print links, so another test that uses them has to
// start by clearing them.
std::vector<std::string> gPrinted;
int gJobs = 0, gEnds = 0;
bool gAccept = true;

TEST_F(KorvTestStore, PrintingAProtocolAlwaysFreesItsBuffer)
{
    const fs::path dir = fs::temp_directory_path() / ("korvtest-print-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "Selftest.txt").string();
    std::ofstream(file, std::ios::binary) << "\r\nKORV5 Serial # 12345 - R\r\nTest Protocol - Version 9.8\r\n";
    const std::string missing = (dir / "none.txt").string();
    // Passes a writable, terminated copy of the path together with the index of its terminator,
    // and checks after each outcome, failed or not, that the protocol buffer is gone.
    auto print = [](const std::string& name) {
        std::vector<char> path(name.begin(), name.end());
        path.push_back('\0');
        const bool ok = KorvTest::PrintProtocol(path.data(), int32_t(name.size()));
        EXPECT_EQ(Buffer::FindEntry("Protocol.tmp", 11), nullptr) << "the buffer is freed";
        return ok;
    };
    EXPECT_FALSE(print(file)) << "no printer";
    KorvTest::PrintLinks& links = KorvTest::printLinks();
    links.newJob = [] {
        ++gJobs;
        return gAccept;
    };
    links.printBuffer = [](Buffer::BufferEntry* list) {
        // List entries count from 1. At most 255 characters go into the zeroed 256, which leaves
        // room for the terminator.
        for (int32_t i = 1; i <= StringList::Count(list); ++i) {
            char text[256] = {};
            StringList::Get(list, i, text, 255);
            gPrinted.emplace_back(text);
        }
    };
    links.endJob = [] { ++gEnds; };
    gAccept = false;
    // A refused job ends the printing there: neither printBuffer nor endJob is called.
    EXPECT_FALSE(print(file)) << "the print dialog cancelled";
    EXPECT_TRUE(gPrinted.empty());
    EXPECT_EQ(gEnds, 0);
    gAccept = true;
    EXPECT_TRUE(print(file));
    // The file begins with a line break, hence the empty first line. The line ends are stripped,
    // and the last one does not add a fourth line.
    EXPECT_EQ(gPrinted, (std::vector<std::string>{"", "KORV5 Serial # 12345 - R", "Test Protocol - Version 9.8"}));
    EXPECT_EQ(gEnds, 1);
    // Two jobs were asked for so far, one refused and one printed. The count stays at 2 because
    // the file is loaded before a job is requested.
    const int jobs = gJobs;
    EXPECT_FALSE(print(missing));
    EXPECT_EQ(gJobs, jobs) << "a file that does not load starts no job";
    fs::remove_all(dir);
}

}  // namespace korvteststore
