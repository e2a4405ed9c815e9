// Every signal of the link register is connected once the program runs: started by its own plan
// on the simulated driver as a user starts it, each signal that one module connects to another
// has its receiver. A signal nobody connects is a module that never hears what it waits for.
#include "ProgramRunKit.h"

#include "base/LinkRegister.h"

#include <QTemporaryDir>

namespace {

using namespace ProgramRunKit;

// Signals that their receiver connects only while it needs them, not at the start.
const std::map<QString, QString> kConnectedOnDemand = {
    {"CoreProgram.sigLastKey", "the protocol executor, while a protocol runs"},
    {"CoreProgram.sigToolEvent", "the trace properties window, once it is opened"},
    {"Notebook.sigNewFileDone", "the protocol editor, while a protocol's new data file is made"},
    {"PulsTree.sigAddedGroup", "a protocol's file step, while it waits for its group"},
    {"PulsTree.sigTookOverGroup", "a protocol's file step, while it waits for its group"},
};

void SignalLinksReport(const QString& key, const QString& value) { AppendReport(Env("QG_SIGNALS_DIR"), key, value); }

}  // namespace

TEST(SignalLinksRun, DISABLED_Start)
{
    BoardSeam::SelectSimulated(true);
    RunProgram([] {
        const QString dir = Env("QG_SIGNALS_DIR");
        StartOnTheSimulatedDriver(dir + "/signals.dat", dir);
        for (const LinkRegister::Table& table : LinkRegister::Read()) {
            if (!table.signalSet)
                continue;
            if (!table.fault.empty())
                SignalLinksReport("fault-" + QString::fromStdString(table.name), QString::fromStdString(table.fault));
            for (const LinkRegister::Entry& e : table.entries)
                SignalLinksReport(QString::fromStdString(table.name + "." + e.name), e.set ? "set" : "unset");
        }
    });
}

TEST(SignalLinksProgram, EverySignalOfTheRegisterIsConnectedOnceTheProgramRuns)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_SIGNALS_DIR", dir.path());
    const Child c = RunChild("SignalLinksRun.DISABLED_Start", home.path(), extra, 100000);
    ASSERT_EQ(c.exitCode, 0) << c.output.toStdString();
    const auto report = ReadReport(dir.path());
    QStringList faults, unset, unknown;
    int signalsRead = 0;
    for (const auto& [key, value] : report) {
        if (key.startsWith("fault-"))
            faults << key.mid(6) + ": " + value;
        else if (value == "unset" && !kConnectedOnDemand.count(key))
            unset << key;
        signalsRead += value == "set" || value == "unset";
    }
    for (const auto& [key, when] : kConnectedOnDemand)
        if (!report.count(key))
            unknown << key;
    EXPECT_GT(signalsRead, 0) << "the register lists no signals";
    EXPECT_EQ(faults.join("\n").toStdString(), "") << "registrations that name no signal of their sender";
    EXPECT_EQ(unset.join(" ").toStdString(), "") << "signals nothing connects to once the program runs";
    EXPECT_EQ(unknown.join(" ").toStdString(), "") << "listed, but the register has no such signal";
}
