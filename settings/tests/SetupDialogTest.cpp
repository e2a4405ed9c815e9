// The Configuration core dialog driven by core events: limits, probe selector, test trigger,
// source uniqueness, current gain, channel assignment, amplifier choice, name descriptor,
// analysis sizes, the trace-slot re-validation and the channel description defaults.
#include "settings/Settings.h"
#include "settings/SetupDialog.h"

#include "base/CoreEntries.h"
#include "base/DialogText.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gAlerts;
std::vector<std::string> gLines;
std::vector<std::string> gChoices;
int gChoiceAnswer = 1;

void AlertOk(const char* text) { gAlerts.push_back(text); }
void Beep() {}
void WriteLine(const char* text) { gLines.push_back(text); }
int Choice(const char* text, const char*, const char*, const char*, int)
{
    gChoices.push_back(text);
    return gChoiceAnswer;
}
bool gWritable = false;
bool Writable() { return gWritable; }
bool NoWorkingDir(const QString&) { return true; }

Settings::Values& SetupDialogV() { return Settings::values(); }

class SetupDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Settings::InitModule();
        Settings::environment().documentsPath = dir.path();
        Settings::environment().homePath = dir.path();
        Settings::hooks().setWorkingDir = &NoWorkingDir;
        Settings::SetDefaults(true);
        SetupDialogV().activeAmpl = 1;   // KORV 5 USB: family 0
        SetupDialogV().adBoard = 3;
        SetupDialogV().amplBoards = 1;
        SetupDialog::InitModule();
        SetupDialog::hooks() = SetupDialog::Hooks();
        SetupDialog::hooks().dataFileWritable = &Writable;
        gWritable = false;
        CoreEntries::Table t = CoreEntries::Get();
        t.alertOk = &AlertOk;
        t.beep = &Beep;
        CoreEntries::Install(t);
        ServiceHooks::Table s = ServiceHooks::Get();
        s.writeLine = &WriteLine;
        s.choice = &Choice;
        ServiceHooks::Install(s);
        gAlerts.clear();
        gLines.clear();
        gChoices.clear();
        gChoiceAnswer = 1;
        SetupDialog::ResetModule();
        SetupDialog::ResetChannelDescriptions(true);
        SetupDialog::ResetParameterSources(false);
        ASSERT_TRUE(SetupDialog::Start());
        ASSERT_TRUE(SetupDialog::OpenDialog());
        SetupDialog::Activate();
        gAlerts.clear();
    }
    void TearDown() override
    {
        SetupDialog::CloseDialog();
        SetupDialog::ResetModule();
        CoreEntries::InstallDefault();
        ServiceHooks::InstallDefault();
    }
    static void Send(const std::string& text) { DialogText::Dispatch(text.c_str(), int32_t(text.size())); }
    static std::string LastAlert() { return gAlerts.empty() ? std::string() : gAlerts.back(); }
    QTemporaryDir dir;
};

// ---- limits ----

struct LimitCase {
    const char* name;
    int32_t points, stim, traces;   // before
    const char* event;
    int32_t wantPoints, wantStim, wantTraces;
    const char* alert;   // "" none
    bool restart;
};

class LimitTest : public SetupDialogTest, public ::testing::WithParamInterface<LimitCase>
{
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

TEST_P(LimitTest, CorrectsToOneRangeAndShowsTheLastRule)
{
    const LimitCase& c = GetParam();
    SetupDialogV().maxSamplePoints = c.points;
    SetupDialogV().maxStimPoints = c.stim;
    SetupDialogV().maxStimTraces = c.traces;
    SetupDialog::CheckLimits(false);
    SetupDialog::Start();   // remembers the limits
    gAlerts.clear();
    Send(c.event);
    EXPECT_EQ(SetupDialogV().maxSamplePoints, c.wantPoints);
    EXPECT_EQ(SetupDialogV().maxStimPoints, c.wantStim);
    EXPECT_EQ(SetupDialogV().maxStimTraces, c.wantTraces);
    EXPECT_EQ(LastAlert(), c.alert);
    EXPECT_EQ(SetupDialog::state().restartNeeded, c.restart);
}

INSTANTIATE_TEST_SUITE_P(
    Events, LimitTest,
    ::testing::Values(
        LimitCase{"StimFollowsPoints", 16382, 17000, 4, "Configuration_MaxPoints 20000", 20000, 20000, 4,
                  "Max. Stim. Points must be >= Max. Sample Points", true},
        LimitCase{"SameValueNothing", 20000, 30000, 4, "Configuration_MaxPoints 20000", 20000, 30000, 4, "", false},
        LimitCase{"PointsAboveRange", 20000, 419430400, 4, "Configuration_MaxPoints 200000000", 104857600,
                  419430400, 4, "", true},
        LimitCase{"PointsBelowRange", 20000, 30000, 4, "Configuration_MaxPoints 100", 16382, 30000, 4, "", true},
        LimitCase{"StimAboveRange", 20000, 30000, 4, "Configuration_MaxStim 500000000", 20000, 419430400, 4, "",
                  true},
        LimitCase{"StimBelowPoints", 50000, 60000, 4, "Configuration_MaxStim 20000", 50000, 50000, 4,
                  "Max. Stim. Points must be >= Max. Sample Points", true},
        LimitCase{"TracesClamped", 20000, 30000, 4, "Configuration_MaxTraces 12", 20000, 30000, 9, "", true},
        LimitCase{"TracesLow", 20000, 30000, 4, "Configuration_MaxTraces 1", 20000, 30000, 2, "", true}),
    [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

TEST_F(SetupDialogTest, StartCorrectsLimitsSilently)
{
    SetupDialogV().maxStimTraces = 12;
    SetupDialogV().maxSamplePoints = 200000000;
    SetupDialogV().maxStimPoints = 1;
    SetupDialog::Start();
    EXPECT_EQ(SetupDialogV().maxStimTraces, 9);
    EXPECT_EQ(SetupDialogV().maxSamplePoints, 104857600);
    EXPECT_EQ(SetupDialogV().maxStimPoints, 104857600);
    EXPECT_TRUE(gAlerts.empty());
    SetupDialogV().maxStimTraces = 1;
    SetupDialog::Start();
    EXPECT_EQ(SetupDialogV().maxStimTraces, 9);
}

// ---- lists: probe selector, test trigger, FFT size ----

TEST_F(SetupDialogTest, ProbeSelectorStoresProbeCount)
{
    SetupDialogV().probes = 5;
    Send("Configuration_ProbeSel 0");
    EXPECT_EQ(SetupDialogV().probes, 0);
    Send("Configuration_ProbeSel 2");
    EXPECT_EQ(SetupDialogV().probes, 1);
    Send("Configuration_ProbeSel 17");
    EXPECT_EQ(SetupDialogV().probes, 16);
    Send("Configuration_ProbeSel 1");   // the "-" entry cannot be chosen
    EXPECT_EQ(SetupDialogV().probes, 16);
    EXPECT_TRUE(SetupDialog::state().restartNeeded);
}

struct TriggerCase {
    int index;
    int mode, channel, bit;
    const char* alert;
};

TEST_F(SetupDialogTest, TestTriggerIndexBecomesModeChannelAndBit)
{
    SetupDialogV().holdOut = 0;
    SetupDialogV().testTrigMode = 1;
    SetupDialogV().testTrigChannel = 2;
    SetupDialogV().testTrigBit = 0;
    const TriggerCase cases[] = {
        {12, 3, 0, 1, ""},
        {9, 0, 0, 1, ""},
        {3, 1, 3, 1, ""},
        {8, 1, 3, 1, ""},    // separator: refused
        {10, 1, 3, 1, ""},   // separator: refused
        {40, 1, 3, 1, ""},   // beyond the list: refused
        {26, 3, 0, 15, ""},
        {0, 0, 0, 15, "Conflicting Test Trigger settings. Trigger disabled."},   // the stimulus output
    };
    for (const TriggerCase& c : cases) {
        gAlerts.clear();
        Send("Configuration_TestTrig " + std::to_string(c.index));
        EXPECT_EQ(SetupDialogV().testTrigMode, c.mode) << c.index;
        EXPECT_EQ(SetupDialogV().testTrigChannel, c.channel) << c.index;
        EXPECT_EQ(SetupDialogV().testTrigBit, c.bit) << c.index;
        EXPECT_EQ(LastAlert(), c.alert) << c.index;
    }
}

TEST_F(SetupDialogTest, FftSizeListAndValueNames)
{
    SetupDialogV().maxFFTSamples = 2048;
    ModDialog::RefreshAll(SetupDialog::Dialog());
    const uint8_t index = *static_cast<uint8_t*>(SetupDialog::Dialog().Items[SetupDialog::iMaxFFT]->LRealPtr);
    EXPECT_EQ(index, 0);   // "  1024"
    EXPECT_STREQ(SetupDialog::Dialog().Items[SetupDialog::iMaxFFT]->v.list.MenuLinesPtr[0].text, "  1024");
    Send("Configuration_MaxFFT 3");
    EXPECT_EQ(SetupDialogV().maxFFTSamples, 65536);

    Send("Configuration_ValNameIndex 4");
    Send("Configuration_ValName Temp");
    EXPECT_STREQ(SetupDialogV().valueName[4], "Temp");
    Send("Configuration_ValName ");
    EXPECT_STREQ(SetupDialogV().valueName[4], "Value-5");
    EXPECT_STREQ(SetupDialogV().valueName[0], "Value-1");
}

// ---- sources and scaling ----

TEST_F(SetupDialogTest, ParameterSourcesAreUnique)
{
    Send("Configuration_TemperatureAdc 3");
    EXPECT_EQ(SetupDialogV().temperature.Source, 3);
    Send("Configuration_CSlowAdc 3");
    EXPECT_EQ(LastAlert(), "AD-3 is already used!");
    EXPECT_EQ(SetupDialogV().cSlow.Source, 17);   // the amplifier delivers it
    Send("Configuration_CSlowAdc 4");
    EXPECT_EQ(SetupDialogV().cSlow.Source, 4);

    // AD channel 5 scaled by channel 6: channel 5 cannot be a row's source any more.
    Send("Configuration_AdcScale 5");
    Send("Configuration_ScaleAdc 6");
    EXPECT_EQ(SetupDialogV().adcTheo[5].Source, 6);
    gAlerts.clear();
    Send("Configuration_User1Adc 5");
    EXPECT_EQ(LastAlert(), "AD-5 is already used!");
    EXPECT_EQ(SetupDialogV().userParams[0].Source, 16);

    Send("Configuration_ScaleAdc 5");
    EXPECT_EQ(LastAlert(), "Adc Scale: ADC source cannot be the ADC itself!");
    EXPECT_EQ(SetupDialogV().adcTheo[5].Source, 6);
}

TEST_F(SetupDialogTest, CurrentGainIsShownAsItsReciprocal)
{
    SetupDialogV().iGain.Default = 1e-15;
    ModDialog::RefreshAll(SetupDialog::Dialog());
    const double shown = *static_cast<double*>(SetupDialog::Dialog().Items[SetupDialog::iIGainRow + 2]->LRealPtr);
    EXPECT_DOUBLE_EQ(shown, 1000);
    Send("Configuration_IGainValue 2000");
    EXPECT_DOUBLE_EQ(SetupDialogV().iGain.Default, 5e-16);
    Send("Configuration_IGainValue 0");
    EXPECT_DOUBLE_EQ(SetupDialogV().iGain.Default, 5e-16);
    SetupDialogV().iGain.Default = 0;
    ModDialog::RefreshAll(SetupDialog::Dialog());
    EXPECT_EQ(*static_cast<double*>(SetupDialog::Dialog().Items[SetupDialog::iIGainRow + 2]->LRealPtr), 0);
}

TEST_F(SetupDialogTest, GainTableNeedsAnInputChannel)
{
    SetupDialogV().activeAmpl = 10;   // family 4: the current-gain table can be chosen
    SetupDialog::UpdateChannelLists(true);
    SetupDialogV().iGain.Source = 16;
    Send("Configuration_IGainScale");
    EXPECT_EQ(LastAlert(), "The ADC to be used for input must be selected before!");
}

TEST_F(SetupDialogTest, MovingTheCurrentInputRenamesBothChannels)
{
    SetupDialogV().currentIn = 0;
    Send("Configuration_CurrentIn 2");
    EXPECT_EQ(SetupDialogV().currentIn, 2);
    EXPECT_STREQ(SetupDialogV().adcTheo[0].Title, "Adc0");
    EXPECT_EQ(SetupDialogV().adcTheo[0].Factor, 1);
    EXPECT_STREQ(SetupDialogV().adcTheo[2].Title, "CurrentIn");
    EXPECT_STREQ(SetupDialogV().adcTheo[2].YUnit, "A");
    EXPECT_DOUBLE_EQ(SetupDialogV().dacTheo[SetupDialogV().holdOut].Factor, 1 / SetupDialogV().vcStimScale);
}

TEST_F(SetupDialogTest, ZeroStimulusScaleIsRefused)
{
    SetupDialogV().activeAmpl = 10;   // family 4: the scale is editable
    SetupDialog::UpdateChannelLists(true);
    SetupDialogV().vcStimScale = 0.1;
    Send("Configuration_VCScale 0.5");
    EXPECT_DOUBLE_EQ(SetupDialogV().vcStimScale, 0.5);
    EXPECT_DOUBLE_EQ(SetupDialogV().dacTheo[SetupDialogV().holdOut].Factor, 2);
    Send("Configuration_VCScale 0");
    EXPECT_DOUBLE_EQ(SetupDialogV().vcStimScale, 0.5);
    EXPECT_DOUBLE_EQ(SetupDialogV().dacTheo[SetupDialogV().holdOut].Factor, 2);
    EXPECT_EQ(LastAlert(), "VC Stim. Scale must not be 0!");
}

TEST_F(SetupDialogTest, DacScalesAtCloseForceTableChannelsToFactorOne)
{
    SetupDialogV().dacTheo[3].Factor = 4;
    std::strcpy(SetupDialogV().dacTheo[3].TextBuffer, "table.txt");
    SetupDialogV().dacTheo[3].DacMode = 1;
    SetupDialogV().dacTheo[4].Factor = 5;
    Send("Configuration_DacScale 4");
    Send("Configuration_DacFactor 6");
    EXPECT_DOUBLE_EQ(SetupDialogV().dacTheo[4].Factor, 6);
    SetupDialog::MayClose(false);
    EXPECT_DOUBLE_EQ(SetupDialogV().dacTheo[3].Factor, 1);
    EXPECT_DOUBLE_EQ(SetupDialog::IoChannelTable()[4].factor, 6);
}

// ---- hardware, names, analysis ----

TEST_F(SetupDialogTest, AmplifierCannotChangeWithAWritableDataFile)
{
    gWritable = true;
    Send("Configuration_Amplifier 1");
    EXPECT_EQ(LastAlert(), "Amplifier cannot be changed while a data file is open for writing!");
    EXPECT_EQ(SetupDialogV().activeAmpl, 1);
    gWritable = false;
    Send("Configuration_Amplifier 1");
    EXPECT_EQ(SetupDialogV().activeAmpl, 2);
    Send("Configuration_Amplifier 4");   // disabled entry
    EXPECT_EQ(SetupDialogV().activeAmpl, 2);
}

TEST_F(SetupDialogTest, NameDescriptorIsChecked)
{
    SetupDialogV().autoName = false;
    std::strcpy(SetupDialogV().username, "ann");
    SetupDialogV().nameDescr[0] = 0;
    Send("Configuration_AutoName 1");
    EXPECT_TRUE(SetupDialogV().autoName);
    EXPECT_STREQ(SetupDialogV().nameDescr, "[USER]_[DATE2]_[001]");
    ASSERT_EQ(gLines.size(), 2u);
    EXPECT_EQ(gLines[0], "Name descriptor: \"[USER]_[DATE2]_[001]\" ");
    EXPECT_EQ(gLines[1].rfind("    => Filename: \"ann_", 0), 0u) << gLines[1];

    Send("Configuration_NameDescr [BAD]");
    ASSERT_FALSE(gChoices.empty());
    EXPECT_EQ(gChoices.back().rfind("Incorrect name descriptor: \r\n\r\n", 0), 0u);
    EXPECT_FALSE(SetupDialogV().autoName);
}

TEST_F(SetupDialogTest, AnalysisSizesChangeOnlyThroughReallocation)
{
    SetupDialogV().onlineSweeps = 1000;
    SetupDialogV().onlineResults = 16;
    SetupDialogV().onlineMaxSwp = 500;
    Send("Configuration_AnalysisSwps 400");
    EXPECT_EQ(LastAlert(), "\"Analysis Sweeps\" must be >= \"Max. Sweep Redrawn\"");
    EXPECT_EQ(SetupDialogV().onlineSweeps, 1000);
    SetupDialog::hooks().reallocateAnalysis = [](int32_t, int32_t) { return false; };
    Send("Configuration_AnalysisSwps 2000");
    EXPECT_EQ(LastAlert(), "Analysis buffer could not be re-allocated!");
    EXPECT_EQ(SetupDialogV().onlineSweeps, 1000);
    SetupDialog::hooks().reallocateAnalysis = [](int32_t, int32_t) { return true; };
    Send("Configuration_AnalysisResults 32");
    EXPECT_EQ(SetupDialogV().onlineResults, 32);
    Send("Configuration_AnalysisMaxSwp 5000");
    EXPECT_EQ(LastAlert(), "\"Max. Sweep Redrawn\" must be =< \"Analysis Sweeps\"");
    EXPECT_EQ(SetupDialogV().onlineMaxSwp, 500);
}

TEST_F(SetupDialogTest, RestartMessageAtClose)
{
    Send("Configuration_ShownTraces 8");
    EXPECT_EQ(SetupDialogV().shownTraces, 8);
    SetupDialog::hooks().programName = [] { return "Quellograph"; };
    EXPECT_TRUE(SetupDialog::MayClose(false));
    EXPECT_EQ(LastAlert(), "To activate the new setting(s), you have to re-start Quellograph now:");
    gAlerts.clear();
    SetupDialog::MayClose(false);
    EXPECT_TRUE(gAlerts.empty());
}

TEST_F(SetupDialogTest, TraceSlotsAreRevalidatedBySourceCount)
{
    struct Case {
        int kind, index, want;
    };
    const Case cases[] = {{0, 40, 31}, {1, 5, 1}, {2, 16, 15}, {4, 17, 16}, {6, 14, 13},
                          {7, 3, 3},   {8, 9, 4}, {9, 40, 31}, {10, 4, 3},  {11, 99, 99}};
    SetupDialogV().amplBoards = 1;
    SetupDialogV().probes = 0;
    for (int s = 0; s < 10; ++s) {
        SetupDialogV().traceTcKind[s + 1] = uint8_t(cases[s].kind);
        SetupDialogV().traceTcEnumerator[s + 1] = int16_t(cases[s].index);
    }
    SetupDialog::RevalidateTraceAssignments();
    for (int s = 0; s < 10; ++s)
        EXPECT_EQ(SetupDialogV().traceTcEnumerator[s + 1], cases[s].want) << "kind " << cases[s].kind;
    SetupDialogV().activeAmpl = 0;
    SetupDialogV().traceTcKind[1] = 1;
    SetupDialogV().traceTcEnumerator[1] = 7;
    SetupDialog::RevalidateTraceAssignments();
    EXPECT_EQ(SetupDialogV().traceTcEnumerator[1], 3);
}

TEST_F(SetupDialogTest, ParameterSourceDefaultsFollowTheAmplifier)
{
    SetupDialogV().activeAmpl = 0;
    SetupDialog::ResetParameterSources(false);
    EXPECT_EQ(SetupDialogV().iGain.Source, 17);
    EXPECT_EQ(SetupDialogV().cSlow.Source, 16);
    EXPECT_DOUBLE_EQ(SetupDialogV().iGain.Default, 1.000000000000001e-9);
    EXPECT_DOUBLE_EQ(SetupDialogV().temperature.Default, 20);
    EXPECT_TRUE(SetupDialogV().pipetteResistance.DoShow);
    std::strcpy(SetupDialogV().sealResistance.LookupName, "seal.txt");
    SetupDialogV().activeAmpl = 10;
    SetupDialog::ResetParameterSources(true);
    EXPECT_STREQ(SetupDialogV().sealResistance.LookupName, "seal.txt");
    EXPECT_EQ(SetupDialogV().cSlow.Source, 16);
    SetupDialog::ResetChannelDescriptions(true);
    EXPECT_STREQ(SetupDialogV().adcTheo[7].Title, "Adc-7");
    EXPECT_STREQ(SetupDialogV().dacTheo[7].Title, "Dac-7");
    EXPECT_EQ(SetupDialog::IoChannelTable()[3].kind, 3);
}

} // namespace

TEST_F(SetupDialogTest, ChosenPathsKeepEveryCharacter)
{
    // A Documents folder outside Latin-1 and longer than the record's fixed field.
    static const QString folder = QStringLiteral("/home/\u0141ukasz/") + QString(300, QLatin1Char('d'));
    static QByteArray lastStart;
    SetupDialog::hooks().selectFolder = [](const char* start, const char*, char* out, int high) {
        lastStart = start;
        const QByteArray utf8 = folder.toUtf8();
        if (utf8.size() > high)
            return false;
        std::memcpy(out, utf8.constData(), size_t(utf8.size()) + 1);
        return true;
    };
    SetupDialog::hooks().selectEquationsFile = [](const char*, char* out, int high) {
        const QByteArray utf8 = (folder + QStringLiteral("/\u00e9q.txt")).toUtf8();
        if (utf8.size() > high)
            return false;
        std::memcpy(out, utf8.constData(), size_t(utf8.size()) + 1);
        return true;
    };
    Send("Configuration_DataPath");
    EXPECT_EQ(Settings::Path(Settings::PathKey::DataPath), folder + QLatin1Char('/'));
    Send("Configuration_DataPath");   // the dialog starts where the path points
    EXPECT_EQ(QString::fromUtf8(lastStart), folder);
    Send("Configuration_EquationsFile");
    EXPECT_EQ(Settings::Path(Settings::PathKey::EquaPool), folder + QStringLiteral("/\u00e9q.txt"));
}
