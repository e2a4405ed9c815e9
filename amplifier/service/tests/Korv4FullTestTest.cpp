// Full Test's parts on the service bench: the connection tests with the user's Abort, Continue
// and Repeat (the script plugs the cable back as a user would), a failing mux transfer that is
// no cable's fault, a board whose routing leaves the cables out, the range file with its dialog
// when it is missing and its error when the chosen file is bad, the protocol files with their
// names and dialogs, and the served amplifier of a run without hardware, whose bench is in
// place only while a service command runs.
#include <QFileDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <memory>
#include <deque>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "amplifier/sim/tests/ServiceBenchFixture.h"
#include "amplifier/control/AmplDefs.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/AmplTypes.h"
#include "amplifier/service/Korv4Connect.h"
#include "amplifier/service/Korv4Protocol.h"
#include "amplifier/service/Korv4SelfTest.h"
#include "amplifier/service/Korv4TestMenu.h"
#include "amplifier/service/KorvTest.h"
#include "amplifier/windows/TestUt.h"
#include "amplifier/service/tests/Korv4CableList.h"
#include "amplifier/service/tests/Korv4RangeText.h"
#include "app/FileSelect.h"
#include "app/IOFiles.h"
#include "app/tests/ModalHelpers.h"
#include "base/Buffer.h"
#include "base/ServiceHooks.h"
#include "interfaces/TestReport.h"

namespace {

namespace Menu = Korv4TestMenu;

std::vector<std::string> gFullAsked;
std::deque<int> gFullChoices;
std::function<void(const std::string&)> gOnChoice;
std::string gFullAbortAt;  // the user aborts the prompt whose text holds this
std::vector<int32_t> gPrintedLines;
SimKorvAmplifier* gFullAmp = nullptr;

class FullTestBench : public ServiceBenchFixture {
 protected:
  void SetUp() override {
    ServiceBenchFixture::SetUp();
    FileSelect::Create();
    IOFiles::InitModule();
    AmplDescription& d = AmplTypes::Description();
    d.Type = AmplDefs::kKorv5;
    d.AdBoardKind = 3;
    TypeName("KORV5");
    Korv4SelfTest::InitModule();
    AmplDefaults::Reset();
    KorvTest::InitModule();
    KorvTest::Reset();
    for (int i = 0; i < 3; ++i) KorvTest::CFastNoiseLimits()[i] = {0, -7, 7};
    TestReport::Reset();
    TestReport::SetLimitCheck(true);
    TestReport::SetFailedCount(0);
    Menu::ClearMenuState();
    Menu::UnitResults& r = Menu::Results();
    KorvTest::SelectDefault(0.02, 0.025, r.mux, r.record, r.hf);
    rangeFile = dir.filePath("Selftest_9x8.KORV").toStdString();
    std::ofstream(rangeFile) << korv4range::kRangeFile;
    Menu::SetRangeFileName(rangeFile);
    gFullAsked.clear();
    gFullChoices.clear();
    gOnChoice = nullptr;
    gFullAbortAt.clear();
    gPrintedLines.clear();
    AmplAlert::Prompts& p = AmplAlert::prompts();
    p.beep = [] {};
    p.choice = [](const char* text, const char* b1, const char* b2, const char* b3, int) {
      gFullAsked.push_back(std::string(text) + " [" + b1 + "|" + b2 + "|" + b3 + "]");
      if (gOnChoice) gOnChoice(text);
      // What the prompts ask for is connected to the probe input before the user goes on.
      const std::string t = text;
      if (t.find("shield") != std::string::npos) gFullAmp->setCell(SimKorvAmplifier::ModelCircuit(2));
      if (t.find("10 MOhm") != std::string::npos) gFullAmp->setCell(SimKorvAmplifier::ModelCircuit(0));
      if (t.find("0.5 GOhm") != std::string::npos) gFullAmp->setCell(SimKorvAmplifier::ModelCircuit(1));
      if (!gFullAbortAt.empty() && t.find(gFullAbortAt) != std::string::npos) return 1;
      // The sample-and-hold cable: the user plugs it and says so.
      if (std::string(text).rfind("Connect: ", 0) == 0) return 3;
      // The user goes on at every other prompt ("Continue" is the third button).
      if (gFullChoices.empty()) return std::string(text) == "Connection test failed:" ? 2 : 3;
      const int a = gFullChoices.front();
      gFullChoices.pop_front();
      return a;
    };
    p.ok = [](const char* text) {
      gFullAsked.push_back(std::string("ok: ") + text);
      if (std::string(text) == "Please, remove now all BNC-cables.") Wire(false);
    };
    p.yesNo = [](const char* text, bool) {
      gFullAsked.push_back(std::string("yesno: ") + text);
      return true;
    };
    bench.testDacTap = true;
    SetBench(bench);
    gFullAmp = amp.get();
    amp->probeInputBench().on = true;
    amp->setCell(SimKorvAmplifier::ModelCircuit(2));
    // The wiring question before the cable tests: the user has wired them and says so.
    wiring.makeCurrent();
    wired.setInterval(5);
    QObject::connect(&wired, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
          Wire(true);
          ok->click();
        }
    });
    wired.start();
  }
  void TearDown() override {
    AmplAlert::prompts() = AmplAlert::Prompts{};
    KorvTest::printLinks() = KorvTest::PrintLinks{};
    Korv4TestWindow::WatchCommands(nullptr);
    FileSelect::Destroy();
    ServiceBenchFixture::TearDown();
  }
  // The monitors wired as the cable tests of a single board read them (VMon on AD 0, IMon2 on
  // AD 2), as the wiring question asks the user to, or as the configuration has them.
  static void Wire(bool forCableTests) {
    SimKorvAmplifier::Channels ch;
    ch.testDa = S().ExtStimDa;
    ch.stimDa = S().StimDa;
    ch.adTest = S().AdTest;
    ch.adVoltage = forCableTests ? 0 : S().AdVoltage;
    ch.adCurrent = forCableTests ? 2 : S().AdCurrent;
    gFullAmp->setChannels(ch);
  }
  static void TypeName(const char* name) {
    std::snprintf(AmplTypes::Description().TypeName, sizeof AmplTypes::Description().TypeName, "%s", name);
  }
  // A first run on the healthy bench; the cables' and the mux transfer's limits are then set
  // around what it measured, as a range file made for this amplifier would give them.
  void Baseline() {
    gFullChoices = {2};
    int32_t failures = 0;
    ASSERT_TRUE(Menu::RunUnitTests(false, failures));
    Menu::UnitResults& r = Menu::Results();
    Around(*r.mux);
    Around(r.record->ConnectionTests);
    Around(r.record->SampleHoldTests);
    gFullAsked.clear();
    gFullChoices.clear();
    amp->clearRecords();
  }
  template <class Block>
  static void Around(Block& block) {
    static_assert(sizeof(Block) % sizeof(TestValue) == 0, "a block of values");
    auto* v = reinterpret_cast<TestValue*>(&block);
    for (size_t i = 0; i < sizeof(Block) / sizeof(TestValue); ++i) {
      const double d = 0.05 * std::fabs(v[i].value) + 0.01;
      v[i].lower = v[i].value - d;
      v[i].upper = v[i].value + d;
    }
  }
  int Asked(const std::string& start) const {
    return int(std::count_if(gFullAsked.begin(), gFullAsked.end(),
                             [&](const std::string& s) { return s.rfind(start, 0) == 0; }));
  }
  // The runs the bench saw with the multiplexer at code.
  int RunsAt(int32_t code) const {
    return int(std::count_if(amp->runs().begin(), amp->runs().end(),
                             [&](const SimKorvAmplifier::Run& r) { return r.mux == code; }));
  }

  QTemporaryDir dir;
  std::string rangeFile;
  TestUt wiring;
  QTimer wired;
  SimKorvAmplifier::ServiceBench bench = SimKorvAmplifier::HealthyBench();
};

TEST_F(FullTestBench, AFailedConnectionTestIsAbortedContinuedOrRepeated) {
  struct Case {
    const char* name;
    int answer;       // to "Connection test failed:"
    bool replug;      // the user plugs the cable back before answering
    bool result;      // RunUnitTests
    bool connections; // the connections' status
    int asked;        // how often the question came
  };
  const Case cases[] = {{"abort", 1, false, false, false, 1},
                        {"continue", 2, false, true, false, 1},
                        {"repeat after plugging the cable", 3, true, true, true, 1}};
  Baseline();
  Menu::UnitResults& r = Menu::Results();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gFullAsked.clear();
    amp->clearRecords();
    bench.unpluggedAd = {0};  // the VMon cable of a single board
    SetBench(bench);
    gFullChoices = {c.answer};
    gOnChoice = [this, c](const std::string& text) {
      if (c.replug && text == "Connection test failed:") {
        amp->bench().unpluggedAd.clear();
        amp->clearRecords();
      }
    };
    int32_t failures = -1;
    EXPECT_EQ(Menu::RunUnitTests(false, failures), c.result);
    EXPECT_EQ(Asked("Connection test failed: [Abort|Continue|Repeat]"), c.asked);
    if (c.result) {
      EXPECT_EQ(Menu::ConnectionsOk(), c.connections);
    }
    if (c.replug) {
      // Repeat ran the mux transfer and the connection tests again, on the plugged cable.
      EXPECT_EQ(failures, 0);
      EXPECT_GT(RunsAt(SimKorvAmplifier::kTestDac), 0);
    } else {
      EXPECT_GT(failures, 0);
    }
    EXPECT_TRUE(r.record->Header.Tested);
    // The cables are removed before the amplifier's own tests, unless the run ended.
    EXPECT_EQ(Asked("ok: Please, remove now all BNC-cables."), c.result ? 1 : 0);
  }
}

TEST_F(FullTestBench, AFailingMuxTransferIsNoCablesFault) {
  Baseline();
  // Row 3 of the mux transfer outside its limits.
  bench.mux[SimKorvAmplifier::kTestDac].gain = 1.3;
  SetBench(bench);
  int32_t failures = -1;
  ASSERT_TRUE(Menu::RunUnitTests(false, failures));
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(Menu::ConnectionsOk());
  EXPECT_EQ(Asked("Connection test failed:"), 0);
  EXPECT_FALSE(Menu::AmplifierOk());
}

TEST_F(FullTestBench, AMissingRangeFileIsAskedForAndABadOneRefused) {
  Menu::SetRangeFileName(dir.filePath("nowhere/Selftest_9x8.KORV").toStdString());
  const std::string bad = dir.filePath("bad.KORV").toStdString();
  std::ofstream(bad) << "Test Protocol - Version 9.8\r\nnothing else\r\n";
  QString caption;
  QStringList filters;
  ModalAnswerer answer([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    caption = d->windowTitle();
    filters = d->nameFilters();
    d->selectFile(QString::fromStdString(bad));
    QMetaObject::invokeMethod(d, "accept");
  });
  EXPECT_FALSE(Menu::PrepareUnitResults());
  EXPECT_TRUE(answer.done());
  EXPECT_EQ(caption.toStdString(), "File to load: \"Selftest_9x8.KORV\"");
  EXPECT_TRUE(filters.join(";").contains("*.KORV")) << filters.join(";").toStdString();
  EXPECT_EQ(Asked("ok: Error while loading range file!"), 1);
  EXPECT_FALSE(Menu::RangeFileLoaded());
}

TEST_F(FullTestBench, TheRangeFileGivesTheLimitsAndTheProtocolFolder) {
  ASSERT_TRUE(Menu::PrepareUnitResults());
  EXPECT_TRUE(Menu::RangeFileLoaded());
  EXPECT_EQ(Menu::ProtocolFolder(), dir.path().toStdString() + "/");
  EXPECT_EQ(Menu::ProtocolFileName(), dir.path().toStdString() + "/Selftest.txt");
  // Every unit gets the limits.
  EXPECT_TRUE(KorvTest::IsFilled(0, 0));
}

TEST_F(FullTestBench, ASingleAmplifiersProtocolIsSavedWithoutAQuestion) {
  ASSERT_TRUE(Menu::PrepareUnitResults());
  // Not tested yet: said so, and no file.
  QString caption;
  QString start;
  const std::string target = dir.filePath("mine.txt").toStdString();
  auto save = [&](bool accept) {
    return new ModalAnswerer([&, accept](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      caption = d->windowTitle();
      start = d->selectedFiles().value(0);
      if (!accept) return d->reject();
      d->selectFile(QString::fromStdString(target));
      QMetaObject::invokeMethod(d, "accept");
    });
  };
  std::unique_ptr<ModalAnswerer> first(save(true));
  Menu::SaveProtocol();
  EXPECT_TRUE(first->done());
  EXPECT_EQ(Asked("Write protocol(s)"), 0);
  EXPECT_EQ(caption.toStdString(), "Protocol file to write:");
  EXPECT_EQ(start.toStdString(), dir.path().toStdString() + "/Selftest.txt");
  EXPECT_EQ(Asked("ok: Amplifier KORV5 was not tested."), 1);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));

  Menu::Results().record->Header.Tested = 1;
  std::unique_ptr<ModalAnswerer> second(save(true));
  Menu::SaveProtocol();
  EXPECT_TRUE(second->done());
  ASSERT_TRUE(QFile::exists(QString::fromStdString(target)));
  std::ifstream in(target);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("\r\nKORV5 Serial # ", 0), 0u) << text.substr(0, 80);
}

TEST_F(FullTestBench, AllProbePositionsHaveTheirFilesAndArePrintedFromTheChosenFolder) {
  AmplTypes::Description().ProbeCount = 3;
  KorvControl::SelectProbe(1);
  for (int32_t p = 1; p <= 3; ++p) {
    KorvControl::SelectProbe(p);
    ASSERT_TRUE(Menu::PrepareUnitResults()) << p;
    Menu::Results().record->Header.Tested = 1;
  }
  KorvControl::SelectProbe(2);
  const QString out = dir.filePath("out");
  QDir().mkpath(out);
  gFullChoices = {3};  // All
  ModalAnswerer folder([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle().toStdString(), "Path for Protocol files to write:");
    d->setDirectory(out);
    d->selectFile(out);
    QMetaObject::invokeMethod(d, "accept");
  });
  Menu::SaveProtocol();
  ASSERT_TRUE(folder.done());
  EXPECT_EQ(Asked("Write protocol(s) of all or active amplifier/probe only: [Cancel|Active Only|All]"), 1);
  for (const char* name : {"Selftest_1.txt", "Selftest_2.txt", "Selftest_3.txt"})
    EXPECT_TRUE(QFile::exists(out + "/" + name)) << name;
  EXPECT_EQ(Menu::ProtocolFolder(), out.toStdString() + "/");
  // The probe chosen before is current again.
  EXPECT_EQ(S().SelectorPosition, 2);

  // Printing: the chosen file first, then the following positions' files beside it (a copy of
  // the folder elsewhere than the protocol folder).
  const QString copy = dir.filePath("copy");
  QDir().mkpath(copy);
  for (const char* name : {"Selftest_1.txt", "Selftest_2.txt", "Selftest_3.txt"})
    QFile::copy(out + "/" + name, copy + "/" + name);
  QFile::remove(out + "/Selftest_3.txt");
  KorvTest::PrintLinks& links = KorvTest::printLinks();
  links.newJob = [] { return true; };
  links.printBuffer = [](Buffer::BufferEntry*) { gPrintedLines.push_back(1); };
  links.endJob = [] {};
  QString printCaption;
  ModalAnswerer print([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    printCaption = d->windowTitle();
    d->selectFile(copy + "/Selftest_1.txt");
    QMetaObject::invokeMethod(d, "accept");
  });
  Menu::PrintProtocolFile();
  ASSERT_TRUE(print.done());
  EXPECT_EQ(printCaption.toStdString(), "Protocol file to print:");
  EXPECT_EQ(gPrintedLines.size(), 3u);
  EXPECT_EQ(S().SelectorPosition, 2);
}

TEST_F(FullTestBench, TheServedAmplifierCarriesItsBenchOnlyWhileACommandRuns) {
  amp->clearServiceBench();
  DateTime::UseSimulatedClock(false);
  sim.setRunPace(0.5);
  amp->commandBench = SimKorvAmplifier::HealthyBench();
  amp->commandBench.vref = 4.25;
  amp->serveServiceCommands(&sim);
  EXPECT_FALSE(amp->hasServiceBench());
  {
    Korv4TestWindow::Command frame("Full Test");
    EXPECT_TRUE(amp->hasServiceBench());
    EXPECT_EQ(amp->bench().vref, 4.25);
    EXPECT_TRUE(amp->probeInputBench().on);
    EXPECT_EQ(sim.runPace(), 0.0);
    EXPECT_TRUE(DateTime::SimulatedClock());
    // A refused second command changes nothing.
    {
      Korv4TestWindow::Command nested("Calibrate");
      EXPECT_TRUE(nested.refused());
    }
    EXPECT_TRUE(amp->hasServiceBench());
  }
  EXPECT_FALSE(amp->hasServiceBench());
  EXPECT_FALSE(amp->probeInputBench().on);
  EXPECT_EQ(sim.runPace(), 0.5);
  EXPECT_FALSE(DateTime::SimulatedClock());
}

}  // namespace

namespace {

TEST_F(FullTestBench, TheFollowingProbePositionsRunOnlyTheProbeInputTest) {
  AmplTypes::Description().ProbeCount = 3;
  KorvControl::SelectProbe(1);
  int32_t failures = 0;
  ASSERT_TRUE(Menu::RunUnitTests(true, failures));
  EXPECT_EQ(S().SelectorPosition, 3);
  for (int32_t p = 2; p <= 3; ++p) {
    SCOPED_TRACE(p);
    MuxTransferBlock* mux = nullptr;
    Korv4TestRecord* record = nullptr;
    HFResult* hf = nullptr;
    ASSERT_TRUE(KorvTest::GetSet(0, p, mux, record, hf));
    EXPECT_TRUE(record->Header.Tested);
    EXPECT_EQ(record->ProbeTests.Filter1[0].Gain.value, 0);
    EXPECT_EQ(record->StimTests.StimTo10pF.value, 0);
    EXPECT_EQ(mux->Rows[2].Gain.value, 0);
    EXPECT_NE(record->ProbeInputTests.Input10M.Gain.value, 0);
  }
}

}  // namespace

namespace {

// The user plugs the front cables exactly as the cable question lists them, and the connection
// tests, which drive and read their own fixed channels beside the configured ones, pass the
// range file's limits; without the cables every one of them fails.
TEST_F(FullTestBench, TheCablesTheQuestionListsPassTheConnectionTests) {
  QObject::disconnect(&wired, nullptr, nullptr, nullptr);
  static std::string listed;
  listed.clear();
  QObject::connect(&wired, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        listed = box->informativeText().toStdString();
        gFullAmp->setFrontCables(korv4cables::AsListed(listed));
        ok->click();
      }
  });
  AmplAlert::prompts().ok = [](const char* text) {
    gFullAsked.push_back(std::string("ok: ") + text);
    if (std::string(text) == "Please, remove now all BNC-cables.") gFullAmp->setFrontCables({});
  };
  amp->setHealthyServiceBench();
  // A healthy unit is a calibrated one: its scale record holds the external stimulus scale of
  // its circuits.
  KorvStorage::WorkingScale().ExtStimZero = SimKorvAmplifier::CalibrationCircuits{}.stimScaleZero;
  ASSERT_TRUE(Menu::PrepareUnitResults());
  Korv4TestRecord& record = *Menu::Results().record;
  struct Case {
    const char* name;
    bool plugged;
  };
  for (const Case c : {Case{"as listed", true}, Case{"none plugged", false}}) {
    SCOPED_TRACE(c.name);
    amp->setFrontCables({});
    // The question before the cable tests, answered by plugging what it lists.
    if (c.plugged) {
      ASSERT_TRUE(KorvTest::ConnectionPrecheck());
      EXPECT_NE(listed.find("Dac-0 to Ext. Stim Input CC"), std::string::npos) << listed;
    }
    ASSERT_TRUE(Korv4Connect::TestConnections(record));
    const ConnectionTestBlock& rows = record.ConnectionTests;
    // The cable into the current-clamp input drives the test integrator, whose slope the
    // test input's row reads.
    const struct {
      const char* row;
      const GainOffsetNoise& g;
    } gains[] = {{"Dac-0 to Test Input", rows.DacToTestInput},
                 {"Dac-1 to Stim Input", rows.DacToStimInput}, {"VMon to Adc-0", rows.VMonToAdc},
                 {"IMon1 to Adc-1", rows.IMon1ToAdc}, {"IMon2 to Adc-2", rows.IMon2ToAdc}};
    for (const auto& g : gains) {
      SCOPED_TRACE(g.row);
      const TestValue& v = g.g.Gain;
      EXPECT_EQ(v.value >= v.lower && v.value <= v.upper, c.plugged) << v.value;
    }
    listed.clear();
  }
}

}  // namespace

