// Loading and saving the SCALE and C-fast tables from the menus on the simulated amplifier:
// the questions and their texts, the file dialogs with their prompts and patterns, the boxes
// that report the outcome, and the tables that reach the files, the EEPROM and the working
// copies.
#include "amplifier/control/ScaleDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "amplifier/control/Korv4EEPROM.h"
#include "amplifier/control/Korv4Init.h"
#include "amplifier/control/Korv4Scale.h"
#include "amplifier/control/tests/KorvFixture.h"
#include "app/FileSelect.h"
#include "app/tests/ModalHelpers.h"
#include "base/CoreEntries.h"

namespace {

// Kept outside the fixture because the hooks that fill them are plain functions without access to
// it. SetUp empties them, since they outlive each test.
std::vector<std::string> gScaleDialogsAsked, gBoxes;
std::deque<int> gAnswers;
int gBeeps = 0;

// Records the question, then uses up one queued answer: 1 accepts and 2 declines. With the queue
// empty it returns 0, which is neither, and the unexpected question still shows in the recorded
// list.
int ScaleDialogsChoice(const char* text, const char*, const char*, const char*, int) {
  gScaleDialogsAsked.push_back(text);
  if (gAnswers.empty()) return 0;
  const int a = gAnswers.front();
  gAnswers.pop_front();
  return a;
}

class ScaleDialogsTest : public KorvFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    KorvFixture::SetUp();
    // Starts from the table the base fixture installed and changes one entry, so its other hooks
    // stay in force. This needs KorvFixture::SetUp to have run.
    ServiceHooks::Table hooks = ServiceHooks::Get();
    hooks.choice = &ScaleDialogsChoice;
    ServiceHooks::Install(hooks);
    CoreEntries::Table entries = CoreEntries::Get();
    entries.alertOk = [](const char* text) { gBoxes.push_back(text); };
    entries.beep = [] { ++gBeeps; };
    CoreEntries::Install(entries);
    FileSelect::Create();
    ScaleDialogs::InitModule();
    Korv4Init::ResetTables();
    Korv4Init::SetInitError(0);
    gScaleDialogsAsked.clear();
    gBoxes.clear();
    gAnswers.clear();
    gBeeps = 0;
    // The serial goes into the expected file names, such as SCALE-410123.KORV, and is compared
    // with the one inside a SCALE file.
    std::strcpy(AmplTypes::Description().CurrentSerial, "410123");
    // Makes the dialogs work with files; EepromRecordsRoundTrip sets 2 to reach the records in the
    // chip instead.
    S().EepromKind = 0;
  }
  void TearDown() override {
    CoreEntries::InstallDefault();
    // Undone in the reverse order of SetUp, with the base fixture last.
    FileSelect::Destroy();
    KorvFixture::TearDown();
  }

  // A SCALE file of the amplifier whose serial is given, with a gain of its own.
  std::string ScaleFile(const char* name, const char* serial, double gain) {
    // Room for the six digits and the terminating zero. The image takes its serial from the
    // description, so the connected amplifier's serial is set aside while the image is built and
    // put back afterwards.
    char current[8];
    std::strcpy(current, AmplTypes::Description().CurrentSerial);
    std::strcpy(AmplTypes::Description().CurrentSerial, serial);
    // A copy, so the working table keeps its own gain and a later change of Gain() can come only
    // from a load.
    ScaleRecord record = KorvStorage::WorkingScale();
    record.Ranges[1].Gain = gain;
    record.YOptionDac = 1234;
    uint8_t* image = nullptr;
    int32_t length = 0;
    Korv4Scale::ScaleToFileImage(record, image, length);
    std::strcpy(AmplTypes::Description().CurrentSerial, current);
    const std::string path = dir.path().toStdString() + "/" + name;
    QFile f(QString::fromStdString(path));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The file is closed when f goes out of scope, so it is complete once the
    // path is returned.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(image), length);
    return path;
  }

  // Runs the call while a file dialog is answered with path (empty: cancelled); gives the
  // dialog's caption and whether it saved.
  template <class F>
  bool WithFileDialog(const std::string& path, F call, QString& caption, bool& saving,
                      QStringList* filters = nullptr) {
    // Must exist before call() runs: the call does not return until its modal dialog is closed,
    // and only this callback closes it.
    ModalAnswerer answer([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      caption = d->windowTitle();
      saving = d->acceptMode() == QFileDialog::AcceptSave;
      if (filters) *filters = d->nameFilters();
      if (path.empty()) return d->reject();
      d->selectFile(QString::fromStdString(path));
      // Called by name because QFileDialog declares accept as protected.
      QMetaObject::invokeMethod(d, "accept");
      // A dialog that refuses the path would stay open and call() would never return; rejecting it
      // turns that into a failed expectation.
      if (d->isVisible()) d->reject();  // a path the dialog would not take
    });
    const bool result = call();
    EXPECT_TRUE(answer.done());
    return result;
  }

  double Gain() const { return KorvStorage::WorkingScale().Ranges[1].Gain; }
  // The sixth value of the working C-fast table.
  static float CFastValue() {
    float v = 0;
    // Byte 20 is five floats of 4 bytes in. Copying the bytes avoids reading the raw byte array
    // through a float pointer.
    std::memcpy(&v, KorvStorage::WorkingCFast().Bytes + 20, sizeof v);
    return v;
  }
  static void SetCFastValue(float v) {
    std::memcpy(KorvStorage::WorkingCFast().Bytes + 20, &v, sizeof v);
  }

  // Each test has its own fixture object and so an empty folder, which is deleted together with
  // its files when the object goes.
  QTemporaryDir dir;
};

TEST_F(ScaleDialogsTest, ScaleFileChosenFromDiskIsLoaded) {
  const std::string path = ScaleFile("SCALE-410123.KORV", "410123", 7.5e8);
  // The stored name is deliberately another one: the caption must be built from the serial, and
  // after the load the name must be the path that was chosen.
  std::strcpy(Korv4Init::ScaleName(), (dir.path() + "/old.KORV").toLatin1().constData());
  gAnswers = {1};
  QString caption;
  // Starts with the opposite of the expected result, so the check below fails if the dialog was
  // never looked at.
  bool saving = true;
  QStringList filters;
  EXPECT_TRUE(WithFileDialog(path, &ScaleDialogs::AskLoadScale, caption, saving, &filters));
  EXPECT_EQ(gScaleDialogsAsked, std::vector<std::string>{"Load the SCALE file from disk?"});
  EXPECT_EQ(caption, "Find \"SCALE-410123.KORV\" to load:");
  EXPECT_FALSE(saving);
  EXPECT_TRUE(filters.join(";").contains("SC*.KOR?"));
  EXPECT_DOUBLE_EQ(Gain(), 7.5e8);
  // The file's YOptionDac of 1234 has reached the amplifier state too, so the load does more than
  // replace the table.
  EXPECT_EQ(S().OptionYDac, 1234);
  EXPECT_STREQ(Korv4Init::ScaleName(), path.c_str());
  EXPECT_TRUE(gBoxes.empty());
}

TEST_F(ScaleDialogsTest, RefusedOrMissingScaleFileIsReported) {
  gAnswers = {1};
  const std::string path = ScaleFile("SCALE-999999.KORV", "999999", 9e8);
  QString caption;
  bool saving = false;
  EXPECT_FALSE(WithFileDialog(path, &ScaleDialogs::AskLoadScale, caption, saving));
  // The exact reason is reported first and the general failure second. The table in use is left as
  // it was, so the foreign gain of 9e8 must not appear.
  EXPECT_EQ(gBoxes, (std::vector<std::string>{
                        "The Serial No (999999) in this SCALE file does not match the connected "
                        "KORV4 (410123)!\r\n",
                        "Error loading SCALE file:"}));
  EXPECT_EQ(gBeeps, 2);
  EXPECT_NE(Gain(), 9e8);
  // A file that is not there is no table, and the menu's reload says so without a box.
  gBoxes.clear();
  std::strcpy(Korv4Init::ScaleName(), (dir.path() + "/gone.KORV").toLatin1().constData());
  EXPECT_FALSE(ScaleDialogs::LoadScale());
  EXPECT_TRUE(gBoxes.empty());
}

TEST_F(ScaleDialogsTest, DeclinedOrCancelledLoadsNothing) {
  // The file is valid and carries a gain of its own, so a load that went ahead anyway would show
  // up as 3e8.
  ScaleFile("SCALE-410123.KORV", "410123", 3e8);
  gAnswers = {2};
  EXPECT_FALSE(ScaleDialogs::AskLoadScale());  // "No": no file dialog at all
  // This time the question is accepted and the empty path cancels the file dialog; neither way out
  // shows a box.
  gAnswers = {1};
  QString caption;
  bool saving = false;
  EXPECT_FALSE(WithFileDialog("", &ScaleDialogs::AskLoadScale, caption, saving));
  EXPECT_NE(Gain(), 3e8);
  EXPECT_TRUE(gBoxes.empty());
}

TEST_F(ScaleDialogsTest, TablesSavedToDiskReadBack) {
  KorvStorage::WorkingScale().Ranges[1].Gain = 6.25e8;
  SetCFastValue(0.125f);
  const std::string scalePath = dir.path().toStdString() + "/mine.KORV";
  const std::string cfastPath = dir.path().toStdString() + "/minecf.KORV";
  gAnswers = {1, 1};
  QString caption;
  bool saving = false;
  EXPECT_TRUE(WithFileDialog(scalePath, &ScaleDialogs::AskSaveScale, caption, saving));
  EXPECT_EQ(caption, "SCALE File to write:");
  EXPECT_TRUE(saving);
  EXPECT_TRUE(WithFileDialog(cfastPath, &ScaleDialogs::AskSaveCFast, caption, saving));
  EXPECT_EQ(caption, "C-Fast Table to write:");
  EXPECT_EQ(gScaleDialogsAsked, (std::vector<std::string>{"Save the modified SCALE file to disk?",
                                              "Save the modified C-FAST table to disk?"}));
  EXPECT_EQ(gBoxes,
            (std::vector<std::string>{"SCALE record saved.", "Modified C-Fast table saved."}));
  EXPECT_EQ(QFile(QString::fromStdString(scalePath)).size(), 2330);
  EXPECT_EQ(QFile(QString::fromStdString(cfastPath)).size(), 9510);

  // Both working tables are overwritten first, so the saved values can return only from the files.
  // No name is set here: the loads find the files because saving kept the chosen paths.
  KorvStorage::WorkingScale().Ranges[1].Gain = 1e8;
  SetCFastValue(0);
  EXPECT_TRUE(ScaleDialogs::LoadScale());
  EXPECT_TRUE(ScaleDialogs::LoadCFast());
  EXPECT_DOUBLE_EQ(Gain(), 6.25e8);
  EXPECT_FLOAT_EQ(CFastValue(), 0.125f);
}

TEST_F(ScaleDialogsTest, FailedSaveIsReportedAndNamesTheProblem) {
  gAnswers = {1};
  QString caption;
  bool saving = false;
  // The folders do not exist, so opening the file for writing fails after the dialog has been
  // answered.
  const std::string path = dir.path().toStdString() + "/no/such/folder/SCALE.KORV";
  EXPECT_FALSE(WithFileDialog(path, &ScaleDialogs::AskSaveScale, caption, saving));
  ASSERT_EQ(gBoxes.size(), 1u);
  // A find limited to position 0 tests for a prefix. The next line requires some text after it,
  // without fixing the wording of the problem.
  EXPECT_EQ(gBoxes[0].rfind("Error saving SCALE file:\r\n", 0), 0u) << gBoxes[0];
  EXPECT_GT(gBoxes[0].size(), std::strlen("Error saving SCALE file:\r\n"));
}

TEST_F(ScaleDialogsTest, CFastFileIsLookedForInItsFolderUnderItsOwnName) {
  gAnswers = {1};
  std::strcpy(Korv4Init::CFastName(), (dir.path() + "/whatever.KORV").toLatin1().constData());
  QString caption;
  bool saving = true;
  QStringList filters;
  EXPECT_FALSE(WithFileDialog("", &ScaleDialogs::AskLoadCFast, caption, saving, &filters));
  EXPECT_EQ(gScaleDialogsAsked, std::vector<std::string>{"Load the C-FAST table from disk?"});
  EXPECT_EQ(caption, "Find \"CFAST-410123.KORV\" to load:");
  EXPECT_TRUE(filters.join(";").contains("CF*.KOR?"));
  // Only the folder of the old name survives. The file name is rebuilt from the serial, and it
  // stays so even though the dialog was cancelled.
  EXPECT_EQ(std::string(Korv4Init::CFastName()), dir.path().toStdString() + "/CFAST-410123.KORV");
}

TEST_F(ScaleDialogsTest, MenuReloadFollowsTheStimulusRange) {
  const std::string normal = ScaleFile("SCALE-410123.KORV", "410123", 2e8);
  const std::string extended = ScaleFile("SCALE-410123_Ext.KORV", "410123", 4e8);
  std::strcpy(Korv4Init::ScaleName(), normal.c_str());
  // The menu takes no question or dialog: it derives the file from the stored name and this
  // switch. On gives the _Ext file with 4e8; off must strip the suffix again to get back to 2e8.
  S().ExtStimRangeOn = 1;
  EXPECT_TRUE(ScaleDialogs::LoadScaleMenu());
  EXPECT_STREQ(Korv4Init::ScaleName(), extended.c_str());
  EXPECT_DOUBLE_EQ(Gain(), 4e8);
  S().ExtStimRangeOn = 0;
  EXPECT_TRUE(ScaleDialogs::LoadScaleMenu());
  EXPECT_DOUBLE_EQ(Gain(), 2e8);
}

// With the tables in the amplifier's EEPROM the questions name records, the table goes to its
// block and comes back from it; a save whose EEPROM write fails is a failure even when the
// file copy was written.
TEST_F(ScaleDialogsTest, EepromRecordsRoundTrip) {
  S().EepromKind = 2;
  SimKorvAmplifier::EepromWiring w;
  // The simulated chip is wired to the ports the amplifier state names, so the transfers and the
  // model agree on the channels.
  w.outputDa = S().CommandPort;
  w.inputAd = S().EepromPort;
  w.inputBit = 12;
  w.invertSelect = true;
  amp->setEepromWiring(w);
  std::strcpy(KorvStorage::WorkingScale().CalibDate, "03-Mar-2026");
  KorvStorage::WorkingScale().Ranges[1].Gain = 5.5e8;
  gAnswers = {1, 1};
  // Called without WithFileDialog, as no file dialog may open when the table lives in the chip.
  EXPECT_TRUE(ScaleDialogs::AskSaveScale());
  KorvStorage::WorkingScale().Ranges[1].Gain = 1e8;
  EXPECT_TRUE(ScaleDialogs::AskLoadScale());
  EXPECT_EQ(gScaleDialogsAsked, (std::vector<std::string>{"Save the modified SCALE record?",
                                              "Load the SCALE record?"}));
  // Only the save adds a box; a successful load is silent.
  EXPECT_EQ(gBoxes, std::vector<std::string>{"SCALE record saved."});
  EXPECT_DOUBLE_EQ(Gain(), 5.5e8);
  // The date was set in the working table alone, so finding it in the state shows that loading the
  // record passes it on.
  EXPECT_STREQ(S().CalibrationDate, "03-Mar-2026");

  AmplTypes::Description().TablesFromDisk = 1;
  std::strcpy(Korv4Init::ScaleName(), (dir.path() + "/copy.KORV").toLatin1().constData());
  // Spoils byte 40 of the table's first page of 256 bytes as it is written, which makes the
  // read-back differ. TablesFromDisk also asks for a file copy, and its full 2330 bytes show that
  // the copy was made although StoreScale failed.
  amp->pageEeprom().corruptNextWrite(Korv4EEPROM::TablePage(false) * 256 + 40);
  EXPECT_FALSE(ScaleDialogs::StoreScale());
  EXPECT_EQ(QFile(dir.path() + "/copy.KORV").size(), 2330);
}

}  // namespace
