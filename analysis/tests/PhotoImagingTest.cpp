// The photometry record: its bytes in the settings file, the defaults per light source, the
// check of a record read back, the text form, the conversions and the filter and shutter words,
// the port checks and the ratio and calcium points.
#include "analysis/PhotoImaging.h"

#include "base/FileHooks.h"
#include "base/KeyValueText.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "trees/StimTree.h"
#include "trees/StimRecords.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using PhotoImaging::PhotoParams;

// The link lambdas in SetUp capture nothing, so what they record and what they answer is kept at
// file scope and cleared before each test.
std::vector<std::string> gErrors;
std::vector<std::string> gBoxes;

// Stands in for the acquisition settings that the port checks ask about. A test sets the ports in
// use here and then looks at what the module changed.
struct Ports {
    int stimDac = 0;
    int triggerMode = 0;
    int triggerDac = 0;
    int triggerLine = 0;
    // Numbers handed to plainDac, in call order. The port tests read from it which checks got as
    // far as claiming their DAC.
    std::vector<int> plain;
};
Ports gPorts;
int gPhotoKind = 1;
int gImagingKind = 0;

class Photo : public ::testing::Test {
protected:
    void SetUp() override
    {
        gErrors.clear();
        gBoxes.clear();
        gPorts = Ports();
        gPhotoKind = 1;
        gImagingKind = 0;
        PhotoImaging::Links& l = PhotoImaging::links();
        // Assigning a fresh Links drops whatever an earlier test set, such as the settingsBlock
        // link, before the ones used here are filled in.
        l = PhotoImaging::Links();
        l.writeError = [](const char* t) { gErrors.push_back(t); };
        l.ok = [](const char* t) { gBoxes.push_back(t); };
        l.photoKind = [] { return gPhotoKind; };
        l.imagingKind = [] { return gImagingKind; };
        l.stimDac = [] { return gPorts.stimDac; };
        l.triggerMode = [] { return gPorts.triggerMode; };
        l.triggerDac = [] { return gPorts.triggerDac; };
        l.triggerLine = [] { return gPorts.triggerLine; };
        l.clearTriggerMode = [] { gPorts.triggerMode = 0; };
        l.plainDac = [](int dac) { gPorts.plain.push_back(dac); };
        // Reset comes last, so that it runs with the new links in place and discards the record an
        // earlier test left in the module.
        PhotoImaging::Reset();
    }
};

// The record as the settings file must hold it, packed by hand: '<12d5hBB8s2h8d5B'.
struct Packer {
    // Values are appended without padding: 12 * 8 + 5 * 2 + 2 + 8 + 2 * 2 + 8 * 8 + 5 = 189 bytes.
    std::vector<uint8_t> bytes;
    // The number of bytes added follows from the argument's type, so callers cast or use typed
    // loop variables. A plain int literal would add four bytes where the record has one or two.
    template <class T>
    void put(T v)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), b, b + sizeof v);
    }
};

TEST_F(Photo, TheBlockKeepsItsOffsetsThroughTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Packer k;
    // Values rise within each run, so a field read from the wrong offset shows a neighbour's
    // number. The twelfth double is 11.25 and is expected back as WaitPeriod.
    for (int i = 0; i < 12; ++i)
        k.put(double(i) + 0.25);
    for (int16_t h : {3, 17, 5, 12, 6})
        k.put(h);
    k.put(uint8_t(4));
    k.put(uint8_t(2));
    // The rest of the array is filled with zeros, so all eight bytes are defined and the
    // comparison with the loaded block is exact.
    const char unit[8] = " nm";
    k.bytes.insert(k.bytes.end(), unit, unit + 8);
    k.put(int16_t(1));
    k.put(int16_t(20));
    for (int i = 0; i < 8; ++i)
        k.put(100.5 + i);
    for (uint8_t b : {1, 0, 1, 1, 0})
        k.put(b);
    ASSERT_EQ(k.bytes.size(), 189u);

    Settings::environment().applicationName = "Quellograph";
    Settings::SetDefaults(true);
    Settings::Values& v = Settings::values();
    std::memset(v.photoParams.Bytes, 0, sizeof v.photoParams.Bytes);
    std::memcpy(v.photoParams.Bytes, k.bytes.data(), k.bytes.size());
    v.photoParams.Bytes[1023] = 0x5a;   // the rest of the block is kept too
    const QString file = dir.filePath("settings.set");
    ASSERT_TRUE(Settings::StoreSettings(file));
    // The block is cleared between storing and loading, so the bytes compared below can have come
    // only from the file.
    std::memset(v.photoParams.Bytes, 0, sizeof v.photoParams.Bytes);
    ASSERT_EQ(Settings::LoadResult::Loaded, Settings::LoadSettings(file));
    EXPECT_EQ(0, std::memcmp(v.photoParams.Bytes, k.bytes.data(), k.bytes.size()));
    EXPECT_EQ(0x5a, v.photoParams.Bytes[1023]);

    // The link is set before this test first calls Params, which then has to deliver the block
    // just loaded. The expected values follow the packing order: the eight doubles from 100.5 on
    // give DeadTime first, RoiRange fifth as 104.5 and Background3 last as 107.5.
    PhotoImaging::links().settingsBlock = [] { return Settings::values().photoParams.Bytes; };
    // The checks bind the fields by reference: they read them from an aligned copy.
    alignas(8) const PhotoParams p = PhotoImaging::Params();
    EXPECT_EQ(11.25, p.WaitPeriod);
    EXPECT_EQ(17, p.Adc2Signal);
    EXPECT_EQ(6, p.Speed);
    EXPECT_EQ(4, p.Device);
    EXPECT_EQ(2, p.Shutter);
    EXPECT_STREQ(" nm", p.Unit);
    EXPECT_EQ(20, p.CameraTrigger);
    EXPECT_EQ(100.5, p.DeadTime);
    EXPECT_EQ(104.5, p.RoiRange);
    EXPECT_EQ(107.5, p.Background3);
    EXPECT_EQ(1, p.CreateW3);
    EXPECT_EQ(0, p.CreateCa);

    // The module's record lies on the boundary of its doubles (every field then on its own,
    // wherever the block lies); an edit reaches the file when the settings are stored, and a
    // file read later replaces what was not stored.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&PhotoImaging::Params()) % alignof(double), 0u);
    Settings::hooks().storeModuleBlocks = &PhotoImaging::StoreBlock;
    Settings::hooks().moduleBlocksLoaded = &PhotoImaging::LoadBlock;
    // This changes the module's own record, not the settings block. The store hook copies it into
    // the block when the settings are written, without touching the bytes behind the record.
    PhotoImaging::Params().WaitPeriod = 2.5;
    ASSERT_TRUE(Settings::StoreSettings(file));
    double stored = 0;
    // Copied bytewise because an address inside Bytes need not be aligned for a double.
    std::memcpy(&stored, v.photoParams.Bytes + offsetof(PhotoParams, WaitPeriod), sizeof stored);
    EXPECT_EQ(2.5, stored);
    EXPECT_EQ(0x5a, v.photoParams.Bytes[1023]);
    // This value is not stored, so loading the file must bring back 2.5 through the load hook.
    PhotoImaging::Params().WaitPeriod = 7.0;
    ASSERT_EQ(Settings::LoadResult::Loaded, Settings::LoadSettings(file));
    // The conversion makes a temporary, so the assertion does not bind a reference to the field
    // itself.
    EXPECT_EQ(2.5, double(PhotoImaging::Params().WaitPeriod));
    // The settings hooks belong to the process and SetUp resets only the links, so they are put
    // back here for the tests that follow.
    Settings::hooks() = Settings::Hooks();
}

TEST_F(Photo, DefaultsFollowTheLightSourceKind)
{
    // One row per light source kind with the values that differ between kinds. What is the same
    // for all of them is checked with literals at the end of the loop.
    struct Row {
        int kind;
        double dead, fOffset, fSlope, degree, minV, maxV, resting, w1, w2, v1, v2;
        int adc1, dac, trigger, shutter;
        const char* unit;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 9, 11, 0, ""},
        {1, 0.002, 1.82, 0.0725, 30, -10, 10, 280, 380, 505, -4.5, 2.5, 1, 1, 11, 0, " nm"},
        {2, 0.01, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 1, 2, ""},
        {3, 0.01, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0, 0, 1, 2, ""},
        {4, 0.02, 450, -0.021414, 0, -10, 10, 300, 340, 380, 0, 0, 1, 1, 11, 0, " nm"},
        {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 9, 11, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        PhotoParams p;
        // The record is filled with 0xee first, so a field that SetDefaults leaves out fails its
        // comparison and cannot pass as a chance zero.
        std::memset(&p, 0xee, sizeof p);
        // The third argument sets the initial state of CreateW1. It is true for kind 5 alone, so
        // that both states are covered.
        PhotoImaging::SetDefaults(p, r.kind, r.kind == 5);
        EXPECT_EQ(r.dead, p.DeadTime);
        EXPECT_EQ(r.fOffset, p.FOffset);
        EXPECT_EQ(r.fSlope, p.FSlope);
        EXPECT_EQ(r.degree, p.DegreeOffset);
        EXPECT_EQ(r.minV, p.MinVolt);
        EXPECT_EQ(r.maxV, p.MaxVolt);
        EXPECT_EQ(r.resting, p.Resting);
        // WaveLength0 starts at the resting wavelength, so one column of the table serves both
        // fields.
        EXPECT_EQ(r.resting, p.WaveLength0);
        EXPECT_EQ(r.w1, p.WaveLength1);
        EXPECT_EQ(r.w2, p.WaveLength2);
        EXPECT_EQ(r.v1, p.Volt1);
        EXPECT_EQ(r.v2, p.Volt2);
        EXPECT_EQ(r.adc1, p.Adc1Signal);
        EXPECT_EQ(r.dac, p.DacFilter);
        EXPECT_EQ(r.trigger, p.CameraTrigger);
        EXPECT_EQ(r.shutter, p.Shutter);
        EXPECT_STREQ(r.unit, p.Unit);
        EXPECT_EQ(1, p.Version);
        EXPECT_EQ(r.kind, p.Device);
        EXPECT_EQ(17, p.Adc2Signal);
        EXPECT_EQ(1, p.Speed);
        EXPECT_EQ(1.0, p.WaitPeriod);
        EXPECT_EQ(1.0, p.Rmax);
        EXPECT_EQ(1.0, p.Kd);
        EXPECT_EQ(1.0, p.RoiRange);
        EXPECT_EQ(r.kind == 5, p.CreateW1 != 0);
        EXPECT_EQ(0, p.CreateRatio);
        EXPECT_EQ(0, p.FilterPos);
        EXPECT_EQ(0, p.CreateCa);
    }
}

TEST_F(Photo, AVersionZeroBlockIsUpgradedAndOtherFieldsKept)
{
    PhotoParams p;
    PhotoImaging::SetDefaults(p, 1, false);
    // The fields below get values that differ from the defaults, so that afterwards a replaced
    // field can be told from a kept one.
    p.Version = 0;
    p.DeadTime = 7;
    p.Rmax = p.Kd = 0;
    p.Background2 = 3;
    p.WaveLength1 = 361;
    p.CreateRatio = 1;
    PhotoImaging::Upgrade(p);
    // DeadTime returns to the default of kind 1, so the upgrade goes by the record's Device. The
    // background is cleared, the three wavelength traces are switched on and the ratio trace is
    // switched off.
    EXPECT_EQ(0.002, p.DeadTime);
    EXPECT_EQ(1.0, p.Rmax);
    EXPECT_EQ(1.0, p.Kd);
    EXPECT_EQ(0, p.Background2);
    EXPECT_EQ(1, p.CreateW1 && p.CreateW2 && p.CreateW3);
    EXPECT_EQ(0, p.CreateRatio);
    // The user's wavelength survives, and the version number is left as it was.
    EXPECT_EQ(361, p.WaveLength1);
    EXPECT_EQ(0, p.Version);
}

TEST_F(Photo, AFieldOutOfRangeGoesBackToItsDefaultWithALine)
{
    // Each case damages one field and knows how to recognise its default. The lambdas capture
    // nothing and so convert to plain function pointers.
    struct Case {
        const char* field;
        void (*spoil)(PhotoParams&);
        bool (*restored)(const PhotoParams&);
    };
    // The values lie just outside the accepted ones. ADC 16 falls between the last channel, 15,
    // and "off", 17; DAC 8 falls between 7 and "off", 9. Trigger 10 and 27 enclose the accepted
    // run from 11 to 26. Eight x leave Unit without a terminating zero.
    const Case cases[] = {
        {"Adc1Signal", [](PhotoParams& p) { p.Adc1Signal = 16; }, [](const PhotoParams& p) { return p.Adc1Signal == 1; }},
        {"Adc2Signal", [](PhotoParams& p) { p.Adc2Signal = -1; }, [](const PhotoParams& p) { return p.Adc2Signal == 17; }},
        {"DacFilter", [](PhotoParams& p) { p.DacFilter = 8; }, [](const PhotoParams& p) { return p.DacFilter == 1; }},
        {"FilterPos", [](PhotoParams& p) { p.FilterPos = 16; }, [](const PhotoParams& p) { return p.FilterPos == 0; }},
        {"Speed", [](PhotoParams& p) { p.Speed = 8; }, [](const PhotoParams& p) { return p.Speed == 1; }},
        {"Shutter", [](PhotoParams& p) { p.Shutter = 3; }, [](const PhotoParams& p) { return p.Shutter == 0; }},
        {"CameraTrigger", [](PhotoParams& p) { p.CameraTrigger = 10; },
         [](const PhotoParams& p) { return p.CameraTrigger == 11; }},
        {"CameraTrigger", [](PhotoParams& p) { p.CameraTrigger = 27; },
         [](const PhotoParams& p) { return p.CameraTrigger == 11; }},
        {"Unit", [](PhotoParams& p) { std::memset(p.Unit, 'x', 8); },
         [](const PhotoParams& p) { return std::strcmp(p.Unit, " nm") == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        gErrors.clear();
        PhotoParams p;
        PhotoImaging::SetDefaults(p, 1, false);
        // A valid value other than the default. As exactly one correction is reported in the other
        // cases, this one must have passed.
        p.Adc2Signal = 15;
        c.spoil(p);
        // The return value is 1 with one error line for one repaired field, and 0 when nothing had
        // to change.
        EXPECT_EQ(1, PhotoImaging::Validate(p, false));
        EXPECT_TRUE(c.restored(p));
        ASSERT_EQ(1u, gErrors.size());
        EXPECT_NE(std::string::npos, gErrors[0].find(c.field)) << gErrors[0];
    }
    // The edges of each range pass untouched, "off" included.
    PhotoParams p;
    // Kind 3 also brings shutter 2 and an empty unit, so these pass the check here as well.
    PhotoImaging::SetDefaults(p, 3, false);
    p.Adc1Signal = 15;
    p.Adc2Signal = 17;
    p.DacFilter = 9;
    p.FilterPos = 15;
    p.Speed = 7;
    p.CameraTrigger = 26;
    gErrors.clear();
    EXPECT_EQ(0, PhotoImaging::Validate(p, false));
    EXPECT_TRUE(gErrors.empty());
    // An unknown device makes the remaining fields meaningless, so the whole record is set to the
    // defaults of kind 0. Adc1Signal therefore goes from a valid 15 to 17, and the return value is
    // still 1.
    p.Device = 6;
    EXPECT_EQ(1, PhotoImaging::Validate(p, false));
    EXPECT_EQ(0, p.Device);
    EXPECT_EQ(17, p.Adc1Signal);
}

TEST_F(Photo, TheTextFormListsThePhotoKeysInOrderAndReadsAMissingWaitPeriodAsOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("photo.txt").toStdString();
    PhotoParams p;
    PhotoImaging::SetDefaults(p, 4, true);
    // Values away from their defaults, so that the reading below has to fetch them from the file.
    // RoiRange is among them to show that it is left out.
    p.Background2 = 12.5;
    p.CreateCa = 1;
    p.WaitPeriod = 2.5;
    p.RoiRange = 9;
    FileHooks::Handle w = FileHooks::Get().open(path.c_str(), FileHooks::kWrite);
    ASSERT_NE(nullptr, w);
    // Begin hands the file and the direction to the key-value layer. The exchange call takes no
    // handle, so Begin has to come before each exchange, and again when the direction or the file
    // changes.
    KeyValueText::Begin(w, true);
    ASSERT_TRUE(PhotoImaging::ExchangeParamsText(p, true));
    FileHooks::Get().close(w);

    std::vector<std::string> keys;
    std::string text;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            // The key ends at the first blank or tab. In a line without either, find_first_of
            // gives npos and the whole line is taken.
            const std::string key = line.substr(0, line.find_first_of(" \t"));
            // rfind with start position 0 can match only at the beginning, so this tests for the
            // prefix.
            if (key.rfind("Photo_", 0) == 0)
                keys.push_back(key);
            // The same pass collects a copy of the file without its wait period line, which is
            // used for the second reading.
            if (key != "Photo_WaitPeriod")
                text += line + "\n";
        }
    }
    const std::vector<std::string> order = {
        "Photo_Version", "Photo_FOffset", "Photo_FSlope", "Photo_DegreeOffset", "Photo_MinVolt", "Photo_MaxVolt",
        "Photo_Resting", "Photo_WaveLength0", "Photo_WaveLength1", "Photo_WaveLength2", "Photo_Volt1", "Photo_Volt2",
        "Photo_Adc1Signal", "Photo_Adc2Signal", "Photo_DacFilter", "Photo_FilterPos", "Photo_Speed", "Photo_Device",
        "Photo_Shutter", "Photo_Unit", "Photo_DeadTime", "Photo_Rmax", "Photo_Rmin", "Photo_Kd", "Photo_Background1",
        "Photo_Background2", "Photo_Background3", "Photo_CreateW1", "Photo_CreateW2", "Photo_CreateW3",
        "Photo_CreateRatio", "Photo_CreateCa", "Photo_CameraTrigger", "Photo_WaitPeriod"};
    EXPECT_EQ(order, keys);

    PhotoParams back;
    // The target starts with the defaults of kind 0 while the file holds kind 4, so fields that
    // were not read would differ.
    PhotoImaging::SetDefaults(back, 0, false);
    FileHooks::Handle r = FileHooks::Get().open(path.c_str(), FileHooks::kRead);
    KeyValueText::Begin(r, false);
    ASSERT_TRUE(PhotoImaging::ExchangeParamsText(back, false));
    FileHooks::Get().close(r);
    back.RoiRange = p.RoiRange;   // the only field the text form leaves out
    // The comparison covers the record byte by byte: doubles such as -0.021414 must come back from
    // their text with the same bits, and the bytes of Unit behind its terminator must agree too.
    EXPECT_EQ(0, std::memcmp(&p, &back, sizeof p));

    // Without the line, the wait period is one second.
    const std::string shorter = dir.filePath("short.txt").toStdString();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(shorter) << text;
    // Set to 7 beforehand, so that the 1.0 below must come from the reading and not from a value
    // left over. The other keys are still read, as Background2 shows.
    back.WaitPeriod = 7;
    r = FileHooks::Get().open(shorter.c_str(), FileHooks::kRead);
    KeyValueText::Begin(r, false);
    PhotoImaging::ExchangeParamsText(back, false);
    FileHooks::Get().close(r);
    EXPECT_EQ(1.0, back.WaitPeriod);
    EXPECT_EQ(12.5, back.Background2);
}

TEST_F(Photo, WavelengthsBecomeOutputValuesPerKind)
{
    PhotoParams p;
    PhotoImaging::SetDefaults(p, 1, false);
    // The grating constant uses half the degree offset: for 30 degrees it is 1666.67 * cos(15
    // degrees) = 1609.88. It is also the largest wavelength for which the arcsine below exists.
    const double g = 1666.67 * std::cos(M_PI / 360 * 30);
    EXPECT_NEAR(1609.88, PhotoImaging::Grating(p), 0.005);
    EXPECT_DOUBLE_EQ(g, PhotoImaging::Grating(p));
    struct Case {
        int kind;
        double w, expected;
    };
    const double twoPi = 2 * M_PI;
    // The unclamped formula for a grating: the angle for the wavelength, less FOffset, divided by
    // FSlope. For 380 the scaled angle is about 1.497, and (1.497 - 1.82) / 0.0725 gives about
    // -4.45 V.
    auto grating = [&](double w) { return (std::asin(w / g) * twoPi - 1.82) / 0.0725; };
    // 1500 would give about 79 V and 10 about -24.6 V, so both end at a voltage limit. Kind 4
    // multiplies: -0.021414 * (340 - 450) = 2.35554. At 2000 it reaches about -33 V although
    // MinVolt is -10. Kinds 0 and 5 pass the wavelength through.
    const Case cases[] = {
        {1, 380, grating(380)},
        {1, 1500, 10},     // above MaxVolt
        {1, 10, -10},      // below MinVolt
        {4, 340, 2.35554}, // not clamped, the linear formula
        {4, 2000, -0.021414 * (2000 - 450)},
        {0, 123.5, 123.5},
        {5, 77, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.w));
        PhotoParams q;
        PhotoImaging::SetDefaults(q, c.kind, false);
        double out = -99;
        std::string message;
        ASSERT_TRUE(PhotoImaging::WavelengthToOutput(q, c.w, 0, out, message)) << message;
        EXPECT_NEAR(c.expected, out, 1e-9);
    }
    // Makes sure that the case for wavelength 10 really went through the clamp.
    ASSERT_LT(grating(10), -10);
    // And back, for the DA-driven kinds.
    double out = 0;
    std::string message;
    // 380 is used because its voltage lies inside the limits. From a clamped voltage the
    // wavelength could not be recovered.
    ASSERT_TRUE(PhotoImaging::WavelengthToOutput(p, 380, 0, out, message));
    EXPECT_NEAR(380, PhotoImaging::OutputToWavelength(p, out), 1e-9);
    PhotoParams lin;
    PhotoImaging::SetDefaults(lin, 4, false);
    EXPECT_NEAR(340, PhotoImaging::OutputToWavelength(lin, 2.35554), 1e-9);
}

TEST_F(Photo, AnOutputThatCannotBeComputedIsRefusedAndNothingNonFiniteComesOut)
{
    struct Case {
        int kind;
        void (*spoil)(PhotoParams&);
        double w;
        const char* message;
    };
    // 1700 exceeds the grating constant of 1609.88, so its arcsine does not exist. With slope 0
    // the wavelength is valid but the division is not. Kind 2 yields a digital word, and a NaN has
    // to be refused before it is turned into an integer.
    const Case cases[] = {
        {1, [](PhotoParams&) {}, 1700, "wavelength out of range"},
        {1, [](PhotoParams&) {}, NAN, "wavelength out of range"},
        {1, [](PhotoParams& p) { p.FSlope = 0; }, 380, "slope must not be 0"},
        {4, [](PhotoParams&) {}, INFINITY, "wavelength out of range"},
        {2, [](PhotoParams&) {}, NAN, "wavelength out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        PhotoParams p;
        PhotoImaging::SetDefaults(p, c.kind, false);
        c.spoil(p);
        // A recognisable start value: on refusal the output must stay as it was, so a caller keeps
        // its last valid value.
        double out = 4.25;
        std::string message;
        EXPECT_FALSE(PhotoImaging::WavelengthToOutput(p, c.w, 0, out, message));
        EXPECT_EQ(c.message, message);
        EXPECT_EQ(4.25, out);
    }
}

TEST_F(Photo, TheCalibrationPointsGiveFactorsThatReproduceThemOrAreRefused)
{
    PhotoParams p;
    PhotoImaging::SetDefaults(p, 1, false);
    // The limits are widened so that clamping cannot hide wrong factors when the two points are
    // computed again.
    p.MinVolt = -100;
    p.MaxVolt = 100;
    std::string message;
    // The default points are 380 at -4.5 V and 505 at 2.5 V. Their scaled angles of about 1.497
    // and 2.005 give a slope of 0.508 / 7 = 0.0725 and an offset near 1.82. The rounded defaults
    // alone would give -4.45 V for 380, so the tolerance of 1e-9 proves that new factors were set.
    ASSERT_TRUE(PhotoImaging::ComputeFactors(p, message));
    double v1 = 0, v2 = 0;
    ASSERT_TRUE(PhotoImaging::WavelengthToOutput(p, p.WaveLength1, 0, v1, message));
    ASSERT_TRUE(PhotoImaging::WavelengthToOutput(p, p.WaveLength2, 0, v2, message));
    EXPECT_NEAR(-4.5, v1, 1e-9);
    EXPECT_NEAR(2.5, v2, 1e-9);

    struct Case {
        void (*spoil)(PhotoParams&);
        const char* message;
    };
    // Equal voltages would mean a division by zero. Equal wavelengths give equal angles and so a
    // slope of 0, with which no output could be computed later. 1700 has no arcsine.
    const Case cases[] = {
        {[](PhotoParams& p) { p.Volt2 = p.Volt1; }, "calibration voltages must differ"},
        {[](PhotoParams& p) { p.WaveLength2 = p.WaveLength1; }, "slope must not be 0"},
        {[](PhotoParams& p) { p.WaveLength1 = 1700; }, "wavelength out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        PhotoParams q;
        PhotoImaging::SetDefaults(q, 1, false);
        c.spoil(q);
        EXPECT_FALSE(PhotoImaging::ComputeFactors(q, message));
        EXPECT_EQ(c.message, message);
        // A refused calibration leaves the former factors in place, both of them.
        EXPECT_EQ(0.0725, q.FSlope);
        EXPECT_EQ(1.82, q.FOffset);
    }
}

TEST_F(Photo, FilterAndShutterWordsKeepTheOtherLines)
{
    PhotoParams p;
    PhotoImaging::SetDefaults(p, 3, false);
    p.Speed = 5;
    // Lambda-10: position in bits 0..3, speed in 4..6, bits 7..15 kept.
    EXPECT_EQ(0xAB80 | 0x50 | 0x9, PhotoImaging::FilterWord(p, 9, 0xABFF));
    // Of the position just the low four bits are used, so 0x13 selects 3 and cannot spill into the
    // speed bits.
    EXPECT_EQ(0x0080 | 0x50 | 0x3, PhotoImaging::FilterWord(p, 0x13, 0x00FF));
    double out = 0;
    std::string message;
    // For a filter wheel the wavelength argument is the position: 8.6 is rounded to 9. The fourth
    // bit group of the current word is kept, and the word 0xF059 is returned as a double.
    ASSERT_TRUE(PhotoImaging::WavelengthToOutput(p, 8.6, 0xF000, out, message));
    EXPECT_EQ(double(0xF000 | 0x50 | 9), out);
    PhotoImaging::SetDefaults(p, 2, false);
    // DG-4 / DG-5: bits 4..15 kept.
    EXPECT_EQ(0xABF9, PhotoImaging::FilterWord(p, 9, 0xABFF));

    struct Case {
        uint8_t shutter;
        bool open;
        uint16_t current, word;
    };
    // Shutter 1 sends a fixed word, 170 or 172, whatever the current one is. Shutter 2 changes bit
    // 7 alone, set for open and cleared for closed: 0x1204 becomes 0x1284, and 0x12ff becomes
    // 0x127f.
    const Case cases[] = {{1, true, 0x1234, 170}, {1, false, 0x1234, 172}, {2, true, 0x1204, 0x1284},
                          {2, false, 0x12ff, 0x127f}};
    for (const Case& c : cases) {
        p.Shutter = c.shutter;
        uint16_t word = 0;
        ASSERT_TRUE(PhotoImaging::ShutterWord(p, c.open, c.current, word));
        EXPECT_EQ(c.word, word);
    }
    p.Shutter = 0;
    // Without a shutter there is no word to send: the result is false and the caller's variable
    // keeps its value.
    uint16_t word = 7;
    EXPECT_FALSE(PhotoImaging::ShutterWord(p, true, 0, word));
    EXPECT_EQ(7, word);
}

TEST_F(Photo, PortConflictsWriteTheirLines)
{
    PhotoParams p;
    PhotoImaging::SetDefaults(p, 1, false);
    // For kind 1 the default filter DAC is 1, so a stimulus on DAC 1 collides with it.
    gPorts.stimDac = 1;
    EXPECT_FALSE(PhotoImaging::CheckPorts(p));
    EXPECT_EQ(std::vector<std::string>{" ## Photometry-DAC used for Stim-DAC ## "}, gErrors);
    gErrors.clear();
    gPorts.stimDac = 0;
    // The trigger settings count according to the mode: in mode 1 the trigger DAC is compared, in
    // mode 3 further down the digital line.
    gPorts.triggerMode = 1;
    gPorts.triggerDac = 1;
    EXPECT_FALSE(PhotoImaging::CheckPorts(p));
    EXPECT_EQ(std::vector<std::string>{" ## Photometry-DAC used for Trigger-DAC ## "}, gErrors);
    gPorts.triggerDac = 2;
    EXPECT_TRUE(PhotoImaging::CheckPorts(p));
    // Of the three checks so far only the last one passed, and it alone handed the DAC to
    // plainDac. A refused check leaves the port untouched.
    EXPECT_EQ(std::vector<int>{1}, gPorts.plain);

    PhotoImaging::SetDefaults(p, 2, false);
    gErrors.clear();
    gPorts.triggerMode = 3;
    gPorts.triggerLine = 5;
    EXPECT_FALSE(PhotoImaging::CheckPorts(p));
    const std::vector<std::string> lines = {" ## Photometry: Digital port used for Trigger-out ## ",
                                            " ## Photometry: uses digital lines 0 to 7         ## ",
                                            " ##       Trigger-out is digital line  5    ## "};
    EXPECT_EQ(lines, gErrors);
    gPorts.triggerLine = 8;
    EXPECT_TRUE(PhotoImaging::CheckPorts(p));
}

TEST_F(Photo, ACameraTriggerConflictRestoresThePreviousValue)
{
    struct Case {
        int kind;
        int16_t trigger;
        int stimDac, triggerMode, triggerDac;
        const char* box;
        bool passes;
    };
    // The first three cases are refused: the trigger is the stimulus DAC, the filter DAC of kind
    // 1, or a digital line while the filter device uses the digital port. In the fourth case the
    // camera wins: the trigger DAC is switched off, the user is told, and the check passes. The
    // last case is free of conflicts and shows no box.
    const Case cases[] = {
        {1, 3, 3, 0, 0, " ## Camera Trigger already used for Stim-DAC ## ", false},
        {1, 1, 0, 0, 0, " ## Camera Trigger conflicts with DAC used for Monochromator ## ", false},
        {2, 12, 0, 0, 0, " ## Photometry: Digital port used for Filter device ## ", false},
        {1, 4, 0, 1, 4, " ## Camera Trigger used for Trigger-DAC, Trigger-DAC deactivated ## ", true},
        {4, 5, 0, 0, 0, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        gBoxes.clear();
        // Ports start afresh for each case, as a passing check appends to the plain list and may
        // clear the trigger mode.
        gPorts = Ports();
        gPorts.stimDac = c.stimDac;
        gPorts.triggerMode = c.triggerMode;
        gPorts.triggerDac = c.triggerDac;
        PhotoParams p;
        PhotoImaging::SetDefaults(p, c.kind, false);
        // Differs from each trigger value in the table, so a restored value cannot be mistaken for
        // the requested one.
        const int16_t previous = 9;
        p.CameraTrigger = c.trigger;
        EXPECT_EQ(c.passes, PhotoImaging::CheckCameraTrigger(p, previous));
        EXPECT_EQ(c.passes ? c.trigger : previous, p.CameraTrigger);
        if (c.box) {
            ASSERT_EQ(1u, gBoxes.size());
            EXPECT_EQ(c.box, gBoxes[0]);
        } else {
            EXPECT_TRUE(gBoxes.empty());
        }
        if (c.passes) {
            // A trigger accepted on a DAC claims that DAC as a plain output, just as the port
            // check does.
            EXPECT_EQ(std::vector<int>{c.trigger}, gPorts.plain);
            EXPECT_EQ(0, gPorts.triggerMode);
        }
    }
}

TEST_F(Photo, RatioAndCalciumFollowTheirFormulaIncrementallyAndWhole)
{
    PhotoParams p;
    PhotoImaging::SetDefaults(p, 1, false);
    p.Kd = 2.5e-7;
    p.Rmin = 0.2;
    p.Rmax = 4.0;
    // The ratios run from 0.2 to 2, well below the Rmax of 4, so the denominator of the calcium
    // formula does not reach 0.
    const std::vector<float> w1 = {1.0f, 2.0f, 3.0f, 4.5f, 0.5f, 1.5f};
    const std::vector<float> w2 = {2.0f, 1.0f, 1.5f, 3.0f, 2.5f, 1.0f};
    // Selects what is computed: 3 gives the ratio, 4 the calcium value. For 4.5 / 3.0 the ratio is
    // 1.5 and the calcium value 2.5e-7 * (1.5 - 0.2) / (4.0 - 1.5) = 1.3e-7.
    for (int k : {3, 4}) {
        SCOPED_TRACE(k);
        std::vector<float> whole(6, -1), live(6, -1);
        // The last two arguments are the first point and the number of points. The call computes
        // all six at once, as the reference for the stepwise run below.
        EXPECT_EQ(6, PhotoImaging::ComputeRatioPoints(p, k, w1.data(), 6, w2.data(), 6, whole.data(), 0, 6));
        for (int i = 0; i < 6; ++i) {
            const double r = double(w1[i]) / w2[i];
            const double expected = k == 3 ? float(w1[i] / w2[i]) : float(2.5e-7 * (r - 0.2) / (4.0 - r));
            EXPECT_FLOAT_EQ(float(expected), whole[i]) << i;
        }
        // While samples arrive: W1 ahead of W2 computes only what both hold.
        int32_t have = 0;
        // A count of 0 means up to the shorter of the two traces. The three calls add 2, 3 and 1
        // points, and each return value moves the start of the next call on.
        have += PhotoImaging::ComputeRatioPoints(p, k, w1.data(), 3, w2.data(), 2, live.data(), have, 0);
        EXPECT_EQ(2, have);
        EXPECT_EQ(-1, live[2]) << "a point of W2 not yet acquired was read";
        have += PhotoImaging::ComputeRatioPoints(p, k, w1.data(), 5, w2.data(), 5, live.data(), have, 0);
        have += PhotoImaging::ComputeRatioPoints(p, k, w1.data(), 6, w2.data(), 6, live.data(), have, 0);
        EXPECT_EQ(6, have);
        // Compared exactly: computing in steps must give the same floats as computing in one go.
        EXPECT_EQ(whole, live);
    }
    std::vector<float> w = {10, 20};
    p.Background2 = 2.5;
    // The trace index counts from 0, so 1 takes Background2. The samples are changed in place.
    PhotoImaging::SubtractBackground(p, 1, w.data(), 2);
    EXPECT_EQ((std::vector<float>{7.5f, 17.5f}), w);
}

TEST_F(Photo, TheExcitationChannelIsCorrectedOnceAndNeedsItsSegments)
{
    StimTree tree("photo");
    TreeNode root = tree.newNode(nullptr);
    TreeNode seq = tree.newNode(root);
    tree.initSequence(seq, "Seq1");
    TreeNode ch = tree.newChannel(seq);
    // A tree node points at its record, so the channel's fields can be set directly through the
    // cast.
    auto* c = static_cast<Stim::ChannelRec*>(ch);
    PhotoParams p;
    std::string message;
    PhotoImaging::SetDefaults(p, 1, false);
    c->flags = 0;
    // A channel without the wavelength flag is not an excitation channel. The result is false, but
    // the empty message tells the caller that this is no error.
    EXPECT_FALSE(PhotoImaging::CheckPhotoChannel(p, ch, message));
    EXPECT_TRUE(message.empty());
    c->flags = Stim::ChannelFlag::Wavelength;
    c->photoSegments = 2;
    struct Case {
        int kind;
        uint8_t mode;
        int16_t da;
        uint8_t fixedMode;
        int16_t fixedDa;
    };
    // Kinds 1 and 4 need an analog output on the filter DAC, which is 1 by default; kind 2 needs
    // the digital word on channel 0. The cases have a wrong channel, a wrong mode, and both wrong.
    for (const Case& k : {Case{1, Stim::AnalogOutput, 3, Stim::AnalogOutput, 1}, Case{4, Stim::DigitalWordOut, 1, Stim::AnalogOutput, 1},
                          Case{2, Stim::AnalogOutput, 1, Stim::DigitalWordOut, 0}}) {
        SCOPED_TRACE(k.kind);
        PhotoImaging::SetDefaults(p, k.kind, false);
        c->daMode = k.mode;
        c->daChannel = k.da;
        // The check reports the wrong output and corrects the channel in the same call, so this
        // message appears once.
        EXPECT_FALSE(PhotoImaging::CheckPhotoChannel(p, ch, message));
        EXPECT_EQ("Photometry: Incorrect DA-channel!", message);
        EXPECT_EQ(k.fixedMode, c->daMode);
        EXPECT_EQ(k.fixedDa, c->daChannel);
        // Corrected: the next check goes on to the segments.
        message.clear();
        EXPECT_FALSE(PhotoImaging::CheckPhotoChannel(p, ch, message));
        // The number of segments is read from the tree, so the expected text does not rest on how
        // many a new channel starts with.
        EXPECT_EQ("Photometry: The stimulus has " + std::to_string(Tree::childCount(ch)) +
                      " segments but requires at least 2.",
                  message);
    }
    // The record is still of kind 2 and the channel was corrected for it in the loop, so the
    // segments are the last thing in the way.
    while (Tree::childCount(ch) < 2)
        tree.newSegment(ch);
    EXPECT_TRUE(PhotoImaging::CheckPhotoChannel(p, ch, message));
}

TEST_F(Photo, TitlesAndModeNames)
{
    // SetUp leaves the photometry kind at 1 and the imaging kind at 0. Once imaging is set it
    // takes the title although photometry is still set, and with neither the title names both.
    PhotoImaging::SetTitle();
    EXPECT_STREQ("Photometry", PhotoImaging::Title());
    gImagingKind = 1;
    PhotoImaging::SetTitle();
    EXPECT_STREQ("Imaging", PhotoImaging::Title());
    gImagingKind = gPhotoKind = 0;
    PhotoImaging::SetTitle();
    EXPECT_STREQ("Photometry/Imaging", PhotoImaging::Title());
    char text[16] = "keep";
    // Mode 6 has no name, so the buffer keeps its content. The length 15 leaves one byte of the 16
    // for the terminator.
    EXPECT_FALSE(PhotoImaging::PhotoModeName(6, text, 15));
    EXPECT_STREQ("keep", text);
    EXPECT_TRUE(PhotoImaging::PhotoModeName(4, text, 15));
    EXPECT_STREQ("Photo_R", text);
    EXPECT_TRUE(PhotoImaging::PhotoModeName(15, text, 15));
    EXPECT_STREQ("Image_Ca", text);
    // Two conditions must hold together: bit 4 set in the first argument and an accepted kind in
    // the second. The two refusals break one of them each.
    EXPECT_TRUE(PhotoImaging::IsPhotoTraceKind(4 | 1, 31));
    EXPECT_FALSE(PhotoImaging::IsPhotoTraceKind(1, 31));
    EXPECT_FALSE(PhotoImaging::IsPhotoTraceKind(4, 81));
}

}  // namespace
