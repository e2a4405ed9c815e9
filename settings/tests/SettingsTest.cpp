/*
 * Checks how the settings record travels to an ini file and back: the defaults, the stored keys
 * and their form, the limits applied after loading, and the handling of damaged files. Most tests
 * share a fixture that points the module at a temporary folder, collects its log lines and sets
 * the defaults. Files are written as raw text or read with a plain QSettings where the expectation
 * must not rest on the code under test. The record, folders, hooks and log sink are shared by the
 * whole process, so the order of the steps in SetUp and the removal of the sink matter.
 */
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsLog.h"

#include <QColor>
#include <QDataStream>
#include <QDateTime>
#include <QRectF>
#include <QSize>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

using namespace Settings;

namespace {

// Serves as the name of the group in the ini file and, with ".ini" added, as the name of the
// default settings file.
const char* const kApp = "QUELLOGRAPH";

// The 134 scalar keys of the program group, as the file must name them.
const char* const kScalarKeys[] = {
    "MaxSamplePoints_Setup", "MaxStimPoints_Setup", "MaxFFTSamples_Setup", "MaxFileBytes_Setup", 
    "SpectrumLogCompr_Setup", "AmplBoards_Setup", "AmplBoards2_Setup", "StoreOnQuit_Setup", "VerifyQuit_Setup", 
    "SaveStop_Setup", "MaxStimTraces_Setup", "ADBoard_Setup", "ActiveAmpl_Setup", "OldAmpl_Setup", 
    "AmplVersion_Setup", "ADBoardNo_Setup", "IsQuadro_Setup", "LastKorv4_Setup", "NextExpNumber_Setup", 
    "VCStimScale_Setup", "CCStimScale_Setup", "TestTrigAmplitude_Setup", "TestTrigChannel_Setup", 
    "TestTrigBit_Setup", "TestTrigMode_Setup", "WasKorv4N_Setup", "BatchCommKind_Setup", 
    "BatchCommAddresses_Setup", "BatchCommTarget_Setup", "BatchCommSync_Setup", "BatchCommPolling_Setup", 
    "ScientUnits_Setup", "AskForData_Setup", "NotebookStore_Setup", "FreezeZeroLine_Setup", 
    "OverlayTraces_Setup", "OverlaySweeps_Setup", "OverlayAll_Setup", "OverlayPages_Setup", "ExportTime_Setup", 
    "ShowLeak_Setup", "SubtractLeak_Setup", "SubtractZero_Setup", "AutoYScaling_Setup", "FixedXWidth_Setup", 
    "FixedYScale_Setup", "SubRefSeries_Setup", "SubTBuffers_Setup", "SECMOn_Setup", "ASCIISeparator_Setup", 
    "ASCIIHeaders_Setup", "ExportTarget_Setup", "ExportSweep_Setup", "ExportOnline_Setup", 
    "ExportStimulus_Setup", "IgorOS_Setup", "IgorGraph_Setup", "IgorMode_Setup", "IgorLayout_Setup", 
    "ExpTrace1_Setup", "ExpTrace2_Setup", "PgfPictMode_Setup", "PgfGridMode_Setup", "AutoName_Setup", 
    "HoldOut_Setup", "CurrentIn_Setup", "VoltageIn_Setup", "StartTime_Setup", "EndTime_Setup", "FixedXmin_Setup", 
    "FixedXmax_Setup", "BatchCommNoWrite_Setup", "OnlineExtend_Setup", "ShowDigIn_Setup", "ShowDigOut_Setup", 
    "SerialOn_Setup", "SerialWrite_Setup", "OnlineSweeps_Setup", "OnlineResults_Setup", "PhotoKind_Setup", 
    "ImagingKind_Setup", "DataPath_Setup", "DataFile_Setup", "StimPool_Setup", "OnlPool_Setup", "ProtPool_Setup", 
    "EquaPool_Setup", "UserQgPath_Setup", "SerialString_Setup", "PhotoParams_Setup", "LockInParams_Setup", 
    "Username_Setup", "Probes_Setup", "GraphsPerPage_Setup", "ShowSol_Setup", "IgorOneGraph_Setup", 
    "StartProtocol_Setup", "StartupName_Setup", "OncellName_Setup", "WholeCellName_Setup", "NameDescr_Setup", 
    "TempPath_Setup", "AmplWindMode_Setup", "ClearComment_Setup", "WipeAtStart_Setup", "TBufFullTrace_Setup", 
    "ShownListValues_Setup", "ShownTraces_Setup", "OnlineMaxSwp_Setup", "VmonInScale_Setup", "ShownValues_Setup", 
    "FixedProtocols_Setup", "AmplProtocols_Setup", "HideCtrlPGF_Setup", "HideCtrlProt_Setup", 
    "ShowAmplState_Setup", "ShowCapTrack_Setup", "ShowCSlow2_Setup", "ShowPgfLeaks_Setup", 
    "CompressVectors_Setup", "IncludeAnaHeaders_Setup", "StimRanging_Setup", "HideCompItems_Setup", 
    "GLPParams_Setup", "Scrivane_Setup", "HideDensityItems_Setup", "HideChargeItems_Setup", "AutoFilter_Setup", 
    "Elec3Mode_Setup", "LockInOn_Setup", "ChirpOn_Setup", "SolPoolOn_Setup", "PerfusionKind_Setup", 
    "SolPool_Setup", 
};

// Global, because the hook lambdas that write these two variables capture nothing. SetUp resets
// the counter, and the folder is overwritten when SetDefaults calls the hook.
QString g_workingDir;
int g_updateAmplKindCalls = 0;

// Puts the shared state of the settings module into a known condition before each test. The
// temporary folder is a member, so it disappears with the test and takes the files written there
// along.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        InitModule();
        // The environment must be complete before SetDefaults runs, because the default paths and
        // the user name are derived from it. The home folder "/home/a.b" yields the user name "a",
        // the part before the dot.
        environment().documentsPath = dir.path() + "/Docs";
        environment().homePath = "/home/a.b";
        environment().applicationName = kApp;
        folders() = Folders{};
        hooks() = Hooks{};
        // Stands in for changing the real working directory: it records the folder asked for and
        // reports success.
        hooks().setWorkingDir = [](const QString& f) { g_workingDir = f; return true; };
        g_updateAmplKindCalls = 0;
        lines.clear();
        // The sink captures this fixture, so TearDown has to remove it; a line logged later would
        // otherwise be written into a destroyed object.
        SettingsLog::SetSink([this](SettingsLog::Level, const QString& l) { lines << l; });
        SetDefaults(true);
        file = dir.path() + "/test.ini";
    }
    void TearDown() override { SettingsLog::SetSink(nullptr); }

    // A settings file written independently of the code under test.
    void WriteIni(const QByteArray& text)
    {
        // Truncating matters where a test writes the same file several times: the rest of a longer
        // earlier text would otherwise stay behind the new one.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray IniText()
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. When opening fails the test is marked as failed and an empty text comes
        // back.
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir;
    QString file;
    QStringList lines;
};

// The folder the defaults derive from the documents path. Paths in the tests are built from it, as
// the temporary folder has another name in each run.
QString DocsHome(const QTemporaryDir& d) { return d.path() + "/Docs/YELM/Quellograph/"; }

} // namespace

// Defaults as the file holds them after storing, read back with a plain QSettings.
TEST_F(SettingsTest, DefaultsAsStored)
{
    ASSERT_TRUE(StoreSettings(file));
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(kApp);
    const QString home = DocsHome(dir);
    // Note the two ways of counting: DacTheo_Setup is a QSettings array with a size entry and
    // numbers from 1, so "Dac-7" is under 8, whereas AdcTheo_Setup and the plain lists number from
    // 0. Trace_TcEnumerator_Setup holds the index minus one, from -1 at 0 to 35 at 36.
    const struct { const char* key; QVariant expected; } cases[] = {
        {"Header_Setup/FileID", "Quellograph"},
        {"Header_Setup/FileVersion", 1000},
        {"Header_Setup/NextMBBufferSize", 16},
        {"Header_Setup/LittleEndian", true},
        {"Header_Setup/NeverStored", false},
        {"Header_Setup/OS", 1},
        {"MaxSamplePoints_Setup", 500000},
        {"MaxStimPoints_Setup", 500000},
        {"MaxStimTraces_Setup", 5},
        {"MaxFileBytes_Setup", qlonglong(500000000)},
        {"MaxFFTSamples_Setup", 1024},
        {"OnlineSweeps_Setup", 1024},
        {"OnlineResults_Setup", 32},
        {"OnlineMaxSwp_Setup", 100},
        {"OnlineExtend_Setup", true},
        {"ShownTraces_Setup", 16},
        {"ShownValues_Setup", 4},
        {"ShownListValues_Setup", 16},
        {"StoreOnQuit_Setup", true},
        {"AskForData_Setup", true},
        {"WipeAtStart_Setup", true},
        {"ActiveAmpl_Setup", 11},
        {"OldAmpl_Setup", 11},
        {"AmplVersion_Setup", 84},
        {"AmplBoards_Setup", 1},
        {"AmplBoards2_Setup", 0},
        {"ADBoard_Setup", 3},
        {"ADBoardNo_Setup", 3},
        {"LastKorv4_Setup", 84},
        {"Probes_Setup", 1},
        {"HoldOut_Setup", 3},
        {"CurrentIn_Setup", 6},
        {"VoltageIn_Setup", 5},
        {"VCStimScale_Setup", 0.1},
        {"CCStimScale_Setup", 1e-9},
        {"VmonInScale_Setup", 0.1},
        {"TestTrigAmplitude_Setup", 5.0},
        {"IntSols_Setup/7", 0},
        {"VrefX2On_Setup/7", false},
        {"DacTheo_Setup/size", 8},
        {"DacTheo_Setup/1/Title", "Dac-0"},
        {"DacTheo_Setup/8/Title", "Dac-7"},
        {"DacTheo_Setup/8/YUnit", "V"},
        {"DacTheo_Setup/8/Factor", 1.0},
        {"AdcTheo_Setup/15/Title", "Adc-15"},
        {"AdcTheo_Setup/15/Value", 1.0},
        {"AdcTheo_Setup/15/Source", 16},
        {"AdcTheo_Setup/0/OldValue", -DBL_MAX},
        {"IGain_Setup/Title", "Current Gain"},
        {"IGain_Setup/YUnit", "A/V"},
        {"IGain_Setup/Value", 1e-9},
        {"IGain_Setup/Source", 17},
        {"RSeries_Setup/YUnit", QString::fromLatin1(" \xCE\xA9")},
        {"Temperature_Setup/YUnit", QString::fromLatin1("\xC2\xB0" "C")},
        {"Temperature_Setup/Default", 20.0},
        {"SealResistance_Setup/DoShow", true},
        {"Bandwidth_Setup/Value", 1e4},
        {"LockInExtPhase_Setup/YUnit", QString::fromLatin1("\xC2\xB0")},
        {"UserParam9_Setup/Title", "User_9"},
        {"UserParam9_Setup/Source", 16},
        {"DataPath_Setup", dir.path() + "/Docs/YELM/Data/"},
        {"DataFile_Setup", home + "DemoData.dat"},
        {"StimPool_Setup", home + "DefPgf.pgf"},
        {"OnlPool_Setup", home + "DefAna.onl"},
        {"ProtPool_Setup", home + "DefProt.pro"},
        {"EquaPool_Setup", home + "DefEquations.txt"},
        {"SolPool_Setup", home + "DefSolutions.sol"},
        {"UserQgPath_Setup", home},
        {"TempPath_Setup", ""},
        {"NameDescr_Setup", "[USER]_[DATE2]_[001]"},
        {"Username_Setup", "a"},
        {"NextExpNumber_Setup", 1},
        {"TestSeries_Setup/0", "TestSeries"},
        {"TestSeries_Setup/7", "TestSeries7"},
        {"ValueName_Setup/0", "Value-1"},
        {"ValueName_Setup/31", "Value-32"},
        {"Value_Setup/31", 0.0},
        {"AmplProtName_Setup/23", ""},
        {"EndTime_Setup", 1.0},
        {"FixedXmax_Setup", 1.0},
        {"FixedYmin_Setup/36", 0.0},
        {"FixedYmax_Setup/0", 1.0},
        {"FixedYmax_Setup/36", 1.0},
        {"DispGain_Setup/36", 1.0},
        {"DispOffset_Setup/36", 0.0},
        {"AutoGain_Setup/36", 1.0},
        {"AutoOffset_Setup/36", 0.0},
        {"DigBandwidth_Setup/36", 0.0},
        {"Trace_TcKind_Setup/36", 0},
        {"Trace_TcEnumerator_Setup/0", -1},
        {"Trace_TcEnumerator_Setup/36", 35},
        {"FreezeZeroLine_Setup", true},
        {"SubtractLeak_Setup", true},
        {"HideDensityItems_Setup", true},
        {"ShowSol_Setup", 1},
        {"ASCIISeparator_Setup", ", "},
        {"IgorOS_Setup", 1},
        {"GraphsPerPage_Setup", 10},
        {"ExpTrace2_Setup", 2},
        {"BatchCommPolling_Setup", true},
        {"PgfGridMode_Setup", 2},
        {"SolPoolOn_Setup", true},
        {"PerfusionKind_Setup", ""},
        {"FitParams_Setup/2047", 0},
        {"AmplParams_Setup/0", 0},
        {"PrinterParams_Setup/LM", 0.1},
        {"PrinterParams_Setup/RM", 0.04},
        {"PrinterParams_Setup/TM", 0.02},
        {"PrinterParams_Setup/BM", 0.04},
        {"PrinterParams_Setup/LaserRows", 3},
        {"PrinterParams_Setup/LaserCols", 1},
        {"PrinterParams_Setup/TextSize", 10},
        {"PrinterParams_Setup/TextFont", 4},
        {"PrinterParams_Setup/PrintFrame", true},
        {"PrinterParams_Setup/PrintComment", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant got = s.value(c.key);
        // Separates a missing key from a stored zero, false or empty text, which the conversions
        // below could not tell apart.
        ASSERT_TRUE(got.isValid());
        // The type of the expected value chooses the comparison, since a value read from an ini
        // file may come back as text. Doubles are compared with a small tolerance, integers as 64
        // bits so that the file size limit fits, and the rest as text.
        switch (c.expected.type()) {
        case QVariant::Double: EXPECT_DOUBLE_EQ(got.toDouble(), c.expected.toDouble()); break;
        case QVariant::Int:
        case QVariant::LongLong: EXPECT_EQ(got.toLongLong(), c.expected.toLongLong()); break;
        case QVariant::Bool: EXPECT_EQ(got.toBool(), c.expected.toBool()); break;
        default: EXPECT_EQ(got.toString(), c.expected.toString()); break;
        }
    }
    // The two Rs-compensation values of the amplifier block, little-endian at 152 and 160.
    for (int base : {152, 160}) {
        // The block is stored with one key per byte. The eight bytes from the base on are
        // collected and read as one little-endian double, whatever the byte order of the machine
        // running the test.
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = uint8_t(s.value(QString("AmplParams_Setup/%1").arg(base + i)).toUInt());
        EXPECT_DOUBLE_EQ(qFromLittleEndian<double>(bytes), 0.02) << base;
    }
    // Folders and the working directory.
    EXPECT_EQ(folders().homeFolder, DocsHome(dir));
    // SetDefaults also names the settings file, from the home folder and the application name, and
    // moves the working directory there through the hook.
    EXPECT_EQ(folders().settingsFile, DocsHome(dir) + "QUELLOGRAPH.ini");
    EXPECT_EQ(g_workingDir, DocsHome(dir));
}

TEST_F(SettingsTest, FileHoldsEveryKeyInItsValueForm)
{
    ASSERT_TRUE(StoreSettings(file));
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(kApp);
    for (const char* key : kScalarKeys)
        EXPECT_TRUE(s.contains(key)) << key;
    // The count is tested from both sides: the entry at count - 1 must exist and the one at count
    // must not, so FixedYmin_Setup ends at 36.
    const struct { const char* name; int count; } indexed[] = {
        {"FixedYmin_Setup", 37}, {"FixedYmax_Setup", 37}, {"DispGain_Setup", 37},
        {"DispOffset_Setup", 37}, {"AutoGain_Setup", 37}, {"AutoOffset_Setup", 37},
        {"DigBandwidth_Setup", 37}, {"Trace_TcEnumerator_Setup", 37}, {"Trace_TcKind_Setup", 37},
        {"TestSeries_Setup", 8}, {"IntSols_Setup", 8}, {"ExtSols_Setup", 8}, {"VrefX2On_Setup", 8},
        {"Value_Setup", 32}, {"ValueName_Setup", 32}, {"AmplProtName_Setup", 24},
        {"FitParams_Setup", 2048}, {"AmplParams_Setup", 1024},
    };
    for (const auto& ix : indexed) {
        EXPECT_TRUE(s.contains(QString("%1/%2").arg(ix.name).arg(ix.count - 1))) << ix.name;
        EXPECT_FALSE(s.contains(QString("%1/%2").arg(ix.name).arg(ix.count))) << ix.name;
    }
    for (QString group : {"IGain_Setup", "CSlow_Setup", "RSeries_Setup", "GLeak_Setup",
                              "CellPotential_Setup", "Temperature_Setup", "RsValue_Setup",
                              "PipettePressure_Setup", "RMSNoise_Setup", "PipetteResistance_Setup",
                              "SealResistance_Setup", "Bandwidth_Setup", "LockInExtPhase_Setup",
                              "UserParam0_Setup", "UserParam9_Setup", "AdcTheo_Setup/0", "AdcTheo_Setup/15"}) {
        s.beginGroup(group);
        QStringList keys = s.childKeys();
        // Sorted, so that the comparison depends on the set of ten fields and not on the order in
        // which they are delivered. The reserved bytes of a record must not turn up among them.
        keys.sort();
        EXPECT_EQ(keys, QStringList({"Default", "DoShow", "Factor", "LookupName", "Offset", "OldValue",
                                     "Source", "Title", "Value", "YUnit"}))
            << group.toStdString();
        s.endGroup();
    }
    EXPECT_FALSE(s.contains("AdcTheo_Setup/16/Title"));

    // The raw text is examined, because QSettings would return the same value for a plain number
    // and for an "@Variant(" entry. The form depends on the setting: MaxFileBytes_Setup is a plain
    // number, while ActiveAmpl_Setup is a variant.
    const QByteArray text = IniText();
    for (const char* form : {"[QUELLOGRAPH]", "Header_Setup\\FileID=Quellograph", "MaxFileBytes_Setup=500000000",
                             "VerifyQuit_Setup=true", "ActiveAmpl_Setup=@Variant(", "HoldOut_Setup=@Variant(",
                             "AmplVersion_Setup=@Variant(", "PgfGridMode_Setup=@Variant(",
                             "PhotoParams_Setup=@ByteArray(", "LockInParams_Setup=@ByteArray(",
                             "DacTheo_Setup\\size=8", "DacTheo_Setup\\1\\Title=Dac-0",
                             "Trace_TcEnumerator_Setup\\0=@Variant(", "VCStimScale_Setup=0.1",
                             "NameDescr_Setup=[USER]_[DATE2]_[001]"})
        EXPECT_TRUE(text.contains(form)) << form;
}

TEST_F(SettingsTest, PartialDefaultsKeepHardwareChoice)
{
    // Gives the hardware choice and some other settings values unlike their defaults, so that
    // after the partial reset each field shows whether it was kept or set back.
    Values& v = values();
    v.activeAmpl = 4; v.oldAmpl = 5; v.amplVersion = 'C'; v.amplBoards = 3; v.amplBoards2 = 1;
    v.isQuadro = true; v.adBoard = 4; v.adBoardNo = 4; v.holdOut = 1; v.currentIn = 2; v.voltageIn = 3;
    v.maxSamplePoints = 1000; v.vrefX2On[2] = true; v.dispGain[5] = 7; v.traceTcEnumerator[3] = 99;
    // The two byte blocks get patterns of their own, as SetDefaults is expected to leave them
    // untouched.
    std::memset(v.photoParams.Bytes, 0xAB, sizeof v.photoParams.Bytes);
    std::memset(v.lockInParams.Bytes, 0xCD, sizeof v.lockInParams.Bytes);
    folders().settingsFile = "/elsewhere/Other.ini";
    g_workingDir.clear();

    // With false, the amplifier, interface and channel choices stay while the other settings go
    // back to their defaults, for example traceTcEnumerator[3] from 99 to 2. The settings file
    // name and the working directory are set anew as well.
    SetDefaults(false);
    EXPECT_EQ(v.activeAmpl, 4); EXPECT_EQ(v.oldAmpl, 5); EXPECT_EQ(v.amplVersion, 'C');
    EXPECT_EQ(v.amplBoards, 3); EXPECT_EQ(v.amplBoards2, 1); EXPECT_TRUE(v.isQuadro);
    EXPECT_EQ(v.adBoard, 4); EXPECT_EQ(v.adBoardNo, 4);
    EXPECT_EQ(v.holdOut, 1); EXPECT_EQ(v.currentIn, 2); EXPECT_EQ(v.voltageIn, 3);
    EXPECT_EQ(v.maxSamplePoints, 500000);
    EXPECT_FALSE(v.vrefX2On[2]);
    EXPECT_EQ(v.dispGain[5], 1.0);
    EXPECT_EQ(v.traceTcEnumerator[3], 2);
    EXPECT_EQ(v.photoParams.Bytes[1023], 0xAB);
    EXPECT_EQ(v.lockInParams.Bytes[0], 0xCD);
    EXPECT_EQ(folders().settingsFile, DocsHome(dir) + "QUELLOGRAPH.ini");
    EXPECT_EQ(g_workingDir, DocsHome(dir));

    // With true the hardware choice is reset too, but the photo block still keeps its bytes. A
    // caller who wants that block empty has to clear it separately.
    SetDefaults(true);
    EXPECT_EQ(v.activeAmpl, 11); EXPECT_EQ(v.adBoard, 3); EXPECT_EQ(v.holdOut, 3); EXPECT_FALSE(v.isQuadro);
    EXPECT_EQ(v.photoParams.Bytes[1023], 0xAB);
}

TEST_F(SettingsTest, LongTextsAreCutToTheirField)
{
    // Both names are longer than the fields derived from them: the path ends after 255 characters
    // with the terminator at index 255, and the user name after 79.
    environment().documentsPath = "/" + QString(300, 'd');
    environment().homePath = "/home/" + QString(100, 'u') + ".x";
    SetDefaults(true);
    const Values& v = values();
    EXPECT_EQ(Text(v.equaPool).size(), 255);
    EXPECT_EQ(v.equaPool[255], 0);
    EXPECT_EQ(Text(v.username), QString(79, 'u'));

    char field[4];
    // A field of 4 bytes holds three characters. The euro sign has no Latin-1 code and becomes
    // '?', so "a", '?' and "b" remain and "cd" is cut off.
    SetText(field, QString::fromUtf8("a\xE2\x82\xAC" "bcd")); // euro sign is not Latin-1
    EXPECT_EQ(Text(field), "a?b");
}

TEST(ExportExtension, ByTarget)
{
    // The targets 0 to 5 have an extension; 6, the first value behind them, and 255, the largest
    // the byte can hold, give an empty one.
    const struct { int target; const char* ext; } cases[] = {
        {0, ".asc"}, {1, ".itx"}, {2, ".mat"}, {3, ".pic"}, {4, ".inf"}, {5, ".pdf"}, {6, ""}, {255, ""}};
    for (const auto& c : cases) {
        values().exportTarget = uint8_t(c.target);
        EXPECT_EQ(ExportExtension(), QByteArray(c.ext)) << c.target;
    }
}

TEST(AmplParamsLayout, FieldsAtTheirFileOffsets)
{
    // Both records start zeroed, since the memcmp at the end compares them whole, including fields
    // that were never set.
    AmplParams p{};
    p.Ampl_RsCompOvershoot = 0.5;
    // The digits make the byte order visible: in little-endian form 0x01020304 has 04 at offset 64
    // and 01 at offset 67, and 0x0506 has 06 at offset 144 and 05 at 145.
    p.Ampl_CSlowCycles = 0x01020304;
    p.Ampl_ProbeSelProbes = 0x0506;
    p.Ampl_CCGain[7] = 9;
    std::strcpy(p.Ampl_SerialNumber1, "SN");
    uint8_t b[1024];
    EncodeAmplParams(p, b);
    EXPECT_DOUBLE_EQ(qFromLittleEndian<double>(b + 152), 0.5);
    EXPECT_EQ(b[64], 0x04); EXPECT_EQ(b[67], 0x01);
    EXPECT_EQ(b[144], 0x06); EXPECT_EQ(b[145], 0x05);
    EXPECT_EQ(b[191], 9);
    EXPECT_EQ(b[71], 'S'); EXPECT_EQ(b[72], 'N');
    AmplParams back{};
    DecodeAmplParams(b, back);
    EXPECT_EQ(std::memcmp(&back, &p, sizeof p), 0);
}

namespace {

// Gives every setting a value other than its default (and valid for its limits).
void Scramble(Values& v)
{
    // Counts through the entries of all keys, so that neighbouring entries of a list get different
    // texts and numbers and an exchanged index shows up.
    int n = 0;
    for (const KeyInfo* k = Keys().begin; k != Keys().end; ++k) {
        for (int i = 0; i < k->count; ++i, ++n) {
            // The address is untyped; the kind given by the key table decides which C++ type lies
            // behind it. Table and record must agree, or the write below hits the wrong number of
            // bytes.
            void* p = EntryAddress(*k, v, i);
            switch (k->kind) {
            case Kind::Bool: *static_cast<bool*>(p) = !*static_cast<bool*>(p); break;
            case Kind::I8: *static_cast<int8_t*>(p) += 1; break;
            // Adds 1 to 7, so the result differs from the default even when the byte wraps round
            // at 256. A value of 3 with n = 10 becomes 3 + 1 + 3 = 7.
            case Kind::U8: *static_cast<uint8_t*>(p) = uint8_t(*static_cast<uint8_t*>(p) + 1 + n % 7); break;
            case Kind::I16: *static_cast<int16_t*>(p) += 1; break;
            case Kind::I32: *static_cast<int32_t*>(p) += 1; break;
            case Kind::I64: *static_cast<int64_t*>(p) += 1; break;
            // Never a plain multiple of the default: 1.0 becomes 3.25 at n = 0, and a default of 0
            // still turns into 0.25 + n.
            case Kind::F64: *static_cast<double*>(p) = *static_cast<double*>(p) * 3 + 0.25 + n; break;
            case Kind::Text:
                // Longer than its field in every case, so the text fills the field up to the
                // terminator. It also contains separators and a quote, which the ini format has to
                // quote or escape.
                SetText(static_cast<char*>(p), size_t(k->textSize),
                        QString("t%1 \xE4=,;\"").arg(n) + QString(k->textSize, 'z'));
                break;
            }
        }
    }
    // Set after the loop to replace its value: 5000000000 does not fit into 32 bits, and the 200
    // below does not fit into a signed byte, so storing either in too narrow a type would show.
    v.maxFileBytes = 5000000000LL;
    v.pgfGridMode = 200;
    // Filled field by field, with values that depend on the channel, so that entries swapped by an
    // index shifted by one are noticed.
    for (int i = 0; i < kDacChannels; ++i) {
        SetText(v.dacTheo[i].TextBuffer, QString("buf %1").arg(i));
        SetText(v.dacTheo[i].Title, QString("D%1").arg(i));
        v.dacTheo[i].Factor = 2.5 + i;
        v.dacTheo[i].Offset = -i;
        v.dacTheo[i].DacMode = uint8_t(i + 1);
    }
    // Fills one parameter record with values made from i. DoShow is flipped and not set, since its
    // default differs between records. The reserved bytes get 7 and 9 and must come back as 0.
    auto scrambleParam = [](UserParamRec& r, int i) {
        SetText(r.LookupName, QString("lut%1.txt").arg(i));
        SetText(r.Title, QString("P%1").arg(i));
        SetText(r.YUnit, "mV");
        r.Factor = 1.5 * i; r.Offset = -0.5; r.Value = 1e-12 * i; r.Default = 3;
        r.OldValue = DBL_MAX; r.DoShow = !r.DoShow; r.Source = uint8_t(i % 18);
        r.Reserved1 = 7; r.Reserved2 = 9; // never stored
    };
    for (int i = 0; i < kAdcChannels; ++i)
        scrambleParam(v.adcTheo[i], i);
    // The named records count from 100 and the user parameters from 200, so their texts cannot be
    // mistaken for those of the input channels, which use 0 and up.
    int i = 100;
    for (const UserParamInfo* u = NamedUserParams().begin; u != NamedUserParams().end; ++u)
        scrambleParam(*u->record(v), i++);
    for (int j = 0; j < kUserParams; ++j)
        scrambleParam(v.userParams[j], 200 + j);
    // The fixed seed gives the same bytes in each run. Random contents include zeros, quotes and
    // bytes above 127, which the byte array form in the file has to carry unchanged.
    std::mt19937 rng(13);
    for (auto& b : v.photoParams.Bytes) b = uint8_t(rng());
    for (auto& b : v.lockInParams.Bytes) b = uint8_t(rng());
    v.amplParams.Ampl_TestPulseInt = 0.125;
    v.amplParams.Ampl_ProbeSelTop = -3;
    std::strcpy(v.amplParams.Ampl_DeviceNumber, "dev 7");
    // Unlike the reserved fields of the other records, this area belongs to the block stored byte
    // by byte and is expected back unchanged.
    v.amplParams.Reserved192[831] = 0x5A;
    // This setting is a QString and not a fixed character field, so the euro sign has to survive
    // here, whereas SetText would turn it into '?'.
    v.perfusionKind = QString::fromUtf8("Valve \xE2\x82\xAC-8");
    v.printerParams.Reserved1 = 5;
    v.printerParams.Reserved2 = 6;
    v.header.Reserved = 3;
}

// Takes the expected record first and the loaded one second; the order matters, as the reserved
// bytes are checked for zero in the loaded one alone. Texts are compared up to their terminator,
// so leftover bytes behind it do not count.
void ExpectSameParam(const UserParamRec& a, const UserParamRec& b, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(Text(a.LookupName), Text(b.LookupName));
    EXPECT_EQ(Text(a.Title), Text(b.Title));
    EXPECT_EQ(Text(a.YUnit), Text(b.YUnit));
    EXPECT_EQ(a.Factor, b.Factor); EXPECT_EQ(a.Offset, b.Offset); EXPECT_EQ(a.Value, b.Value);
    EXPECT_EQ(a.Default, b.Default); EXPECT_EQ(a.OldValue, b.OldValue);
    EXPECT_EQ(a.DoShow, b.DoShow); EXPECT_EQ(a.Source, b.Source);
    EXPECT_EQ(b.Reserved1, 0); EXPECT_EQ(b.Reserved2, 0);
}

} // namespace

TEST_F(SettingsTest, StoreThenLoadRestoresEverySetting)
{
    int collectCalls = 0;
    // A static pointer lets the hook lambda reach the local counter without a capture.
    static int* counter = nullptr;
    counter = &collectCalls;
    hooks().collectAmplSettings = [] { ++*counter; };
    hooks().updateAmplKind = [] { ++g_updateAmplKindCalls; };
    Scramble(values());
    // Copied before storing, so the later comparison would also reveal a setting that
    // StoreSettings itself changes.
    const Values stored = values();
    ASSERT_TRUE(StoreSettings(file));
    EXPECT_EQ(collectCalls, 1);
    EXPECT_FALSE(values().header.NeverStored);

    // Back to the defaults first, so that a scrambled value found after loading can only come from
    // the file. SetDefaults leaves the photo and lock-in blocks alone, which is why they are
    // zeroed by hand.
    SetDefaults(true);
    std::memset(values().photoParams.Bytes, 0, 1024);
    std::memset(values().lockInParams.Bytes, 0, 1024);
    ASSERT_EQ(LoadSettings(file), LoadResult::Loaded);
    EXPECT_EQ(g_updateAmplKindCalls, 1);
    // No line may be logged: the scrambled values have to lie inside the limits, as a corrected
    // value would be reported and would then differ from the stored one.
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();

    Values& v = values();
    Values want = stored;
    // The one intended difference: Scramble may have changed this flag, but storing sets it to
    // false, both in the record and in the file.
    want.header.NeverStored = false;
    for (const KeyInfo* k = Keys().begin; k != Keys().end; ++k) {
        // Texts are compared over the whole field and not just to the terminator, which works
        // because Scramble fills each field to its end.
        const size_t size = k->kind == Kind::Text ? size_t(k->textSize) : KindSize(k->kind);
        for (int i = 0; i < k->count; ++i)
            EXPECT_EQ(std::memcmp(EntryAddress(*k, v, i), EntryAddress(*k, want, i), size), 0)
                << EntryKey(*k, i).toStdString();
    }
    EXPECT_EQ(v.maxFileBytes, 5000000000LL);
    EXPECT_EQ(v.header.Reserved, 0);
    EXPECT_EQ(v.printerParams.Reserved1, 0);
    EXPECT_EQ(v.printerParams.Reserved2, 0);
    for (int i = 0; i < kDacChannels; ++i) {
        EXPECT_EQ(Text(v.dacTheo[i].TextBuffer), Text(want.dacTheo[i].TextBuffer));
        EXPECT_EQ(Text(v.dacTheo[i].Title), Text(want.dacTheo[i].Title));
        EXPECT_EQ(v.dacTheo[i].Factor, want.dacTheo[i].Factor);
        EXPECT_EQ(v.dacTheo[i].Offset, want.dacTheo[i].Offset);
        EXPECT_EQ(v.dacTheo[i].DacMode, want.dacTheo[i].DacMode);
    }
    for (int i = 0; i < kAdcChannels; ++i)
        ExpectSameParam(want.adcTheo[i], v.adcTheo[i], "adc");
    for (const UserParamInfo* u = NamedUserParams().begin; u != NamedUserParams().end; ++u)
        ExpectSameParam(*u->record(want), *u->record(v), u->group);
    for (int j = 0; j < kUserParams; ++j)
        ExpectSameParam(want.userParams[j], v.userParams[j], "user");
    EXPECT_EQ(std::memcmp(v.photoParams.Bytes, want.photoParams.Bytes, 1024), 0);
    EXPECT_EQ(std::memcmp(v.lockInParams.Bytes, want.lockInParams.Bytes, 1024), 0);
    EXPECT_EQ(std::memcmp(&v.amplParams, &want.amplParams, sizeof(AmplParams)), 0);
    EXPECT_EQ(v.perfusionKind, want.perfusionKind);
}

// The data and pool paths keep any folder name and length through the defaults and the
// settings file; a field the record's readers write directly takes over again.
TEST_F(SettingsTest, PathsKeepEveryCharacterThroughTheFile)
{
    // The folder name has a letter outside Latin-1 and is longer than the 255 characters of a path
    // field, so neither the field's character set nor its length may limit what the path functions
    // return.
    const QString docs = dir.path() + QString::fromUtf8("/\u0141ukasz ") + QString(260, 'x');
    environment().documentsPath = docs;
    SetDefaults(true);
    const QString home = docs + "/YELM/Quellograph/";
    // Holds functions, not values, so the same table is evaluated twice: after the defaults were
    // set and again after loading.
    const struct {
        const char* name;
        QString (*path)();
        QString want;
    } cases[] = {{"data path", ::Setup::dataPath, docs + "/YELM/Data/"},
                 {"data file", ::Setup::dataFile, home + "DemoData.dat"},
                 {"stimulus pool", ::Setup::stimPool, home + "DefPgf.pgf"},
                 {"analysis pool", ::Setup::onlPool, home + "DefAna.onl"},
                 {"protocol pool", ::Setup::protPool, home + "DefProt.pro"},
                 {"solution pool", ::Setup::solPool, home + "DefSolutions.sol"}};
    for (const auto& c : cases)
        EXPECT_EQ(c.path(), c.want) << c.name;
    ASSERT_TRUE(StoreSettings(file));
    // Another documents folder makes the defaults differ from the stored paths; without this step
    // the check after loading would pass even if the file had not been read.
    environment().documentsPath = dir.path() + "/Docs";
    SetDefaults(true);
    ASSERT_EQ(LoadSettings(file), LoadResult::Loaded);
    for (const auto& c : cases)
        EXPECT_EQ(c.path(), c.want) << c.name;

    SetText(values().dataPath, QStringLiteral("/plain/"));
    EXPECT_EQ(::Setup::dataPath(), QStringLiteral("/plain/"));
}

TEST_F(SettingsTest, StoreReplacesOnlyTheProgramGroup)
{
    // In the ini text a backslash separates group and key, so Header_Setup\Old is the key
    // Header_Setup/Old for QSettings. Both old keys lie inside the program's group and have to go,
    // while the two other groups must survive.
    WriteIni("[QUELLOGRAPH]\nObsolete_Setup=1\nHeader_Setup\\Old=2\n"
             "[Oscilloscope]\ngeometry=1 2 3 4\n[Description]\ncomment=my rig\n");
    ASSERT_TRUE(StoreSettings(file));
    QSettings s(file, QSettings::IniFormat);
    EXPECT_FALSE(s.contains("QUELLOGRAPH/Obsolete_Setup"));
    EXPECT_FALSE(s.contains("QUELLOGRAPH/Header_Setup/Old"));
    EXPECT_TRUE(s.contains("QUELLOGRAPH/MaxSamplePoints_Setup"));
    EXPECT_EQ(s.value("Oscilloscope/geometry").toString(), "1 2 3 4");
    EXPECT_EQ(s.value("Description/comment").toString(), "my rig");
}

TEST_F(SettingsTest, FilesWithoutProgramKeysChangeNothing)
{
    // Neither the default nor a value from the files, so the test notices both a file that was
    // taken over and a silent reset to the defaults.
    values().maxSamplePoints = 123456;
    // A header by itself does not count as settings: its FileID "Other" must not reach the record.
    // Keys of the right name in another group are ignored as well.
    const struct { const char* name; QByteArray text; } cases[] = {
        {"header only", "[QUELLOGRAPH]\nHeader_Setup\\FileID=Other\nHeader_Setup\\FileVersion=1\n"},
        {"other group", "[Other]\nMaxSamplePoints_Setup=7\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni(c.text);
        EXPECT_EQ(LoadSettings(file), LoadResult::NoSettings);
        EXPECT_EQ(values().maxSamplePoints, 123456);
        EXPECT_EQ(Text(values().header.FileID), "Quellograph");
    }
    // A file that does not exist gives the same result as an empty one and is not treated as
    // damaged.
    EXPECT_EQ(LoadSettings(dir.path() + "/missing.ini"), LoadResult::NoSettings);
    EXPECT_EQ(values().maxSamplePoints, 123456);
}

TEST_F(SettingsTest, MissingOrUnconvertibleValuesKeepTheDefault)
{
    // One file with a foreign header, three values that cannot be converted and two sound ones.
    // The header is taken over without objection, because other program keys are present.
    WriteIni("[QUELLOGRAPH]\nHeader_Setup\\FileID=OtherProgram\nHeader_Setup\\FileVersion=1\n"
             "MaxStimPoints_Setup=abc\nVerifyQuit_Setup=maybe\nVCStimScale_Setup=x1\n"
             "NextExpNumber_Setup=42\nMaxFileBytes_Setup=5000000000\n");
    ASSERT_EQ(LoadSettings(file), LoadResult::Loaded);
    const Values& v = values();
    EXPECT_EQ(Text(v.header.FileID), "OtherProgram");
    EXPECT_EQ(v.header.FileVersion, 1);
    EXPECT_EQ(v.nextExpNumber, 42);
    EXPECT_EQ(v.maxFileBytes, 5000000000LL);
    EXPECT_EQ(v.maxSamplePoints, 500000);  // missing
    EXPECT_EQ(Text(v.dataPath), dir.path() + "/Docs/YELM/Data/");
    EXPECT_EQ(Text(v.testSeries[7]), "TestSeries7");
    EXPECT_EQ(v.maxStimPoints, 500000);    // "abc"
    EXPECT_TRUE(v.verifyQuit);             // "maybe"
    EXPECT_EQ(v.vcStimScale, 0.1);         // "x1"
    EXPECT_EQ(Text(v.dacTheo[7].Title), "Dac-7");
    EXPECT_EQ(v.adcTheo[3].OldValue, -DBL_MAX);
    // One line for each of the three unconvertible values. Keys that are merely missing keep their
    // default without a message.
    EXPECT_EQ(lines.size(), 3) << lines.join("\n").toStdString();
}

// One line of an ini file and what the named setting must hold after loading. The key is left
// empty in the rows that expect no message, where it is not looked at.
struct ClampCase {
    const char* line;      // the file's line
    const char* key;
    // Reads one setting and widens it to 64 bits, so settings of different integer types fit into
    // the same table.
    qint64 (*get)(const Values&);
    qint64 expected;
    int notes;             // notebook lines; the first names the key
};

// Combines the settings fixture with a test parameter, so each row starts from fresh defaults and
// with an empty log.
class ClampTest : public SettingsTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ClampTest, ValueIsValidatedAfterLoading)
{
    const ClampCase& c = GetParam();
    WriteIni(QByteArray("[QUELLOGRAPH]\nNextExpNumber_Setup=2\n") + c.line + "\n");
    ASSERT_EQ(LoadSettings(file), LoadResult::Loaded);
    EXPECT_EQ(c.get(values()), c.expected);
    // Must stop on a wrong count, because the first line is read directly afterwards.
    ASSERT_EQ(lines.size(), c.notes) << lines.join("\n").toStdString();
    if (c.notes > 0) {
        EXPECT_TRUE(lines[0].contains(c.key)) << lines[0].toStdString();
    }
}

// Makes a function that reads one member. The argument is pasted behind "v.", so an indexed entry
// such as dispGain[3] works as well.
#define GET(m) [](const Values& v) -> qint64 { return v.m; }
// Most values outside a range move to its nearest end, such as ShownTraces 500 to 32, but 70000
// leaves the default 16 and ActiveAmpl 300 the default 11. Raising MaxSamplePoints to 104857600
// logs two lines, since the stimulus points, by default 500000, must not be fewer. The last row
// stores its number as a variant and is read without a message.
INSTANTIATE_TEST_SUITE_P(Settings, ClampTest, ::testing::Values(
    ClampCase{"MaxSamplePoints_Setup=0", "MaxSamplePoints_Setup", GET(maxSamplePoints), 16382, 1},
    ClampCase{"MaxSamplePoints_Setup=200000000", "MaxSamplePoints_Setup", GET(maxSamplePoints), 104857600, 2},
    ClampCase{"MaxStimPoints_Setup=1000", "MaxStimPoints_Setup", GET(maxStimPoints), 500000, 1},
    ClampCase{"MaxStimTraces_Setup=12", "MaxStimTraces_Setup", GET(maxStimTraces), 9, 1},
    ClampCase{"MaxStimTraces_Setup=9", "", GET(maxStimTraces), 9, 0},
    ClampCase{"MaxFFTSamples_Setup=-5", "MaxFFTSamples_Setup", GET(maxFFTSamples), 1024, 1},
    ClampCase{"OnlineSweeps_Setup=0", "OnlineSweeps_Setup", GET(onlineSweeps), 256, 1},
    ClampCase{"OnlineResults_Setup=100000", "OnlineResults_Setup", GET(onlineResults), 1024, 1},
    ClampCase{"OnlineMaxSwp_Setup=5000", "OnlineMaxSwp_Setup", GET(onlineMaxSwp), 1024, 1},
    ClampCase{"OnlineMaxSwp_Setup=100", "", GET(onlineMaxSwp), 100, 0},
    ClampCase{"ShownTraces_Setup=500", "ShownTraces_Setup", GET(shownTraces), 32, 1},
    ClampCase{"ShownTraces_Setup=70000", "ShownTraces_Setup", GET(shownTraces), 16, 1},
    ClampCase{"ShownValues_Setup=40", "ShownValues_Setup", GET(shownValues), 32, 1},
    ClampCase{"ShownListValues_Setup=-1", "ShownListValues_Setup", GET(shownListValues), 4, 1},
    ClampCase{"HoldOut_Setup=8", "HoldOut_Setup", GET(holdOut), 7, 1},
    ClampCase{"CurrentIn_Setup=-3", "CurrentIn_Setup", GET(currentIn), 0, 1},
    ClampCase{"VoltageIn_Setup=16", "VoltageIn_Setup", GET(voltageIn), 15, 1},
    ClampCase{"AmplBoards_Setup=0", "AmplBoards_Setup", GET(amplBoards), 1, 1},
    ClampCase{"AmplBoards2_Setup=3", "AmplBoards2_Setup", GET(amplBoards2), 1, 1},
    ClampCase{"AmplBoards_Setup=12", "AmplBoards_Setup", GET(amplBoards), 8, 1},
    ClampCase{"Probes_Setup=40", "Probes_Setup", GET(probes), 16, 1},
    ClampCase{"Probes_Setup=16", "", GET(probes), 16, 0},
    ClampCase{"ActiveAmpl_Setup=300", "ActiveAmpl_Setup", GET(activeAmpl), 11, 1},
    ClampCase{"DispGain_Setup\\3=0", "DispGain_Setup/3", GET(dispGain[3]), 1, 1},
    ClampCase{"AutoGain_Setup\\36=-2", "AutoGain_Setup/36", GET(autoGain[36]), 1, 1},
    ClampCase{"DispGain_Setup\\5=3", "", GET(dispGain[5]), 3, 0},
    ClampCase{"PgfGridMode_Setup=@Variant(\\0\\0\\0%\\x5)", "", GET(pgfGridMode), 5, 0}));

TEST_F(SettingsTest, DacArrayReadsEightEntriesWhateverItsSize)
{
    // The size entry claims three elements, yet the fifth is read too. Element 5 of the file is
    // dacTheo[4], as the array counts from 1, and entries the file does not mention keep their
    // defaults.
    WriteIni("[QUELLOGRAPH]\nNextExpNumber_Setup=2\nDacTheo_Setup\\size=3\n"
             "DacTheo_Setup\\1\\Title=first\nDacTheo_Setup\\5\\Title=fifth\nDacTheo_Setup\\5\\Factor=4.5\n");
    ASSERT_EQ(LoadSettings(file), LoadResult::Loaded);
    const Values& v = values();
    EXPECT_EQ(Text(v.dacTheo[0].Title), "first");
    EXPECT_EQ(Text(v.dacTheo[4].Title), "fifth");
    EXPECT_EQ(v.dacTheo[4].Factor, 4.5);
    EXPECT_EQ(Text(v.dacTheo[7].Title), "Dac-7");
    EXPECT_EQ(v.dacTheo[7].Factor, 1.0);
}

TEST_F(SettingsTest, ShortByteBlockReplacesOnlyItsBytes)
{
    // A known pattern below the ten stored bytes shows where the copying stops: the eleventh byte
    // must still be 0x11. The other block is given 1100 bytes, of which the first 1024 are taken.
    std::memset(values().photoParams.Bytes, 0x11, 1024);
    WriteIni("[QUELLOGRAPH]\nNextExpNumber_Setup=2\nPhotoParams_Setup=@ByteArray(ABCDEFGHIJ)\n"
             "LockInParams_Setup=@ByteArray(" + QByteArray(1100, 'x') + ")\n");
    ASSERT_EQ(LoadSettings(file), LoadResult::Loaded);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(values().photoParams.Bytes), 11), "ABCDEFGHIJ\x11");
    EXPECT_EQ(values().photoParams.Bytes[1023], 0x11);
    EXPECT_EQ(values().lockInParams.Bytes[1023], 'x');
}

TEST_F(SettingsTest, WriteFailureIsReported)
{
    // An ordinary file is placed where the path needs a folder, so the settings file cannot be
    // created there, whatever rights the user running the test has.
    QFile blocker(dir.path() + "/notAFolder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(StoreSettings(dir.path() + "/notAFolder/Quellograph.ini"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Setup.StoreSettings: could not write")) << lines[0].toStdString();

    // Without an application name there is no group to store under. The call has to fail with one
    // line, although the file itself could be written.
    environment().applicationName.clear();
    lines.clear();
    EXPECT_FALSE(StoreSettings(file));
    EXPECT_EQ(lines.size(), 1);
}

// Whatever is read must stay within the limits that size buffers.
void ExpectBufferLimits()
{
    const Values& v = values();
    EXPECT_GE(v.maxSamplePoints, 16382);
    EXPECT_LE(v.maxSamplePoints, 104857600);
    // A relation between two settings and not a fixed range: correcting one of them may require
    // moving the other. The same holds for the sweeps compared further down.
    EXPECT_GE(v.maxStimPoints, v.maxSamplePoints);
    EXPECT_GE(v.shownTraces, 4);
    EXPECT_LE(v.shownTraces, 32);
    EXPECT_GE(v.currentIn, 0);
    EXPECT_LE(v.currentIn, 15);
    EXPECT_LE(v.onlineMaxSwp, v.onlineSweeps);
    // The last byte of the path field has to stay zero, or a reader of the text would run past its
    // end.
    EXPECT_EQ(v.equaPool[255], 0);
}

// Values QSettings reads as a data stream, damaged as a disk or an editor damages them: each
// would make it throw or crash. The file is kept aside byte for byte, the user is told which
// file it was, and the settings stay as they were.
struct DamagedValue {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* line;   // written into the program group of a sound file
};

// Each line assigns one stored value to ADBoard_Setup, with the row's name telling what is wrong
// with it. The last three rows repeat the bytes of the first in other spellings: behind another
// value in a list, with the at sign escaped, and in quotes. A check that just looks for
// "=@Variant(" would miss them.
const DamagedValue kDamagedValues[] = {
    {"ListOfAHugeCount", "ADBoard_Setup=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
    {"TextListOfAHugeCount", "ADBoard_Setup=@Variant(\\0\\0\\0\\v\\x80\\0\\0\\0)"},
    {"MapOfAHugeCount", "ADBoard_Setup=@Variant(\\0\\0\\0\\b\\0\\x1\\0\\0)"},
    {"TypeNotStoredInSettings", "ADBoard_Setup=@Variant(\\0\\0\\0\\x80)"},
    {"UserType", "ADBoard_Setup=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x4\\x41\\x42\\x43\\0)"},
    {"NestedTooDeep", "ADBoard_Setup=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1"
                      "\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1"
                      "\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1"
                      "\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1"
                      "\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\0)"},
    {"InAListOfValues", "ADBoard_Setup=3, @Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
    {"WithAnEscapedAt", "ADBoard_Setup=\\x40Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
    {"Quoted", "ADBoard_Setup=\"@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\""},
};

// Not derived from the settings fixture, so the test body has to prepare the module, the log sink
// and the temporary folder itself.
class DamagedSettingsValue : public ::testing::TestWithParam<DamagedValue> {};

TEST_P(DamagedSettingsValue, IsKeptAsideAndTheSettingsStay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InitModule();
    environment().applicationName = kApp;
    QStringList lines;
    SettingsLog::SetSink([&lines](SettingsLog::Level, const QString& l) { lines << l; });
    SetDefaults(true);
    const QString file = dir.path() + "/QUELLOGRAPH.ini";
    // The damaged line stands between two sound ones. NextExpNumber_Setup=7 comes first in the
    // file and still must not be taken over, so the file has to be judged as a whole before any
    // value is stored.
    const QByteArray text = QByteArray("[QUELLOGRAPH]\nNextExpNumber_Setup=7\n") + GetParam().line + "\nShownTraces_Setup=9\n";
    {
        // The inner block closes the file, which writes its buffered contents to disk before
        // LoadSettings opens it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    const int32_t before = values().nextExpNumber;
    QString told;
    EXPECT_EQ(LoadSettings(file, &told), LoadResult::Damaged);
    // The sink refers to a local list and must be gone before the function returns.
    SettingsLog::SetSink(nullptr);
    EXPECT_EQ(values().nextExpNumber, before);
    // The message has to name three things: the file, the key with the bad value and the place
    // where the file was put.
    EXPECT_TRUE(told.contains(file) && told.contains("ADBoard_Setup") && told.contains(file + ".damaged"))
        << told.toStdString();
    EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    // The file is moved, not copied, so the next start does not meet the same damage again.
    EXPECT_FALSE(QFile::exists(file));
    QFile aside(file + ".damaged");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), text);
}

// The function at the end names each test after its row, so a failure report shows for example
// "UserType" where it would otherwise show a number.
INSTANTIATE_TEST_SUITE_P(Values, DamagedSettingsValue, ::testing::ValuesIn(kDamagedValues),
                         [](const ::testing::TestParamInfo<DamagedValue>& i) { return std::string(i.param.name); });

// Sound values of the kinds a settings file holds are read, not refused; a second damaged file
// beside a kept one gets a name of its own.
TEST_F(SettingsTest, SoundStoredValuesAreReadAndADamagedFileNeverReplacesAKeptOne)
{
    // The last entry starts with a doubled at sign, QSettings' escape for a text that begins with
    // "@". The bytes behind it would be damage in a real variant, but here they are plain text and
    // must not lead to a refusal.
    WriteIni("[QUELLOGRAPH]\nNextExpNumber_Setup=@Variant(\\0\\0\\0\\x86\\x5)\n"
             "[Other]\nlist=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x2\\0\\0\\0\\n\\0\\0\\0\\x2\\0\\x41\\0\\0\\0\\x2\\0\\0\\0\\x3)\n"
             "words=@Variant(\\0\\0\\0\\v\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\x42)\n"
             "map=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\x43\\0\\0\\0\\x6@\\x14\\0\\0\\0\\0\\0\\0)\n"
             "when=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0\\0%\\x8c\\xb0\\0\\0\\0\\0\\x1)\n"
             "size=@Size(3 4)\nplain=@@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n");
    ASSERT_EQ(LoadSettings(file), LoadResult::Loaded) << lines.join('\n').toStdString();
    EXPECT_EQ(values().nextExpNumber, 5);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();

    const QByteArray damaged = "[QUELLOGRAPH]\nShownTraces_Setup=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n";
    // The file is written anew in each round, as loading moves it away. The first round takes the
    // name ".damaged"; the second finds it occupied and uses ".damaged-2".
    for (const char* kept : {".damaged", ".damaged-2"}) {
        WriteIni(damaged);
        ASSERT_EQ(LoadSettings(file), LoadResult::Damaged);
        EXPECT_TRUE(QFile::exists(file + kept)) << kept;
    }
}

// The kinds of value the program's windows store beside the settings (a colour set's colours,
// a window's geometry, lists and maps), written by QSettings itself: the check takes them as
// sound, so a file the program wrote is never put aside as damaged.
TEST_F(SettingsTest, ValuesQSettingsWritesAreSound)
{
    // The program's own group is needed in the file, because LoadSettings reports NoSettings for a
    // file that has none of its keys.
    ASSERT_TRUE(StoreSettings(file));
    {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Configuration_ColorEdit"));
        s.setValue(QStringLiteral("setName/0/color/0"), QColor(255, 0, 0));
        s.setValue(QStringLiteral("setName/0/color/1"), QColor::fromHsv(120, 200, 100, 50));
        // A colour that was never set is stored as well and differs from the two before it, which
        // hold an RGB and an HSV value.
        s.setValue(QStringLiteral("setName/0/color/2"), QColor());
        s.endGroup();
        s.setValue(QStringLiteral("Window/geometry"), QByteArray("\x01\xd9\xd0\xcb\0\x3", 6));
        // A list holding several types puts variants inside a variant, so the check has to follow
        // the nesting and not just the outermost type.
        s.setValue(QStringLiteral("Window/list"), QVariantList{1, 2.5, QStringLiteral("Gr\u00fcn"), QColor(1, 2, 3)});
        s.setValue(QStringLiteral("Window/map"), QVariantMap{{QStringLiteral("a"), QSize(3, 4)}, {QStringLiteral("b"), QRectF(1, 2, 3, 4)}});
        s.setValue(QStringLiteral("Window/when"), QDateTime(QDate(2026, 12, 30), QTime(21, 0)));
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }
    // Makes sure the test tests something: if QSettings had written these values without the
    // variant form, loading them would prove nothing about the check.
    ASSERT_TRUE(IniText().contains("@Variant(")) << "QSettings stored no variant";
    EXPECT_EQ(LoadSettings(file), LoadResult::Loaded) << lines.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(file + ".damaged"));
}

// A stored value as QSettings writes it: the variant's data stream, each byte escaped.
QByteArray StoredVariant(const QByteArray& stream)
{
    QByteArray text = "@Variant(";
    for (char c : stream)
        text += "\\x" + QByteArray::number(uchar(c), 16);
    return text + ")";
}

// A stored file, cut short at fixed places and with eight random bytes written over the data
// stream of one of its stored values (where QSettings trusts the bytes): no crash, the file is
// read or kept aside, and whatever is read stays within the limits. The places depend on the
// values, not on the length of the folder's name.
TEST_F(SettingsTest, DamagedFilesAreReadSafely)
{
    ASSERT_TRUE(StoreSettings(file));
    const QByteArray good = IniText();
    struct Stored {
        // The positions run from the "@" to just before the line end, so replacing this range
        // leaves the key and the rest of the file intact.
        int from, to;   // the value's text in the file
        QByteArray stream;
    };
    QList<Stored> stored;
    {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(kApp);
        // Collects each variant value of the stored file by searching the raw text, which gives
        // the exact places to damage later.
        for (int at = good.indexOf("=@Variant("); at >= 0; at = good.indexOf("=@Variant(", at + 1)) {
            // On the first line lastIndexOf returns -1, and adding one gives position 0. The text
            // between the line start and the equals sign is the key, with backslashes in place of
            // slashes.
            const int line = good.lastIndexOf('\n', at) + 1;
            const QString key = QString::fromLatin1(good.mid(line, at - line)).replace("\\", "/");
            Stored v{at + 1, good.indexOf('\n', at), {}};
            QDataStream out(&v.stream, QIODevice::WriteOnly);
            // The stream version QSettings itself uses for "@Variant(" entries. A different
            // version could encode the type or contents differently, and the first four bytes kept
            // below would no longer fit.
            out.setVersion(QDataStream::Qt_4_0);
            out << s.value(key);
            stored << v;
        }
    }
    // At least one value is needed for the choice by remainder further down, and several so that
    // first, second, middle and last are different places.
    ASSERT_GT(stored.size(), 10);
    // Four bytes of type and at least one of contents; anything shorter would mean the key was not
    // found and an empty variant was written.
    ASSERT_GE(stored[0].stream.size(), 5) << "not a stored value: " << good.mid(stored[0].from, 40).toStdString();
    QList<QByteArray> cases;
    // Counted from the "@": after 9 characters the text ends right behind "@Variant(", after 12
    // and 15 a few characters into the escaped bytes. Four values with three cuts each give 12
    // files.
    for (int v : {0, 1, int(stored.size()) / 2, int(stored.size()) - 1})
        for (int cut : {9, 12, 15})
            cases << good.left(stored[v].from + cut);
    // Eight random bytes after the type of a stored value; then every type a stream of this
    // version can name, with random contents, as the one value of a file (lists of a huge count
    // throw, a polygon's points crash).
    std::mt19937 rng(1313);
    // Takes the stream by value, so the stored original is not changed, and appends n random
    // bytes. The fixed seed makes a failing case come back in the next run.
    auto randomBytes = [&rng](QByteArray stream, int n = 8) {
        for (int b = 0; b < n; ++b)
            stream += char(rng());
        return stream;
    };
    for (int round = 0; round < 100; ++round) {
        const Stored& v = stored[int(rng() % uint32_t(stored.size()))];
        // Keeps the four type bytes and replaces the contents behind them, so QSettings starts to
        // read a known type and then meets nonsense. The rest of the file stays as it was stored.
        cases << good.left(v.from) + StoredVariant(randomBytes(v.stream.left(4))) + good.mid(v.to);
    }
    for (quint32 type = 0; type < 160; ++type) {
        QByteArray stream(4, '\0');
        // QDataStream writes numbers with the high byte first, so the type has to be placed in the
        // same order.
        qToBigEndian<quint32>(type, stream.data());
        // Two lengths, because a type that needs more than 8 bytes would otherwise just run out of
        // data. With 160 types this adds 320 files to the 12 cut and 100 overwritten ones, 432 in
        // all.
        for (int n : {8, 24})
            cases << "[QUELLOGRAPH]\nShownTraces_Setup=" + StoredVariant(randomBytes(stream, n)) + "\n";
    }
    int damaged = 0;
    for (const QByteArray& bad : cases) {
        WriteIni(bad);
        // Set for each file, so that values kept from the previous one can neither hide nor cause
        // a broken limit.
        SetDefaults(true);
        const LoadResult r = LoadSettings(file);
        EXPECT_TRUE(r == LoadResult::Loaded || r == LoadResult::NoSettings || r == LoadResult::Damaged);
        ExpectBufferLimits();
        if (r == LoadResult::Damaged) {
            ++damaged;
            EXPECT_FALSE(QFile::exists(file));
            // The kept file is removed again, under whatever number it got, so that hundreds of
            // rounds do not pile up copies.
            for (const QString& kept : QDir(dir.path()).entryList({"test.ini.damaged*"}))
                QFile::remove(dir.filePath(kept));
        }
    }
    std::printf("%d of %d damaged files kept aside\n", damaged, int(cases.size()));
    // At least one file has to be recognised as damaged; otherwise the generated bytes would not
    // have reached the check at all.
    EXPECT_GT(damaged, 0);
}
