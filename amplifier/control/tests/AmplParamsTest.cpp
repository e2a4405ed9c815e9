/*
 * Checks how the amplifier settings block travels between the global settings, the amplifier
 * states and key/value text. Applying pushes the block into the stored state of each configured
 * amplifier, collecting pulls it back, and the text functions read or write whatever handle
 * KeyValueText::Begin was last given. The settings, the storage and the link table are
 * process-wide, so the fixture rebuilds them before a test and puts them back afterwards. Calls
 * that the code under test makes through the links are recorded in two globals, which the tests
 * inspect.
 */
#include "amplifier/control/AmplParams.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoMenu.h"
#include "base/Buffer.h"
#include "base/FileHooks.h"
#include "base/KeyValueText.h"
#include "settings/Settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using legacy::Amplifier::paramsLinks;

// Holds the AmplifierNumber that was current at each toggle, in call order, so a test sees both
// how often and for which amplifier the range was switched.
std::vector<int> gToggled;
int gRefreshes = 0;

// Owns the shared state for one test. Values that tests change outside the saved settings, such as
// the panel's measurement settings, have to be restored by the test itself.
class AmplParamsBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        Buffer::InitModule();
        Buffer::ReleaseAll();
        Buffer::SetHeapSizes(2048, 512, 256);
        Buffer::ResetHeap();
        KorvStorage::InitModule();
        KorvStorage::Reset();
        AmplTypes::SetDefaults();
        AmplTypes::ResetState(KorvStorage::WorkingState());
        // Saved before the block is overwritten below. The board and probe counts are saved but
        // not reset, so a test that depends on them sets them first.
        saved = Settings::values().amplParams;
        savedBoards = Settings::values().amplBoards;
        savedProbes = Settings::values().probes;
        savedNever = Settings::values().header.NeverStored;
        Settings::values().amplParams = Settings::AmplParams{};
        // With this flag set ApplySettings does nothing, so it is cleared for the tests that
        // expect an effect.
        Settings::values().header.NeverStored = false;
        gToggled.clear();
        gRefreshes = 0;
        paramsLinks() = legacy::Amplifier::ParamsLinks{};
        // This link flips the flag instead of setting it. ApplySettings must therefore make the
        // right amplifier current first and call it only on a difference; a needless call would
        // turn a correct setting wrong.
        paramsLinks().toggleStimulusRange = [] {
            KorvState& s = KorvStorage::WorkingState();
            gToggled.push_back(s.AmplifierNumber);
            s.ExtStimRangeOn = !s.ExtStimRangeOn;
        };
        paramsLinks().refreshMenu = [] { ++gRefreshes; };
    }
    void TearDown() override
    {
        paramsLinks() = legacy::Amplifier::ParamsLinks{};
        Settings::values().amplParams = saved;
        Settings::values().amplBoards = savedBoards;
        Settings::values().probes = savedProbes;
        Settings::values().header.NeverStored = savedNever;
        KorvStorage::Reset();
        Buffer::ReleaseAll();
        AmplTypes::SetDefaults();
    }
    static Settings::AmplParams& P() { return Settings::values().amplParams; }
    // Amplifiers 0 and 1 with their own stored states; amplifier 0 current.
    static void TwoAmplifiers()
    {
        AmplTypes::Description().AmplifierCount = 2;
        // The callback initialises amplifier 1's state. The writes that follow go to that state,
        // because it is the working one until the switch back to 0.
        KorvStorage::SwitchAmplifier(1, [] { AmplTypes::ResetState(KorvStorage::WorkingState()); });
        // Set by hand so that gToggled can tell the two amplifiers apart.
        KorvStorage::WorkingState().AmplifierNumber = 1;
        KorvStorage::WorkingState().ExtStimRangeOn = 1;
        KorvStorage::WorkingState().CcGainIndex = 3;
        KorvStorage::SwitchAmplifier(0, nullptr);
    }
    Settings::AmplParams saved{};
    int16_t savedBoards = 0;
    int16_t savedProbes = 0;
    bool savedNever = false;
};

TEST_F(AmplParamsBlock, NeverStoredSettingsChangeNothing)
{
    Settings::values().header.NeverStored = true;
    Settings::values().amplBoards = 1;
    // Both values differ from the reset state, where the timeout is 8 and the range is off, so an
    // apply that ignored the flag would show up.
    P().Ampl_TimeoutCSlow = 99;
    P().Ampl_VrefX2On[0] = 1;
    const KorvState before = KorvStorage::WorkingState();
    legacy::Amplifier::ApplySettings();
    // Comparing the whole record also catches a change in a field that this test does not set.
    EXPECT_EQ(0, std::memcmp(&before, &KorvStorage::WorkingState(), sizeof before));
    EXPECT_EQ(0, gRefreshes);
    EXPECT_TRUE(gToggled.empty());
}

TEST_F(AmplParamsBlock, ApplySwitchesOnlyTheAmplifierThatDiffersAndReselectsTheCurrentOne)
{
    TwoAmplifiers();
    Settings::values().amplBoards = 2;
    P().Ampl_VrefX2On[0] = 0;   // as amplifier 0 stands
    P().Ampl_VrefX2On[1] = 0;   // amplifier 1 has the extended range on
    P().Ampl_CCGain[0] = 9;     // outside 0..3: left alone
    P().Ampl_CCGain[1] = 2;
    P().Ampl_TimeoutCSlow = 12;
    P().Ampl_CSlowCycles = 70000;   // kept as 16 bits
    legacy::Amplifier::ApplySettings();
    // Amplifier 0 already matches its setting and gets no toggle; amplifier 1 has 1 stored and 0
    // wanted, so it gets exactly one.
    EXPECT_EQ(std::vector<int>{1}, gToggled);
    EXPECT_EQ(0, KorvStorage::WorkingState().AmplifierNumber);
    // The rejected 9 leaves the gain index at 1, the value ResetState gives.
    EXPECT_EQ(1, KorvStorage::WorkingState().CcGainIndex);
    ASSERT_NE(nullptr, KorvStorage::GetAmplifier(1));
    EXPECT_EQ(0, KorvStorage::GetAmplifier(1)->ExtStimRangeOn);
    EXPECT_EQ(2, KorvStorage::GetAmplifier(1)->CcGainIndex);
    EXPECT_EQ(12, KorvStorage::WorkingState().CSlowTimeout);
    // 70000 - 65536 = 4464 is what remains in 16 bits.
    EXPECT_EQ(int16_t(70000), KorvStorage::WorkingState().CSlowCycles);
    EXPECT_EQ(1, gRefreshes);
}

TEST_F(AmplParamsBlock, CollectFillsTheConfiguredAmplifiersOnly)
{
    TwoAmplifiers();
    // Nonzero contents beforehand show that collecting clears the entries that have no amplifier,
    // not just that it skips them.
    std::memset(P().Ampl_VrefX2On, 1, 8);
    std::memset(P().Ampl_CCGain, 1, 8);
    for (int16_t boards : {int16_t(2), int16_t(12)}) {   // 12: more than the block holds
        SCOPED_TRACE(boards);
        // A count of 12 has to give the same block as 2, with nothing written into the reserved
        // bytes.
        Settings::values().amplBoards = boards;
        legacy::Amplifier::CollectSettings();
        EXPECT_EQ(0, P().Ampl_VrefX2On[0]);
        EXPECT_EQ(1, P().Ampl_CCGain[0]);
        EXPECT_EQ(1, P().Ampl_VrefX2On[1]);
        EXPECT_EQ(3, P().Ampl_CCGain[1]);
        for (int i = 2; i < 8; ++i) {
            EXPECT_EQ(0, P().Ampl_VrefX2On[i]) << i;
            EXPECT_EQ(0, P().Ampl_CCGain[i]) << i;
        }
        for (uint8_t b : P().Reserved176)
            EXPECT_EQ(0, b);
    }
}

TEST_F(AmplParamsBlock, CollectTakesSerialsAndSelectorVersion)
{
    AmplDescription& d = AmplTypes::Description();
    // All sixteen bytes are used, so the copy must stop by length. The stored text keeps fifteen
    // characters and gives the last place to the terminator, which drops the F.
    std::memcpy(d.CurrentSerial, "0123456789ABCDEF", 16);   // no terminator
    std::memcpy(d.Unit2Number, "U2", 3);
    d.SelectorRevision = 'C';
    // With one probe the version is stored as 0 although the description names a selector
    // revision; with four probes the revision is taken.
    Settings::values().probes = 1;
    legacy::Amplifier::CollectSettings();
    EXPECT_STREQ("0123456789ABCDE", P().Ampl_SerialNumber1);
    EXPECT_STREQ("U2", P().Ampl_SerialNumber2);
    EXPECT_EQ(0, P().Ampl_SelectorVersion);
    Settings::values().probes = 4;
    std::memset(d.CurrentSerial, 0, 16);
    std::memset(d.Unit2Number, 0, 16);
    legacy::Amplifier::CollectSettings();   // empty texts keep the stored ones
    EXPECT_STREQ("0123456789ABCDE", P().Ampl_SerialNumber1);
    EXPECT_STREQ("U2", P().Ampl_SerialNumber2);
    EXPECT_EQ('C', P().Ampl_SelectorVersion);
}

TEST_F(AmplParamsBlock, TextDefaultsApplyOnlyWithTheFlagClear)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("ampl.txt").toStdString();
    {
        std::ofstream out(path);
        // One positive, one zero and one negative timeout, while Ampl_TimeoutCFast and
        // Ampl_RsCompOvershoot are left out on purpose.
        out << "Ampl_TimeoutCSlow  5.0\nAmpl_TimeoutGLeak  0.0\nAmpl_TimeoutRsComp  -1.0\n"
               "Ampl_RsCompBackoff  0.5\nAmpl_SerialNumber1 \"SER-77\"\nAmpl_CCGain3 2\n";
    }
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        // A fresh block for each round, so nothing read in the first can pass for a result of the
        // second.
        P() = Settings::AmplParams{};
        FileHooks::Handle f = FileHooks::Get().open(path.c_str(), FileHooks::kRead);
        ASSERT_NE(nullptr, f);
        // Begin sets the handle and the direction for the calls that follow: false reads, true
        // writes. TransferParamsText itself is given no handle.
        KeyValueText::Begin(f, false);
        legacy::Amplifier::TransferParamsText(flag);
        FileHooks::Get().close(f);
        EXPECT_EQ(5.0, P().Ampl_TimeoutCSlow);
        // With the flag clear, a timeout of 0 or below becomes 8; with it set, the number stays as
        // read.
        EXPECT_EQ(flag ? 0.0 : 8.0, P().Ampl_TimeoutGLeak);
        EXPECT_EQ(flag ? -1.0 : 8.0, P().Ampl_TimeoutRsComp);
        EXPECT_EQ(flag ? 0.0 : 8.0, P().Ampl_TimeoutCFast);   // missing reads as 0
        EXPECT_EQ(flag ? 0.0 : 0.02, P().Ampl_RsCompOvershoot);
        // A positive number can be replaced too: with the flag clear 0.5 becomes 0.02.
        EXPECT_EQ(flag ? 0.5 : 0.02, P().Ampl_RsCompBackoff);
        EXPECT_STREQ("SER-77", P().Ampl_SerialNumber1);
        EXPECT_EQ(2, P().Ampl_CCGain[3]);
    }
    // Written and read back, the text gives the same block.
    for (double* t : {&P().Ampl_TimeoutCSlow, &P().Ampl_TimeoutCFast, &P().Ampl_TimeoutOffset,
                      &P().Ampl_TimeoutGLeak, &P().Ampl_TimeoutRsComp})
        *t = 3;
    P().Ampl_VrefX2On[6] = 1;
    P().Ampl_ProbeSelTop = -20;
    // Copied before the block is cleared, so the final comparison can only succeed with values
    // that came from the file.
    const Settings::AmplParams written = P();
    const std::string second = dir.filePath("again.txt").toStdString();
    FileHooks::Handle w = FileHooks::Get().open(second.c_str(), FileHooks::kWrite);
    ASSERT_NE(nullptr, w);
    KeyValueText::Begin(w, true);
    EXPECT_TRUE(legacy::Amplifier::ParamsText(false));
    FileHooks::Get().close(w);
    P() = Settings::AmplParams{};
    FileHooks::Handle r = FileHooks::Get().open(second.c_str(), FileHooks::kRead);
    KeyValueText::Begin(r, false);
    EXPECT_TRUE(legacy::Amplifier::ParamsText(false));
    FileHooks::Get().close(r);
    EXPECT_EQ(0, std::memcmp(&written, &P(), sizeof written));
}

// The two-electrode panel's keys follow the block in its text: written with the panel's
// values, and read back into the panel's settings.
TEST_F(AmplParamsBlock, TheTwoElectrodePanelsKeysFollowTheBlock)
{
    // ParamsText reaches the panel's keys through this link.
    legacy::Amplifier::paramsLinks().panelParamsText = VekoPanel::SettingsKeys;
    // A reference to the live settings: what ParamsText reads later is visible through m, while
    // kept is a separate copy for restoring them.
    VekoControl::MeasureSettings& m = VekoControl::Measure();
    const VekoControl::MeasureSettings kept = m;
    m.RcelMin = 250000;
    m.RcompCycles = 7;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("vesk.txt").toStdString();
    FileHooks::Handle w = FileHooks::Get().open(path.c_str(), FileHooks::kWrite);
    ASSERT_NE(nullptr, w);
    KeyValueText::Begin(w, true);
    EXPECT_TRUE(legacy::Amplifier::ParamsText(false));
    FileHooks::Get().close(w);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t block = text.find("Ampl_CCGain");
    const size_t panel = text.find("Ampl_MinRcelValue");
    ASSERT_NE(std::string::npos, panel) << text;
    // A missing block key fails here as well, since npos is the largest size_t and cannot be less
    // than panel.
    EXPECT_LT(block, panel);
    for (const char* key : {"Ampl_MaxRcompValue", "Ampl_EnableVcelInterval", "Ampl_RcelStepCurrent",
                            "Ampl_RcompCycleCount", "Ampl_SoundHz_Pro_mV"})
        EXPECT_NE(std::string::npos, text.find(key)) << key;
    // Zeroed so that the values checked below must come from the file.
    m.RcelMin = 0;
    m.RcompCycles = 0;
    FileHooks::Handle r = FileHooks::Get().open(path.c_str(), FileHooks::kRead);
    KeyValueText::Begin(r, false);
    EXPECT_TRUE(legacy::Amplifier::ParamsText(false));
    FileHooks::Get().close(r);
    EXPECT_EQ(250000, m.RcelMin);
    EXPECT_EQ(7, m.RcompCycles);
    // Values edited in the file outside the dialog's ranges are not taken: a cycle count of -2
    // would divide by zero in the measurement.
    for (const auto& [key, bad] : std::vector<std::pair<std::string, std::string>>{
             {"Ampl_RcelCycleCount", "-2"}, {"Ampl_RcompCycleCount", "101"},
             {"Ampl_RcelStepCurrent", "2E-5"}, {"Ampl_RcompCycleLength", "0.5"}}) {
        SCOPED_TRACE(key);
        const std::string edited = dir.filePath("edited.txt").toStdString();
        {
            std::ofstream out(edited);
            // The file holds this one key only, so the comparisons below also show that missing
            // keys leave the panel's values as they were.
            out << key << "  " << bad << "\n";
        }
        const VekoControl::MeasureSettings good = m;
        FileHooks::Handle e = FileHooks::Get().open(edited.c_str(), FileHooks::kRead);
        ASSERT_NE(nullptr, e);
        KeyValueText::Begin(e, false);
        legacy::Amplifier::ParamsText(false);
        FileHooks::Get().close(e);
        EXPECT_EQ(good.RcelCycles, m.RcelCycles);
        EXPECT_EQ(good.RcompCycles, m.RcompCycles);
        EXPECT_EQ(good.RcelStep, m.RcelStep);
        EXPECT_EQ(good.RcompCycle, m.RcompCycle);
    }
    m = kept;
    legacy::Amplifier::paramsLinks().panelParamsText = nullptr;
}

} // namespace
