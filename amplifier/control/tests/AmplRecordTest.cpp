// The amplifier state record's stored form, written here by a writer of our own from the
// documented layout (field number -> stored byte position), independent of the code under test.
#include "amplifier/control/AmplRecord.h"
#include "amplifier/control/AmplRecordSwap.h"
#include "amplifier/control/AmplTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A 400-byte record image addressed by stored position. With big set, numbers are laid down in
// reversed byte order, while text and single bytes are the same in both orders.
struct Stored {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(400, 0);
    bool big = false;
    // Goes through a byte array, so the position needs no alignment and the bytes can be reversed
    // before they are stored. The caller must keep at + sizeof(T) within the 400 bytes.
    template <typename T> void Put(int at, T v)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &v, sizeof v);
        if (big)
            std::reverse(raw, raw + sizeof(T));
        std::memcpy(&bytes[at], raw, sizeof v);
    }
    // Copies exactly n bytes and adds no terminator. "KORV_v9" with n = 8 brings its own
    // terminating zero along; an eight-character serial number brings none.
    void Text(int at, const char* t, int n) { std::memcpy(&bytes[at], t, n); }
};

// A record with a distinct value in every stored field.
Stored Fixture(bool big)
{
    Stored s;
    s.big = big;
    s.Text(0, "KORV_v9", 8);
    // Stored positions of the doubles. Each value encodes its position, 1 + at / 1000, so position
    // 48 holds 1.048 and a field read from the wrong place is recognised by its number.
    const int doubles[] = {8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 128, 136,
                           144, 152, 160, 168, 176, 184, 192, 264, 272, 296, 304, 312, 320, 328, 336,
                           360, 376, 384, 392};
    for (int at : doubles)
        s.Put<double>(at, 1.0 + at / 1000.0);
    s.Text(200, "SN12345X", 8);   // eight characters, no terminator
    // Nine shorts at 208 to 224 with values 300 to 308. They exceed one byte, so a missing byte
    // swap changes them.
    for (int i = 0; i < 9; ++i)
        s.Put<int16_t>(208 + 2 * i, int16_t(300 + i));
    // Byte 226 holds 26 and byte 249 holds 49. Position 250 is skipped and stays 0, as do 284 and
    // 295 further down, because these are reserved.
    for (int at = 226; at <= 249; ++at)
        s.bytes[at] = uint8_t(at - 200);
    s.bytes[237] = 1;   // voltage clamp: no repairs by the clamp mode
    for (int at = 251; at <= 263; ++at)
        s.bytes[at] = uint8_t(at - 240);
    for (int at = 280; at <= 283; ++at)
        s.bytes[at] = uint8_t(at - 270);
    for (int at = 285; at <= 294; ++at)
        s.bytes[at] = uint8_t(at - 250);
    s.Text(344, "17-Mar-2019 ABCD", 16);   // sixteen characters, no terminator
    // Positions 368 to 371 are set one by one since they act as small codes and flags. The 0 at
    // 371 says that positions 80 and 88 hold doubles and not four floats.
    s.bytes[368] = 2;
    s.bytes[369] = 1;
    s.bytes[370] = 1;
    s.bytes[371] = 0;
    return s;
}

// Fills the target with 0x5A first, so a field that Read leaves untouched shows up as rubbish and
// does not pass as zero.
KorvState ReadOf(const Stored& s, bool swap)
{
    KorvState r;
    std::memset(&r, 0x5A, sizeof r);
    EXPECT_TRUE(AmplRecordSwap::Read(s.bytes.data(), 400, r, swap));
    return r;
}

TEST(AmplRecordSwap, ReadsEveryStoredFieldInPlace)
{
    // A reversed image read with swap must give the same values as a native image read without it.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian with swap" : "native");
        const KorvState r = ReadOf(Fixture(big), big);
        EXPECT_EQ(0, std::memcmp(r.Tag, "KORV_v9", 8));
        // Exact comparison works here: both sides compute the same expression, and reading only
        // moves the bytes.
        struct { double got; int at; } reals[] = {
            {r.Gain, 8}, {r.Filter2Bandwidth, 16}, {r.Filter2Frequency, 24}, {r.RsResistance, 32},
            {r.RsFraction, 40}, {r.GLeak, 48}, {r.CFast1, 56}, {r.CFast2, 64}, {r.CFastTau, 72},
            {r.CSlow, 80}, {r.GSeries, 88}, {r.StimScale, 96}, {r.CcExtStimScale, 104}, {r.VHold, 112},
            {r.VHoldSet, 120}, {r.VOffset, 128}, {r.LiquidJunction, 136}, {r.CcHold, 144},
            {r.CSlowAmplitude, 152}, {r.LfvcVMemb, 160}, {r.CSlowTimeout, 168}, {r.SearchDelay, 176},
            {r.CSlowFitTau, 184}, {r.ControlValueD, 192}, {r.Filter1Frequency, 264},
            {r.ExtStimScale, 272}, {r.StimFilterFrequency, 296}, {r.RsTau, 304},
            {r.AdCorrections[0], 312}, {r.AdCorrections[1], 320}, {r.AdCorrections[2], 328},
            {r.VmonScale, 336}, {r.VmonOffset, 360}, {r.CcStimScale, 376}, {r.VFilterBandwidth, 384},
            {r.VFilterFrequency, 392}};
        for (const auto& f : reals)
            EXPECT_EQ(1.0 + f.at / 1000.0, f.got) << "double at " << f.at;
        EXPECT_EQ(0, std::memcmp(r.SerialNumber, "SN12345X", 8));
        EXPECT_EQ(0, std::memcmp(r.CalibrationDate, "17-Mar-2019 ABCD", 16));
        // In stored order from position 208, so the index gives the expected value.
        const int16_t shorts[] = {r.AmplifierCountCopy, r.CSlowCycles, r.AdCurrent, r.AdVoltage, r.AdTest,
                                  r.ExtStimDa, r.StimDa, r.DaOffset, r.DigOutLast};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(300 + i, shorts[i]);
        // Single bytes by their stored position, in the documented order.
        struct { uint8_t got; int at; } bytes[] = {
            {r.HasExtendedCFast, 226}, {r.CFastExtended, 227}, {r.HasElectrodeMode, 228},
            {r.ElectrodeMode, 229}, {r.HasVFilter, 230}, {r.FilterCalKind, 231}, {r.TypeCode, 232},
            {r.MultiAmplifier, 233}, {r.AdBoardKind, 234}, {uint8_t(r.OptionLetter), 235},
            {r.AmplifierNumber, 236}, {r.GainRange, 238}, {r.Filter2Kind, 239}, {r.RsOn, 240},
            {r.CSlowRange, 241}, {r.CcRangeHigh, 242}, {r.CcGainIndex, 243}, {r.ExtStimActive, 244},
            {r.ExtStimState, 245}, {r.Lfvc, 246}, {r.Clipping, 247}, {r.CommonFlag, 248},
            {r.CSlowRangeVC, 249}};
        for (const auto& f : bytes)
            EXPECT_EQ(f.at - 200, f.got) << "byte at " << f.at;
        // Mode, at position 237, is missing from the table above because the fixture replaces its
        // running value 37 with 1.
        EXPECT_EQ(1, r.Mode);
        // Positions 251 to 263, where the fixture stores the position minus 240, that is 11 to 23.
        const uint8_t second[] = {r.HasCcFast, r.HasCc01, r.HasCc1, r.HasTrueCc, r.HasInternalVmon, r.HasCc10,
                                  r.SelectorPosition, r.VHoldInverted, r.AutoCFastResult, r.AutoCSlowResult,
                                  r.HasVmon100, r.RouteAOff, r.RouteB};
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(251 + i - 240, second[i]);
        // Positions 280 and 283 of the group stored as position minus 270.
        EXPECT_EQ(10, r.GainStep);
        EXPECT_EQ(13, r.RsSlow);
        // Positions 285 to 294, stored as position minus 250, that is 35 to 44.
        const uint8_t third[] = {r.CFastInCc, r.CcFast, r.StimPath, r.TestCap, r.TestMode, r.Mux,
                                 r.Option0Switch, r.Vmon100, r.UnitOption, r.LetterClass};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(285 + i - 250, third[i]);
        EXPECT_EQ(2, r.EepromKind);
        EXPECT_EQ(1, r.ExtStimRangeOn);
        EXPECT_EQ(1, r.HasExtStimRange);
        // With this flag at 0 the record has no second compartment, and its two values read as 0.
        EXPECT_EQ(0, r.HasCSlow2);
        EXPECT_EQ(0.0, r.CSlow2);
        EXPECT_EQ(0.0, r.RSeries2);
        // Memory-only fields come back cleared.
        EXPECT_EQ(0, r.OptionYDac);
        EXPECT_EQ(0.0, r.RsFractionSet);
        EXPECT_EQ(0, r.DescriptionApplied);
    }
}

TEST(AmplRecordSwap, WriteGivesBackTheStoredBytesWithReservedBytesZero)
{
    Stored s = Fixture(false);
    const KorvState r = ReadOf(s, false);
    // Prefilled with 0xEE so that a byte Write skips, reserved ones included, breaks the
    // comparison with the fixture.
    std::vector<uint8_t> out(400, 0xEE);
    ASSERT_TRUE(AmplRecordSwap::Write(r, out.data(), 400));
    EXPECT_EQ(s.bytes, out);
    KorvState full = r;
    // Sets 1 + 8 + 4 = 13 bytes starting at Reserved417, which relies on those fields lying next
    // to each other in KorvState. Reordering them would make this overwrite something else.
    std::memset(&full.Reserved417, 0xFF, 1 + 2 * 4 + 4);   // memory-only fields set
    full.OptionYDac = 2550;
    ASSERT_TRUE(AmplRecordSwap::Write(full, out.data(), 400));
    // The reserved positions must be 0 whatever the memory-only fields contain, so none of those
    // fields can leak into the stored form.
    for (int at : {250, 284, 295, 372, 373, 374, 375})
        EXPECT_EQ(0, out[at]) << at;
    // One byte too few is refused.
    EXPECT_FALSE(AmplRecordSwap::Write(r, out.data(), 399));
}

TEST(AmplRecordSwap, TwoCompartmentVariantKeepsFloatPrecision)
{
    KorvState r;
    AmplTypes::ResetState(r);
    // These values have more digits than a float keeps, so the loss of precision can be observed.
    r.CSlow = 12.345678901e-12;
    r.GSeries = 1.0 / 7.0e6;
    r.CSlow2 = 3.3333333e-12;
    r.RSeries2 = 1.234567891e7;
    for (uint8_t valid : {uint8_t(1), uint8_t(0)}) {
        // The flag decides how the sixteen bytes from position 80 are used. With 1 they hold four
        // floats: CSlow at 80, CSlow2 at 84, GSeries at 88 and RSeries2 at 92. With 0 they hold
        // CSlow and GSeries as two doubles.
        r.HasCSlow2 = valid;
        uint8_t buffer[400];
        ASSERT_TRUE(AmplRecordSwap::Write(r, buffer, 400));
        KorvState back{};
        ASSERT_TRUE(AmplRecordSwap::Read(buffer, 400, back, false));
        if (valid) {
            // Only the float part survives, so the expected value takes the same way through
            // float.
            EXPECT_EQ(double(float(r.CSlow)), back.CSlow);
            EXPECT_EQ(double(float(r.GSeries)), back.GSeries);
            EXPECT_EQ(double(float(r.CSlow2)), back.CSlow2);
            EXPECT_EQ(double(float(r.RSeries2)), back.RSeries2);
            // Proves that the value really was narrowed; without it, a layout that kept the full
            // double would go unnoticed if the number happened to fit a float.
            EXPECT_NE(r.CSlow, back.CSlow);
        } else {
            // As doubles the first pair comes back exactly, but the second pair has no place in
            // the record and is lost, although r still holds it.
            EXPECT_EQ(r.CSlow, back.CSlow);
            EXPECT_EQ(r.GSeries, back.GSeries);
            EXPECT_EQ(0.0, back.CSlow2);
            EXPECT_EQ(0.0, back.RSeries2);
        }
    }
    // Big-endian floats read with swap.
    Stored big = Fixture(true);
    // Turns the fixture into the four-float form; the Put calls below then overwrite both doubles.
    // The chosen numbers are exact in a float, so they can be compared directly.
    big.bytes[371] = 1;
    big.Put<float>(80, 1.5f);
    big.Put<float>(84, 2.5f);
    big.Put<float>(88, 3.5f);
    big.Put<float>(92, 4.5f);
    const KorvState b = ReadOf(big, true);
    EXPECT_EQ(1.5, b.CSlow);
    EXPECT_EQ(2.5, b.CSlow2);
    EXPECT_EQ(3.5, b.GSeries);
    EXPECT_EQ(4.5, b.RSeries2);
}

TEST(AmplRecordSwap, ReadRepairsWhatOlderRecordsLack)
{
    // One row per repair or near miss, giving the stored inputs and the values wanted after Read.
    // A VmonScale of 0 becomes 0.1, or 0.01 when the x100 byte is set. A CcStimScale of 0 takes
    // over StimScale, here 5. TypeCode 4 turns into 0 in mode 3, while TypeCode 1 stays.
    struct Case {
        const char* name;
        double vmon; uint8_t vmon100; double stim; double stim2; uint8_t mode; double ccHold; uint8_t model;
        double wantVmon; double wantStim2; double wantCcHold; uint8_t wantModel;
    } cases[] = {
        {"vmon 0", 0, 0, 5, 3, 1, 0, 2, 0.1, 3, 0, 2},
        {"vmon 0 x100", 0, 1, 5, 3, 1, 0, 2, 0.01, 3, 0, 2},
        {"stim2 0", 0.2, 0, 5, 0, 1, 0, 2, 0.2, 5, 0, 2},
        {"cc holding nano", 0.2, 0, 5, 3, 2, 2e-5, 2, 0.2, 3, 2e-14, 2},
        {"cc holding kept", 0.2, 0, 5, 3, 2, 5e-6, 2, 0.2, 3, 5e-6, 2},
        {"vc holding kept", 0.2, 0, 5, 3, 1, 2e-5, 2, 0.2, 3, 2e-5, 2},
        {"mode 3 model 4", 0.2, 0, 5, 3, 3, 0, 4, 0.2, 3, 0, 0},
        {"mode 3 model 1", 0.2, 0, 5, 3, 3, 0, 1, 0.2, 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stored s = Fixture(false);
        s.Put<double>(336, c.vmon);
        s.bytes[292] = c.vmon100;
        s.Put<double>(96, c.stim);
        s.Put<double>(376, c.stim2);
        s.bytes[237] = c.mode;
        // The holding value is rescaled only in mode 2 and only when it is too large: 2e-5 becomes
        // 2e-14, a factor of 1e-9, while 5e-6 is kept. In mode 1 even 2e-5 stays.
        s.Put<double>(144, c.ccHold);
        s.bytes[232] = c.model;
        const KorvState r = ReadOf(s, false);
        EXPECT_EQ(c.wantVmon, r.VmonScale);
        EXPECT_EQ(c.wantStim2, r.CcStimScale);
        // The rescaled value may differ from the literal 2e-14 in its last bits, so this check
        // allows for rounding; the others are exact.
        EXPECT_DOUBLE_EQ(c.wantCcHold, r.CcHold);
        EXPECT_EQ(c.wantModel, r.TypeCode);
    }
}

TEST(AmplRecord, RecognisesOnlyKnownTagsAndRefusesShortBuffers)
{
    KorvState r;
    AmplTypes::ResetState(r);
    // Differs from the 1.048 in the fixture, so the refused reads and the accepted one can be told
    // apart.
    r.GLeak = 4e-9;
    const KorvState before = r;
    std::vector<uint8_t> zeros(400, 0);
    EXPECT_FALSE(AmplRecordSwap::IsKorvRecord(zeros.data(), 400));
    EXPECT_FALSE(AmplRecord::ReadRecord(zeros.data(), 400, r, false));
    // A refused read must leave the target as it was, down to the last byte.
    EXPECT_EQ(0, std::memcmp(&before, &r, sizeof r));
    Stored s = Fixture(false);
    EXPECT_FALSE(AmplRecord::ReadRecord(s.bytes.data(), 399, r, false));
    EXPECT_FALSE(AmplRecordSwap::Read(s.bytes.data(), 399, r, false));
    // A null pointer is refused even when the size given is right.
    EXPECT_FALSE(AmplRecordSwap::Read(nullptr, 400, r, false));
    EXPECT_EQ(0, std::memcmp(&before, &r, sizeof r));
    EXPECT_TRUE(AmplRecord::ReadRecord(s.bytes.data(), 400, r, false));
    EXPECT_EQ(1.048, r.GLeak);
    // A record another amplifier family stored: "AMP" and the amplifier's name.
    s.Text(0, "AMPAx20", 8);
    KorvState other{};
    EXPECT_TRUE(AmplRecord::ReadRecord(s.bytes.data(), 400, other, false));
    EXPECT_TRUE(AmplRecord::IsAmplTagged(other));
    char name[8];
    // The name is what follows "AMP" in the tag. The limit of 7 leaves the eighth byte of the
    // array for the terminator.
    AmplRecord::TaggedName(other, name, 7);
    EXPECT_STREQ("Ax20", name);
    // The record's own KORV tag does not count as a tag of the AMP form.
    EXPECT_FALSE(AmplRecord::IsAmplTagged(before));
}

TEST(AmplTypes, ResetGivesTheDefaultsOfTheRecord)
{
    KorvState r;
    // A nonzero pattern first, so the zero defaults checked at the end must have been written by
    // ResetState.
    std::memset(&r, 0x77, sizeof r);
    AmplTypes::ResetState(r);
    EXPECT_EQ(0, std::memcmp(r.Tag, "KORV_v9", 8));
    EXPECT_EQ(2300, r.Filter2Bandwidth);
    EXPECT_EQ(3000, r.Filter2Frequency);
    EXPECT_EQ(100000, r.VFilterBandwidth);
    EXPECT_EQ(100000, r.VFilterFrequency);
    EXPECT_EQ(1e-12, r.CSlow);
    EXPECT_EQ(1e-6, r.GSeries);
    EXPECT_EQ(0.1, r.VmonScale);
    EXPECT_EQ(0.005, r.CSlowAmplitude);
    EXPECT_EQ(8, r.CSlowTimeout);
    EXPECT_EQ(2, r.SearchDelay);
    EXPECT_EQ(10, r.CSlowCycles);
    EXPECT_EQ(7, r.DigOutLast);
    EXPECT_EQ(1, r.Mode);
    EXPECT_EQ(1, r.GainRange);
    EXPECT_EQ(1, r.CcGainIndex);
    EXPECT_EQ(1, r.HasInternalVmon);
    EXPECT_EQ(1, r.GainStep);
    EXPECT_EQ(2, r.Filter1);
    EXPECT_EQ(1, r.StimFilter);
    EXPECT_EQ(1, r.CFastInCc);
    EXPECT_EQ(1, r.CcFast);
    EXPECT_EQ(2, r.TestCap);
    EXPECT_EQ(5, r.Mux);
    // This memory-only field is 2550 after a reset but 0 after a record has been read, so the two
    // ways of filling a state do not agree on it.
    EXPECT_EQ(2550, r.OptionYDac);
    EXPECT_EQ(10000, r.Filter1Frequency);
    EXPECT_EQ(10000, r.StimFilterFrequency);
    EXPECT_EQ(10, r.StimScale);
    EXPECT_EQ(0.0, r.CcHold);
    EXPECT_EQ(0, r.SerialNumber[0]);
}

TEST(AmplTypes, TypeNames)
{
    AmplTypes::SetDefaults();
    AmplDescription& d = AmplTypes::Description();
    EXPECT_STREQ("KORV5_USB", d.TypeName);
    // The name follows from the type number, for type 1 also from the option letter and for type 5
    // also from the board base. Types outside 0 to 7, negative ones included, give "unknown_type".
    struct { int type; char letter; uint8_t base; const char* name; } cases[] = {
        {0, 'T', 0, "KORV2"}, {1, 'A', 0, "KORV3"}, {1, 'C', 0, "KORV300"}, {1, 'D', 0, "OMRA3"},
        {2, 'T', 0, "KORV4"}, {3, 'T', 0, "KORV5"}, {4, 'T', 0, "KORV5_Plus"}, {5, 'T', 0, "KORV5_USB"},
        {5, 'T', 1, "TARN360/2"}, {6, 'T', 0, "KORV5_USB_3"}, {7, 'T', 0, "Vesk"}, {8, 'T', 0, "unknown_type"},
        {200, 'T', 0, "unknown_type"}, {-1, 'T', 0, "unknown_type"}};
    for (const auto& c : cases) {
        // Letter and base reach TypeName through the shared description, not as arguments, so they
        // must be set before the call.
        d.OptionLetter = c.letter;
        d.BoardBase = c.base;
        char name[16];
        AmplTypes::TypeName(c.type, name, 15);
        EXPECT_STREQ(c.name, name) << c.type << c.letter;
    }
    char tiny[5];
    // The limit counts characters without the terminator: 4 cuts "KORV5_USB_3" to "KORV" and the
    // fifth byte takes the zero.
    AmplTypes::TypeName(6, tiny, 4);
    EXPECT_STREQ("KORV", tiny);
    EXPECT_EQ(1, AmplTypes::Korv3Variant('B'));
    EXPECT_EQ(0, AmplTypes::Korv3Variant('Z'));
    EXPECT_EQ(2.0, AmplTypes::DefaultStimVolts());
    // The loop has changed the shared description, so it is put back for the tests that follow.
    AmplTypes::SetDefaults();
}

} // namespace

#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

namespace {

// The recording tree's Series reader hands each stored block to the installed converter: a
// series whose block is not recognised must not keep the state of the series read before it.
TEST(AmplRecord, SeriesConverterClearsWhatItDoesNotRecognise)
{
    // Installs the converter in the tree's links, so it has to run before the link is fetched.
    AmplRecord::InitModule();
    auto convert = PulsTree::links().convertStoredAmplState;
    ASSERT_NE(nullptr, convert);
    Stored s = Fixture(false);
    uint8_t state[Puls::kAmplStateSize];
    std::memset(state, 0xAB, sizeof state);
    convert(s.bytes.data(), state);
    KorvState r;
    std::memcpy(&r, state, sizeof r);
    EXPECT_EQ(0, std::memcmp(r.Tag, "KORV_v9", 8));
    EXPECT_EQ(1.048, r.GLeak);
    // The last byte of the block is cleared too, so no part of the 0xAB pattern remains at its
    // end.
    EXPECT_EQ(0, state[Puls::kAmplStateSize - 1]);

    std::vector<uint8_t> unknown(400, 0);
    std::memcpy(unknown.data(), "XYZ", 3);
    // state still holds the series converted above. Zeros throughout therefore show that the
    // converter clears the target and does not simply return early.
    convert(unknown.data(), state);
    for (uint8_t b : state)
        ASSERT_EQ(0, b);
}

} // namespace

#include "amplifier/control/KorvStorage.h"
#include "settings/Settings.h"
#include "trees/AmpTree.h"

#include <random>

namespace {

TEST(AmplRecord, StoreLiveRecordFillsTheSeriesFirstStateInTheStoredForm)
{
    // The new tree has to be the current one, because StoreLiveRecord and the static AmpBndl calls
    // are given no tree.
    AmpBndl tree{"Amp Bndl"};
    tree.newNode(nullptr);
    ASSERT_EQ(AmpBndl::current(), &tree);
    EXPECT_FALSE(AmplRecord::StoreLiveRecord(1));   // no such series
    // Creates series 1 with two states, so the test can check that only the first is filled.
    ASSERT_EQ(1, AmpBndl::NewSeries(true, 2));

    KorvState& live = KorvStorage::WorkingState();
    // live refers to the shared working state, which is overwritten here and put back from this
    // copy after the call.
    const KorvState kept = live;
    AmplTypes::ResetState(live);
    live.VHold = -0.06;
    live.OptionYDac = 1234;   // memory only
    Settings::Values& v = Settings::values();
    const int8_t version = v.amplVersion;
    const uint8_t board = v.adBoard;
    // The stored OptionLetter and AdBoardKind are expected to come from these settings and not
    // from the live state, hence two recognisable values.
    v.amplVersion = 'Q';
    v.adBoard = 6;
    ASSERT_TRUE(AmplRecord::StoreLiveRecord(1));
    v.amplVersion = version;
    v.adBoard = board;
    live = kept;

    const uint8_t* block = Amp::state(AmpBndl::FindState(1, 1))->AmplBlock;
    // The live state carries the KORV tag after its reset; the stored copy starts with "AMP"
    // instead.
    EXPECT_EQ(0, std::memcmp(block, "AMP", 3));
    KorvState back{};
    ASSERT_TRUE(AmplRecord::ReadRecord(block, 400, back, false));
    EXPECT_TRUE(AmplRecord::IsAmplTagged(back));
    EXPECT_EQ(-0.06, back.VHold);
    EXPECT_EQ('Q', back.OptionLetter);
    EXPECT_EQ(6, back.AdBoardKind);
    // The 1234 set above does not reach the stored form.
    EXPECT_EQ(0, back.OptionYDac);
    for (int at : {250, 284, 295, 372, 373, 374, 375})
        EXPECT_EQ(0, block[at]) << at;
    // The second state keeps what it had.
    const uint8_t* second = Amp::state(AmpBndl::FindState(1, 2))->AmplBlock;
    EXPECT_NE(0, std::memcmp(second, "AMP", 3));
}

// Truncations and byte flips of a valid record: short buffers are refused, the rest read
// without harm and a written copy of what was read reads back the same.
TEST(AmplRecordSwap, MutatedRecordsReadSafely)
{
    const Stored valid = Fixture(false);
    KorvState r{};
    // Steps of 7 run from 0 up to 399, so the size just one byte short is among those tried.
    for (int size = 0; size < 400; size += 7)
        EXPECT_FALSE(AmplRecordSwap::Read(valid.bytes.data(), size, r, false)) << size;
    // A fixed seed makes every run produce the same mutations, so a failure can be repeated.
    std::mt19937 random(4711);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes = valid.bytes;
        // Up to eight bits change per round; hitting the same bit twice restores it.
        for (int k = 0; k < 8; ++k)
            bytes[random() % 400] ^= uint8_t(1u << (random() % 8));
        KorvState once{};
        // Flips may also hit the tag, yet Read must still succeed: it goes by the size, and
        // checking the tag is left to ReadRecord. Odd rounds read with swap, which turns the
        // native numbers into unusual values.
        ASSERT_TRUE(AmplRecordSwap::Read(bytes.data(), 400, once, round % 2 == 1));
        uint8_t again[400];
        ASSERT_TRUE(AmplRecordSwap::Write(once, again, 400));
        KorvState twice{};
        // Write stores in native order, so this read needs no swap even in the rounds where the
        // first one did.
        ASSERT_TRUE(AmplRecordSwap::Read(again, 400, twice, false));
        // Repairs apply once: a record read back from our own form is stable, NaN fields aside.
        EXPECT_EQ(once.TypeCode, twice.TypeCode);
        // Text fields are compared bytewise, since a mutated tag or date need not contain a
        // terminator.
        EXPECT_EQ(0, std::memcmp(once.Tag, twice.Tag, 8));
        EXPECT_EQ(0, std::memcmp(once.CalibrationDate, twice.CalibrationDate, 16));
    }
}

} // namespace
