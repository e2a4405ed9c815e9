// The "Set DA Output" protocol step in the started program: a protocol that sets an ordinary
// DA channel and the amplifier's stimulus output runs, and the I/O Control window's fields of
// both channels show the voltages the DA channels put out: the ordinary one the step's
// voltage, the stimulus output the command through the amplifier's stimulus scale. Nothing is
// linked by the test; the program lives in a child process.
#include "program/tests/ProgramRunKit.h"

#include "acquisition/AmplLink.h"
#include "app/DragBox.h"
#include "protocol/ProtEditor.h"
#include "settings/Settings.h"

#include <QtCore/QFile>
#include <QtWidgets/QAction>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString SetDacDir() { return Env("QG_SETDAC_DIR"); }
void SetDacReport(const QString& key, const QString& value) { AppendReport(SetDacDir(), key, value); }

// The channels and voltages of the steps: an ordinary output and the amplifier's stimulus output.
struct DacStep {
    const char* what;
    int channel;
    const char* shown;   // the step's text of the voltage
    double volts;
};

void SetDacChild()
{
    StartWithoutHardwareToNewFile(SetDacDir() + "/setdac.dat");
    if (::testing::Test::HasFatalFailure())
        return;
    StopTestPulse();
    const int stim = Settings::values().holdOut;
    SetDacReport("stimulusOutput", QString::number(stim));
    SetDacReport("stimulusScale", QString::number(Settings::values().vcStimScale, 'g', 17));
    const int other = stim == 1 ? 2 : 1;
    const DacStep steps[] = {{"other", other, "500.0 mV", 0.5}, {"stimulus", stim, "250.0 mV", 0.25}};

    QAction* io = ProgramStart::program()->menuAction("Windows_IOControl");
    ASSERT_NE(io, nullptr);
    io->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("IOControl"); }));

    const QString pro = SetDacDir() + "/setdac.pro";
    {
        QFile f(pro);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        QByteArray text = "PROTOCOL-FILE 1000\n\nPROTOCOL  \"Outputs\"\n";
        for (const DacStep& s : steps)
            text += "SetDAC: DA-" + QByteArray::number(s.channel) + " = " + s.shown + "V\n";
        f.write(text + "\n");
    }
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->loadProtocolFile(pro, false));
    const QString before = ErrorLines();
    bool ran = false;
    ASSERT_TRUE(RunProtocolToEnd(editor->findProtocol("Outputs"), 30000, &ran));
    SetDacReport("ran", QString::number(ran));
    for (const DacStep& s : steps) {
        auto* field = Window("IOControl")->findChild<DragBox*>(QString("IOControl_Dac%1").arg(s.channel));
        ASSERT_NE(field, nullptr) << s.channel;
        const double volts = s.channel == stim ? s.volts / Settings::values().vcStimScale : s.volts;
        const QString want = QString::number(volts, 'f', 3);
        WaitFor([field, want] { return field->text().contains(want); }, 5000);
        SetDacReport(QString(s.what) + "Field", field->text().simplified());
        SetDacReport(QString(s.what) + "Enabled", QString::number(field->isEnabled()));
        SetDacReport(QString(s.what) + "Value", QString::number(AmplLink::vars().daValue[s.channel], 'f', 3));
    }
    SetDacReport("errorsBefore", before);
    SetDacReport("errors", ErrorLines());
    SetDacReport("done", "1");
}

} // namespace

TEST(SetDacRun, DISABLED_SetTwoOutputs)
{
    RunProgram(SetDacChild);
}

TEST(SetDacProgram, TheStepsSetAndShowAnOrdinaryOutputAndTheStimulusOutput)
{
    ChildLife life("QG_SETDAC_DIR");
    ASSERT_NO_FATAL_FAILURE(life.RunToDone("SetDacRun.DISABLED_SetTwoOutputs", 100000));
    auto get = [&life](const char* key) { return life(key); };
    EXPECT_EQ(get("ran"), "1");
    EXPECT_TRUE(get("otherField").contains("0.500")) << get("otherField").toStdString();
    EXPECT_EQ(get("otherValue"), "0.500");
    EXPECT_EQ(get("stimulusEnabled"), "0") << "the amplifier's stimulus output is greyed";
    // The stimulus output takes the command through the amplifier's stimulus scale: the DA
    // puts out command / scale volts, and its field shows them.
    const double scale = get("stimulusScale").toDouble();
    ASSERT_NE(scale, 0.0);
    const QString daVolts = QString::number(0.25 / scale, 'f', 3);
    EXPECT_TRUE(get("stimulusField").contains(daVolts)) << get("stimulusField").toStdString() << " for " << daVolts.toStdString();
    EXPECT_EQ(get("stimulusValue"), daVolts);
    EXPECT_EQ(get("errors"), get("errorsBefore")) << "a step that did its work wrote an error line";
}
