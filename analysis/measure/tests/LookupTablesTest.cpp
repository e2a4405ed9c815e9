// Lookup-table files as a user writes them, the built-in amplifier tables, and the two
// questions the amplifier panels ask of a table.
#include "analysis/measure/LookupTables.h"

#include "acquisition/AmplLink.h"
#include "acquisition/StimLinks.h"
#include "app/IOFiles.h"
#include "settings/Settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using LookupTables::LookupTable;

// What the program would show in message boxes and write as notebook lines. Both are global
// because the procedures that fill them are lambdas without captures.
std::vector<std::string> gBoxes, gLines;

// Fixture that starts with no table named in the settings, catches messages in the two lists and
// offers a temporary folder for table files.
class Tables : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are shared by the whole process, so the copy is taken before anything is
        // changed and put back in TearDown.
        m_saved = Settings::values();
        gBoxes.clear();
        gLines.clear();
        StimLinks::Procs& p = StimLinks::procs();
        // Plain messages and I/O errors end up in one list, so a test can compare the exact
        // sequence a user would see.
        p.ok = [](const char* t) { gBoxes.push_back(t); };
        p.ioError = [](const char* t) { gBoxes.push_back(t); };
        p.beep = [] {};
        p.writeLine = [](const char* t) { gLines.push_back(t); };
        Settings::Values& v = Settings::values();
        // Emptying the table names and DAC modes keeps tables named in the settings out of the
        // test, so only those a test sets itself are loaded.
        for (Settings::UserParamRec* r : {&v.iGain, &v.bandwidth, &v.cSlow, &v.rSeries})
            r->LookupName[0] = 0;
        for (Settings::UserParamRec& r : v.adcTheo)
            r.LookupName[0] = 0;
        for (Settings::UserParamRec& r : v.userParams)
            r.LookupName[0] = 0;
        for (Settings::DacTheoRec& d : v.dacTheo)
            d.DacMode = 0;
        LookupTables::InitModule();
        LookupTables::ResetModule();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        Settings::values() = m_saved;
        // The procedures go back to their defaults so that later tests do not write into these
        // lists.
        StimLinks::procs() = StimLinks::Procs();
        LookupTables::ResetModule();
    }
    std::string Write(const char* name, const QByteArray& text)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // A plain EXPECT, because an ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // The QFile is closed when it goes out of scope, so the text is on disk before a caller
        // opens the path.
        return path.toStdString();
    }
    bool Load(const std::string& path, LookupTable& t, bool reciprocal = false)
    {
        // LoadTable needs a writable path, since it may replace it with the bare file name, so it
        // gets a copy. The 255 is the highest index of the buffer, not its size.
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
        return LookupTables::LoadTable(buffer, 255, t, reciprocal);
    }

    Settings::Values m_saved;
    QTemporaryDir m_dir;
};

TEST_F(Tables, FilesAsUsersWriteThem)
{
    // `count` is the number of entries less two: two entries give 0 and a single one gives -1. In
    // the refused cases the entries read are still in the table, and only `valid` tells that it
    // must not be used.
    const struct {
        const char* what;
        QByteArray text;
        bool ok;
        int count;
        std::vector<double> values;
        const char* box;
    } cases[] = {
        {"factor", "FACTOR = 1000\n10 1\n-10 2\n", true, 0, {1000, 2000}, nullptr},
        {"comments", "5 2 ; five volts\n; a whole comment line\n-5 4\n", true, 0, {2, 4}, nullptr},
        {"blank lines skipped, empty line ends", "1 1\n   \n2 2\n\n3 3\n", true, 0, {1, 2}, nullptr},
        {"one entry", "1 1\n", false, -1, {1}, "At least 2 ranges needed!"},
        {"letters", "1 1\n2 2\nabc\n4 4\n", false, 0, {1, 2}, "Loading table: conversion error in line 3"},
        {"bad factor", "FACTOR 1000\n1 1\n2 2\n", false, 0, {1, 2}, "Loading table: error while converting \"FACTOR\"!"},
        {"long line", "1 1\n2 2\n3 " + QByteArray(130, '3') + "\n", false, 0, {1, 2},
         "Loading table: conversion error in line 3"},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole test, so the messages of the previous case have to be
        // cleared here.
        gBoxes.clear();
        LookupTable t;
        EXPECT_EQ(Load(Write("t.txt", c.text), t), c.ok) << c.what;
        EXPECT_EQ(t.valid, c.ok ? 1 : 0) << c.what;
        EXPECT_EQ(t.count, c.count) << c.what;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_DOUBLE_EQ(t.value[i], c.values[i]) << c.what << " " << i;
        // Exactly one message is expected, or none at all when the case names none.
        if (c.box)
            EXPECT_EQ(gBoxes, std::vector<std::string>{c.box}) << c.what;
        else
            EXPECT_TRUE(gBoxes.empty()) << c.what;
    }
}

TEST_F(Tables, SeventyLinesKeepSixty)
{
    QByteArray text;
    // Line i holds i and 2 * i, so the last entry kept, number 59, has the value 118. Sixty
    // entries make a count of 58.
    for (int i = 0; i < 70; ++i)
        text += QByteArray::number(i) + " " + QByteArray::number(i * 2) + "\n";
    LookupTable t;
    EXPECT_TRUE(Load(Write("big.txt", text), t));
    EXPECT_EQ(t.count, 58);
    EXPECT_EQ(t.value[59], 118);
    EXPECT_EQ(gBoxes,
              std::vector<std::string>{"Loading stopped: there are too many entries for the lookup table (max. is 59) !"});
}

TEST_F(Tables, ReciprocalTablesRefuseZero)
{
    LookupTable t;
    EXPECT_TRUE(Load(Write("g.txt", "1 2\n2 4\n"), t, true));
    // A reciprocal table stores 1 / (1e9 * value), so the 2 in the file becomes 5e-10.
    EXPECT_DOUBLE_EQ(t.value[0], 1 / (1e9 * 2));
    EXPECT_FALSE(Load(Write("z.txt", "1 2\n2 0\n"), t, true));
    // Zero has no reciprocal, so its line counts as a conversion error. That leaves one entry,
    // which brings the second message; the order is checked too.
    EXPECT_EQ(gBoxes, (std::vector<std::string>{"Loading table: conversion error in line 2", "At least 2 ranges needed!"}));
}

TEST_F(Tables, AMissingFileIsLookedForInTheDefaultFolder)
{
    const QString folder = QString::fromLocal8Bit(LookupTables::DefaultFolder());
    EXPECT_EQ(folder, IOFiles::appDir() + "LookupTables/");
    // The loader falls back to the application's own folder, so the test file has to be written
    // there and not in the temporary one.
    QDir().mkpath(folder);
    QFile f(folder + "DefaultPlaceTable");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1 10\n2 20\n");
    // Closing flushes the text; without it the loader could find the file still empty.
    f.close();
    char path[256] = "/nowhere/at/all/DefaultPlaceTable";
    LookupTable t;
    EXPECT_TRUE(LookupTables::LoadTable(path, 255, t, false));
    // The path is rewritten to the bare name when the table was found in the default folder, so
    // that name is what the caller keeps.
    EXPECT_STREQ(path, "DefaultPlaceTable");
    // This file lies outside the temporary folder and would otherwise be left behind.
    f.remove();

    char gone[256] = "/nowhere/NoSuchTable";
    // Set beforehand so that the check below shows the failed load clearing the flag.
    t.valid = 1;
    EXPECT_FALSE(LookupTables::LoadTable(gone, 255, t, false));
    EXPECT_EQ(t.valid, 0);
    EXPECT_EQ(gBoxes, std::vector<std::string>{"Error loading Lookup Table"});

    gLines.clear();
    LookupTables::LoadNamedTable("NoSuchTable", t, false);
    EXPECT_EQ(gLines, std::vector<std::string>{"table NOT loaded: \"NoSuchTable\".  "});
}

TEST_F(Tables, AxonTelegraphsBuiltInAndAskedOf)
{
    Settings::Values& v = Settings::values();
    v.activeAmpl = 9;
    v.currentIn = 0;
    // Fills in the table names and sources for the chosen amplifier, then tries to load files of
    // those names.
    LookupTables::SetUpTables(true);
    EXPECT_STREQ(v.iGain.LookupName, "IGainTable_Axon200A");
    EXPECT_EQ(v.iGain.Source, 3);
    EXPECT_STREQ(v.bandwidth.LookupName, "BandwidthTable_Axon200A");
    EXPECT_EQ(v.bandwidth.Source, 4);
    // No files of those names anywhere: the loads fail, the built-in entries stay.
    EXPECT_EQ(LookupTables::CurrentGain().valid, 0);
    EXPECT_EQ(LookupTables::Ad(4).valid, 0);
    // The exact number of failed loads is checked, so an additional attempt would show up as well.
    EXPECT_EQ(std::count(gBoxes.begin(), gBoxes.end(), std::string("Error loading Lookup Table")), 3);
    const LookupTable& gain = LookupTables::CurrentGain();
    EXPECT_EQ(gain.count, 11);
    EXPECT_DOUBLE_EQ(gain.value[0], 1 / (1e9 * 500));
    EXPECT_EQ(LookupTables::Ad(4).count, 3);
    EXPECT_DOUBLE_EQ(LookupTables::Ad(4).value[0], 50000);

    // Gain steps: 1 / NextRange(1 / gain).
    const double g = 1e9 * 3;   // between 2 and 5 mV/pA
    // `true` asks for the next larger table value. The gain table holds reciprocals, so the larger
    // value there is the smaller gain, 2 and not 5; in the bandwidth table, 5500 goes up to 10000.
    EXPECT_DOUBLE_EQ(1 / LookupTables::NextRange(1 / g, gain, true), 1e9 * 2);
    EXPECT_DOUBLE_EQ(1 / LookupTables::NextRange(1 / g, gain, false), 1e9 * 5);
    EXPECT_DOUBLE_EQ(LookupTables::NextRange(5500, LookupTables::Ad(4), true), 10000);
    // Values outside the table are moved to its nearer end, 50000 or 1000, while 3000 is kept
    // although it need not be an entry.
    EXPECT_DOUBLE_EQ(LookupTables::Clamp(1e6, LookupTables::Ad(4)), 50000);
    EXPECT_DOUBLE_EQ(LookupTables::Clamp(10, LookupTables::Ad(4)), 1000);
    EXPECT_DOUBLE_EQ(LookupTables::Clamp(3000, LookupTables::Ad(4)), 3000);
}

TEST_F(Tables, QuestionsOnOddTables)
{
    LookupTable negative;
    EXPECT_TRUE(Load(Write("n.txt", "1 -5\n2 -3\n"), negative));
    // With only negative values the upper limit is 0 and not -3, and NextRange answers 0 as well.
    // The lower end still holds at -5.
    EXPECT_EQ(LookupTables::Clamp(4, negative), 0);
    EXPECT_EQ(LookupTables::Clamp(-10, negative), -5);
    EXPECT_EQ(LookupTables::NextRange(100, negative, true), 0);

    // A table that never held two entries answers the value it is asked about.
    LookupTable one;
    EXPECT_FALSE(Load(Write("o.txt", "1 7\n"), one));
    // A single entry gives a count of -1, too few for a range, so the question is answered with
    // the value that was passed in.
    EXPECT_EQ(LookupTables::Clamp(3.5, one), 3.5);
    EXPECT_EQ(LookupTables::NextRange(3.5, one, true), 3.5);
    EXPECT_EQ(LookupTables::Clamp(3.5, LookupTable()), 3.5);
}

TEST_F(Tables, KorvTwoAndTheDaTablesReachTheirUsers)
{
    Settings::Values& v = Settings::values();
    v.activeAmpl = 8;
    v.currentIn = 0;
    const std::string da = Write("da1.txt", "FACTOR = 2\n-1 -3\n1 3\n");
    // Switches on the table for this DA channel; the file's path is given in TextBuffer.
    v.dacTheo[1].DacMode = 1;
    std::snprintf(v.dacTheo[1].TextBuffer, sizeof v.dacTheo[1].TextBuffer, "%s", da.c_str());
    LookupTables::SetUpTables(true);
    EXPECT_EQ(LookupTables::CurrentGain().count, 9);
    EXPECT_EQ(LookupTables::Da(1).valid, 1);
    const StimLinks::LookupTable& out = StimLinks::Lookup(1);
    EXPECT_TRUE(out.valid);
    EXPECT_EQ(out.count, 0);
    // FACTOR scales the second column only: 3 becomes 6, while the threshold -1 stays as written.
    EXPECT_EQ(out.value[1], 6);
    EXPECT_EQ(out.threshold[0], -1);
    EXPECT_EQ(std::count(gLines.begin(), gLines.end(), "table loaded: \"" + da + "\".  "), 1);
    EXPECT_TRUE(AmplLink::vars().gainTableOn);
    // This count is the plain number of entries, so 11 here belongs to the table's count of 9.
    EXPECT_EQ(AmplLink::vars().gainTableCount, 11);
    // The amplifier's copy holds the gains (V/A) the I/O control's entry is held to.
    const LookupTable& gain = LookupTables::CurrentGain();
    // One side holds the gain and the other its reciprocal, so each product must be 1.
    for (int i = 0; i < AmplLink::vars().gainTableCount; ++i)
        EXPECT_DOUBLE_EQ(AmplLink::vars().gainTable[i] * gain.value[i], 1) << i;
}

// Truncations and byte flips of a valid file: every one is read or refused, none crashes.
TEST_F(Tables, DamagedFilesAreReadOrRefused)
{
    QByteArray valid = "FACTOR = 1e-3\n";
    for (int i = 0; i < 20; ++i)
        valid += QByteArray::number(i * 0.5 - 5) + " " + QByteArray::number(100 + i) + " ; row\n";
    // A fixed seed gives the same damaged files in every run, so a failing round can be repeated.
    std::mt19937 random(20251218);
    for (int round = 0; round < 200; ++round) {
        // The length is below the full size, so every round cuts something off, possibly
        // everything.
        QByteArray text = valid.left(int(random() % uint32_t(valid.size())));
        if (round % 2)
            for (int k = 0; k < 4 && !text.isEmpty(); ++k)
                text[int(random() % uint32_t(text.size()))] = char(random() % 256);
        LookupTable t;
        const bool ok = Load(Write("m.txt", text), t, round % 3 == 0);
        EXPECT_EQ(t.valid, ok ? 1 : 0);
        // `count` is entries less two, so this limit keeps the last entry inside the arrays. It
        // holds for refused files too.
        EXPECT_LE(t.count, LookupTables::kEntries - 2);
        if (ok) {
            // An accepted table has at least two entries.
            EXPECT_GE(t.count, 0);
        }
    }
}

}  // namespace
