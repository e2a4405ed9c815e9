// The PLIX 2 service in the started program, on emulated units. The hardware start finds a
// unit whose record is of the first EEPROM version and whose firmware is older than the
// program's: it keeps the unit's calibration in a file, brings the record up to date (and the
// firmware, when the build carries the image), and asks the user to power the interface off
// and on. On a KORV 5 USB start the Amplifier window's Join Units and Split Units lead the user
// through their prompts, and the units' records are then what a joined pair and two single
// units are. Each life runs in a child process; its report holds what the emulated units' EEPROMs
// hold at the moments that count.
#include "program/tests/AmplRunKit.h"
#include "program/tests/InterfaceRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/windows/AmplifierWindow.h"
#include "amplifier/service/Korv4TestWindow.h"
#include "interfaces/PLIX2Access.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Image.h"
#include "tools/Notebook.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace ProgramRunKit;
using namespace InterfaceRunKit;

PLIX2Emulator* gEmu = nullptr;

QString Dir() { return Env("QG_PLIX2_SERVICE_DIR"); }
void Report(const QString& key, const QString& value) { AppendReport(Dir(), key, value); }

// The unit record in the unit's EEPROM, laid out as the factory writes it.
constexpr int kRecordAt = 0x3E00;
constexpr int kFirmwareEnd = 0x3E00;  // the firmware image lies below the record
constexpr uint8_t kOldFirmwareByte = 0xA5;

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
int32_t Get32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

struct UnitRecord {
    const char* serial;  // 15 digits "nnnnnnrrffddddt"
    const char* device;
    int count, index;
    const char* version;
    int firmware;
    int fifo;
    double inputScale;
};

void WriteRecord(PLIX2EmuUnit& unit, const UnitRecord& r)
{
    uint8_t b[512] = {};
    const size_t n = strlen(r.serial);
    b[0] = uint8_t(2 + 2 * n);
    b[1] = 3;
    for (size_t i = 0; i < n; ++i)
        b[2 + 2 * i] = uint8_t(r.serial[i]);
    strncpy(reinterpret_cast<char*>(b + 32), r.device, 31);
    strncpy(reinterpret_cast<char*>(b + 64), "YELM PLIX2", 31);
    Put32(b + 96, 1);
    Put32(b + 100, uint32_t(r.count));
    Put32(b + 104, uint32_t(r.index));
    Put32(b + 108, uint32_t(r.fifo));
    Put32(b + 112, uint32_t(r.fifo));
    Put32(b + 116, 2);
    for (int i = 0; i < 9; ++i)
        memcpy(b + 128 + 8 * i, &r.inputScale, 8);
    const double output = 0.0003125;
    for (int i = 0; i < 5; ++i)
        memcpy(b + 272 + 8 * i, &output, 8);
    Put32(b + 384, 2);
    Put32(b + 388, uint32_t(r.firmware));
    Put32(b + 392, 1);
    memcpy(b + 396, r.version, 3);
    uint32_t sum = 0;
    for (uint8_t c : b)
        sum += c;
    Put32(b + 400, sum);
    std::copy(b, b + 512, unit.Eeprom().begin() + kRecordAt);
}

// What a unit's EEPROM holds now, under the keys prefix + field.
void ReportUnit(const QString& prefix, PLIX2EmuUnit& unit)
{
    const uint8_t* b = unit.Eeprom().data() + kRecordAt;
    QString serial;
    for (int i = 0; i < (b[0] - 2) / 2 && i < 15; ++i)
        serial += QChar(b[2 + 2 * i]);
    Report(prefix + "serial", serial);
    Report(prefix + "device", QString::fromLatin1(reinterpret_cast<const char*>(b + 32)));
    Report(prefix + "count", QString::number(Get32(b + 100)));
    Report(prefix + "index", QString::number(Get32(b + 104)));
    Report(prefix + "fifo", QString::number(Get32(b + 108)) + "/" + QString::number(Get32(b + 112)));
    Report(prefix + "firmware", QString::number(Get32(b + 388)));
    Report(prefix + "version", QString::fromLatin1(reinterpret_cast<const char*>(b + 396), 3));
    Report(prefix + "dated", b[404] ? "1" : "0");
    uint32_t sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += i >= 400 && i < 404 ? 0 : b[i];
    Report(prefix + "sumHolds", uint32_t(Get32(b + 400)) == sum ? "1" : "0");
    const std::vector<uint8_t>& e = unit.Eeprom();
    int old = 0;
    for (int i = 0; i < kFirmwareEnd; ++i)
        old += e[size_t(i)] == kOldFirmwareByte;
    Report(prefix + "oldFirmwareBytes", QString::number(old));
}

PLIX2EmuUnit& PlugIn(const UnitRecord& r)
{
    PLIX2EmuUnit& unit = gEmu->AddUnit(NominalUnit(r.device, r.serial));
    std::fill(unit.Eeprom().begin(), unit.Eeprom().begin() + kFirmwareEnd, kOldFirmwareByte);
    WriteRecord(unit, r);
    return unit;
}

QString NotebookText()
{
    Quellograph* p = ProgramStart::program();
    return p && p->notebook() ? p->notebook()->toPlainText() : QString();
}

// The next box whose text holds `text`: its text (line ends as " / ") under `key`, then `then`
// runs (while the box is still up), then `button`.
void OnBox(const QString& text, const QString& key, const QString& button, std::function<void()> then = {})
{
    new Answerer([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->text().contains(text))
            return false;
        Report(key, box->text().replace("\r\n", " / ").replace('\n', " / "));
        if (then)
            then();
        if (ClickButton(box, button))
            return true;
        ADD_FAILURE() << "no button " << button.toStdString() << " on " << box->text().toStdString();
        return false;
    });
}

void ChooseInterfaceStart(const char* amplifier)
{
    ChooseAmplifierRow(amplifier);
    if (::testing::Test::HasFatalFailure())
        return;
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    const QList<QListWidgetItem*> plix = startup->addaList->findItems("PLIX 2", Qt::MatchExactly);
    ASSERT_EQ(plix.size(), 1);
    startup->addaList->setCurrentItem(plix.first());
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
}

// ---------------------------------------------------------------- the start's update

constexpr const char* kOutdated = "314159020500010";

void UpdateScript()
{
    // The telegraphing amplifier's gain table is not installed here: the user goes on without.
    Answer("Error loading Lookup Table", "OK");
    static bool powerCycle = false;
    OnBox("You now have to power the PLIX 2 off", "powerCycle", "OK", [] {
        powerCycle = true;
        ReportUnit("u0", gEmu->Unit(0));
        const uint8_t* image = nullptr;
        int32_t length = 0, version = 0;
        uint32_t sum = 0;
        PLIX2Image::GetImage(image, length, sum, version);
        uint32_t own = 0;
        for (int32_t i = 0; i < length; ++i)
            own += image[i];
        Report("imageBuiltIn", own == sum ? "1" : "0");
        Report("imageWritten", std::equal(image, image + length, gEmu->Unit(0).Eeprom().begin()) ? "1" : "0");
        // The calibration kept before the record was rewritten: in the program's folder.
        const QStringList files = QDir::current().entryList({"PLIX2Calib_*.txt"}, QDir::Files);
        Report("calibFiles", files.join("|"));
        if (files.size() == 1) {
            QFile f(files.first());
            if (f.open(QIODevice::ReadOnly)) {
                QStringList kept;
                for (const QByteArray& line : f.readAll().split('\n'))
                    for (const char* key : {"unit_serial_number ", "firmware ", "EEPROM_version ",
                                            "input_fifo_size ", "input_calibration_scale0 ", "CRC "})
                        if (line.startsWith(key))
                            kept << QString::fromLatin1(line.startsWith("CRC ") ? "CRC" : line.trimmed());
                Report("calibKept", kept.join("|"));
            }
        }
    });
    static bool quits = false, controlShown = false;
    QObject::connect(ProgramStart::program(), &CoreProgram::sigGuiQuits, [] {
        quits = true;
        controlShown = Shown("Control");
    });
    ChooseInterfaceStart("Telegraphing Amplifier");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([] { return powerCycle; }, 60000)) << "no power-cycle message";
    // The start ends here: the user is to power-cycle the interface before the next one.
    Report("quits", WaitFor([] { return quits; }) ? "1" : "0");
    Report("controlShown", controlShown ? "1" : "0");
    Report("done", "1");
}

// ---------------------------------------------------------------- join and split

constexpr const char* kMaster = "111111020800010";
constexpr const char* kSlave = "222222020800020";

bool ServiceIdle() { return !Korv4TestWindow::CommandRunning(); }

void JoinSplitScript()
{
    // No KORV answers behind the emulated interface: the user runs on without the amplifier;
    // the interface's units stay reachable for the unit commands.
    new Answerer([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        for (QAbstractButton* b : box->buttons())
            if (b->text().trimmed() == "Run Without Hardware") {
                Report("startBox", box->text().replace("\r\n", " / ").replace('\n', " / "));
                b->click();
                return true;
            }
        return false;
    });
    DeclineDataFileQuestion();
    ChooseInterfaceStart("KORV 5 USB");
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); }, 60000)) << "the program did not start";
    Amplifier* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(AmplRunKit::OpenAmplifierWindow(window));
    AmplifierForm* ui = window->form();
    const QString before = NotebookText();
    const QString errorsBefore = ErrorLines();

    // Join Units: master on, slave off; at the question the user powers the slave on.
    static bool joined = false;
    OnBox("Connect both units to the USB input", "joinAsk", "OK");
    OnBox("Master unit identified and on-line.", "joinMaster", "Continue", [] {
        ReportUnit("joinMasterSeen", gEmu->Unit(0));
        PlugIn({kSlave, kSlave, 1, 0, "v03", 8, 262136, PLIX2Access::kNominalScale});
    });
    OnBox("Now, power both units off, then both on again.", "joinDone", "OK", [] {
        joined = true;
        ReportUnit("joinedMaster", gEmu->Unit(0));
        ReportUnit("joinedSlave", gEmu->Unit(1));
    });
    ui->Amplifier_JoinUnits->click();
    ASSERT_TRUE(WaitFor([] { return joined; }, 60000)) << "Join Units did not finish";
    ASSERT_TRUE(WaitFor(ServiceIdle));

    // Split Units on the joined pair.
    static bool split = false;
    OnBox("Connect any unit to be split", "splitAsk", "OK");
    OnBox("Now, power all units off.", "splitDone", "OK", [] {
        split = true;
        ReportUnit("splitMaster", gEmu->Unit(0));
        ReportUnit("splitSlave", gEmu->Unit(1));
    });
    ui->Amplifier_SplitUnits->click();
    ASSERT_TRUE(WaitFor([] { return split; }, 60000)) << "Split Units did not finish";
    ASSERT_TRUE(WaitFor(ServiceIdle));
    Report("notebook", NotebookText().mid(before.size()).replace('\n', " / "));
    Report("errors", ErrorLinesSince(errorsBefore));
    Report("done", "1");
}

std::map<QString, QString> RunLife(const char* filter, QTemporaryDir& dir, int ms)
{
    QTemporaryDir home;
    EXPECT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_PLIX2_SERVICE_DIR", dir.path());
    const Child run = RunChild(filter, home.path(), extra, ms);
    auto report = ReadReport(dir.path());
    QString all;
    for (const auto& [k, v] : report)
        all += k + "=" + v + "\n";
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(report["done"], "1") << run.output.toStdString() << all.toStdString();
    report["#all"] = all;
    return report;
}

void StartEmulator()
{
    gEmu = new PLIX2Emulator;  // like the library's threads it stays until the process ends
    gEmu->Install();
}

}  // namespace

TEST(Plix2ServiceRun, DISABLED_TheStartUpdatesAnOutdatedUnit)
{
    StartEmulator();
    PlugIn({kOutdated, kOutdated, 1, 0, "v01", 5, 65544, 0.00031});
    QDir::setCurrent(Dir());
    auto* pace = new RealTime(gEmu->Clock());
    RunProgram([] { UpdateScript(); });
    delete pace;
}

TEST(Plix2ServiceRun, DISABLED_JoinAndSplitFromTheAmplifierWindow)
{
    StartEmulator();
    PlugIn({kMaster, kMaster, 1, 0, "v03", 8, 262136, PLIX2Access::kNominalScale});
    QDir::setCurrent(Dir());
    auto* pace = new RealTime(gEmu->Clock());
    RunProgram([] { JoinSplitScript(); });
    delete pace;
}

TEST(Plix2ServiceProgram, TheStartKeepsTheCalibrationAndBringsAnOutdatedUnitUpToDate)
{
    QTemporaryDir dir;
    auto r = RunLife("Plix2ServiceRun.DISABLED_TheStartUpdatesAnOutdatedUnit", dir, 200000);
    SCOPED_TRACE(r["#all"].toStdString());
    ASSERT_EQ(r["done"], "1");
    const QString powerCycle = " /  / You now have to power the PLIX 2 off,then on again! / Program will now quit.";
    // The record is rewritten in the current version with the full FIFO sizes, under a valid sum.
    EXPECT_EQ(r["u0version"], "v03");
    EXPECT_EQ(r["u0fifo"], "262136/262136");
    EXPECT_EQ(r["u0sumHolds"], "1");
    EXPECT_EQ(r["u0dated"], "1");
    EXPECT_EQ(r["u0count"], "1");
    EXPECT_EQ(r["u0index"], "0");
    if (r["imageBuiltIn"] == "1") {
        EXPECT_EQ(r["powerCycle"], "PLIX2 Firmware has been updated." + powerCycle);
        EXPECT_EQ(r["imageWritten"], "1");
        EXPECT_EQ(r["u0firmware"], "7");
        EXPECT_EQ(r["u0serial"], "314159020700010") << "the firmware digits follow the new version";
    } else {
        // This build has no image: its zeros are never written, and the user learns that the
        // firmware is still the old one together with the record's update.
        EXPECT_EQ(r["powerCycle"], "PLIX2 firmware version v5 < current version v7: CRC of stored firmware "
                                   "incorrect! / PLIX2 EEPROM has been updated." + powerCycle);
        EXPECT_EQ(r["u0oldFirmwareBytes"], QString::number(kFirmwareEnd));
        EXPECT_EQ(r["u0firmware"], "5");
        EXPECT_EQ(r["u0serial"], kOutdated);
    }
    // The calibration as it was before the rewrite, kept in the program's folder.
    EXPECT_EQ(r["calibFiles"], "PLIX2Calib_314159.txt");
    EXPECT_EQ(r["calibKept"], "unit_serial_number \"314159020500010\"|input_fifo_size 65544|firmware 5|"
                              "EEPROM_version \"v01\"|input_calibration_scale0  3.100000000E-04|CRC");
    EXPECT_EQ(r["quits"], "1") << "the program must not go on with the interface to be power-cycled";
    EXPECT_EQ(r["controlShown"], "0");
}

TEST(Plix2ServiceProgram, TheAmplifierWindowJoinsAndSplitsTheUnits)
{
    QTemporaryDir dir;
    auto r = RunLife("Plix2ServiceRun.DISABLED_JoinAndSplitFromTheAmplifierWindow", dir, 200000);
    SCOPED_TRACE(r["#all"].toStdString());
    ASSERT_EQ(r["done"], "1");
    EXPECT_EQ(r["startBox"], "Cannot read from KORV5_USB! Please, check power and connections.");
    EXPECT_EQ(r["joinAsk"], "Connect both units to the USB input of the computer. / Power ON the unit which will be "
                            "the master unit. / Power OFF the unit which will be the slave unit.");
    EXPECT_EQ(r["joinMaster"], "Master unit identified and on-line. /  / Now, power ON the slave unit / and leave "
                               "the master unit powered on:");
    EXPECT_EQ(r["joinMasterSeendated"], "0") << "nothing is written before the slave is there";
    EXPECT_EQ(r["joinDone"], "Now, power both units off, then both on again. /  / Make sure the \"Master Sync\" of "
                             "the master unit is connected to the \"Slave Sync\" of the slave unit with an Ethernet "
                             "cable.");
    EXPECT_EQ(r["splitAsk"], "Connect any unit to be split to the USB input of the computer, and power all ON. /");
    EXPECT_EQ(r["splitDone"], "Now, power all units off. /  / Make sure that any cable in the \"Master Sync\" as "
                              "well as the \"Slave Sync\" connectors are removed.");
    // unit, serial, device serial, count, index after the join and after the split
    struct Expected {
        const char* unit;
        const char* serial;
        const char* device;
        const char* count;
        const char* index;
    };
    const Expected expected[] = {
        {"joinedMaster", "111111020800011", "111111020800011", "2", "0"},
        {"joinedSlave", "222222020800022", "111111020800011", "2", "1"},
        {"splitMaster", kMaster, kMaster, "1", "0"},
        {"splitSlave", kSlave, kSlave, "1", "0"},
    };
    for (const Expected& e : expected) {
        const QString u = e.unit;
        EXPECT_EQ(r[u + "serial"], e.serial) << e.unit;
        EXPECT_EQ(r[u + "device"], e.device) << e.unit;
        EXPECT_EQ(r[u + "count"], e.count) << e.unit;
        EXPECT_EQ(r[u + "index"], e.index) << e.unit;
        EXPECT_EQ(r[u + "version"], "v03") << e.unit;
        EXPECT_EQ(r[u + "sumHolds"], "1") << e.unit;
        EXPECT_EQ(r[u + "dated"], "1") << e.unit;
        EXPECT_EQ(r[u + "firmware"], "8") << e.unit;
        EXPECT_EQ(r[u + "oldFirmwareBytes"], QString::number(kFirmwareEnd)) << e.unit << ": the firmware is kept";
    }
    EXPECT_FALSE(r["notebook"].contains("rror")) << r["notebook"].toStdString();
    EXPECT_FALSE(r["notebook"].contains("not ready")) << r["notebook"].toStdString();
    EXPECT_EQ(r["errors"], "");
}
