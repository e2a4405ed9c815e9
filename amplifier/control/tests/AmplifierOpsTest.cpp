// The amplifier layer's smaller operations as the rest of the core reaches them: the quoted
// description, the monitor kind search, the filter for a bandwidth, the batch-control mark,
// a trace's display scaling, the holding items, the multiplexer flag, the mode-switch streams
// and the stored form of the state record. One row per case: what the operation left behind,
// as text, against what it should be.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "amplifier/control/AmplMenu.h"
#include "amplifier/control/AmplRecordSwap.h"
#include "amplifier/control/AmplStartup.h"
#include "amplifier/control/Korv4Debug.h"
#include "amplifier/control/tests/AmplDialogFixture.h"
#include "base/MenuTable.h"
#include "trees/RecordingRecords.h"

namespace {

namespace Amp = legacy::Amplifier;

// Runs the layer's smaller operations from one table: a row prepares its state, calls the
// operation and returns what it left behind as text, which is compared with the expected string.
// The fixture's static helpers do the preparing and describing for operations that have several
// rows. Numbers go through one formatter with six significant digits, so tiny rounding differences
// do not matter. The rows share the live state record, the menu and the hooks, so helpers set the
// inputs they depend on and undo what would disturb a later row.
std::string Num(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Filled by the refreshItem hook, in call order. The row that reads it clears it first, since
// earlier rows may have caused refreshes.
std::vector<int32_t>& Refreshed() {
  static std::vector<int32_t> items;
  return items;
}

class AmplifierOpsTest : public AmplDialogFixture {
 protected:
  // The menu and the debug option are set up on top of the dialog fixture, so they are released
  // before it.
  void TearDown() override {
    AmplMenu::Dispose();
    Korv4Debug::links() = Korv4Debug::Links{};
    Korv4Debug::Reset();
    AmplDialogFixture::TearDown();
  }

  static void SetDescription(uint8_t type, const char* name, int32_t count, const char* serial, char letter,
                             const char* unit1) {
    // Writes straight into the shared description. The bounded prints cut a text that is too long
    // for its field and keep it terminated.
    AmplDescription& d = AmplTypes::Description();
    d.Type = type;
    std::snprintf(d.TypeName, sizeof d.TypeName, "%s", name);
    d.AmplifierCount = count;
    std::snprintf(d.CurrentSerial, sizeof d.CurrentSerial, "%s", serial);
    d.OptionLetter = letter;
    std::snprintf(d.Unit1Number, sizeof d.Unit1Number, "%s", unit1);
  }

  static std::string Described(const char* before) {
    std::string text = before;
    Amp::AppendDescription(text);
    return text;
  }

  // Filter 1 and the panel's monitor selection after the layer's filter setting.
  static std::string FilterFor(double hz) {
    {
      // The lock ends with this block, so it is not held while the layer changes the filter
      // itself.
      const KorvStorage::WriteLock lock;
      S().HasVFilter = 0;  // the response is fixed: the monitor follows the band instead
      // Filter 1 starts at 1 and the monitor at 5; the expected filter results, 0 and 2, both
      // differ from that start, so a call that did nothing fails.
      S().Filter1 = 1;
    }
    AmplPanel::SelectMonitor(5, false);
    Amp::SetFilterBandwidth(hz);
    return "filter1 " + std::to_string(S().Filter1) + " monitor " +
           std::to_string(AmplPanel::GetState().monitorSelection);
  }

  // Reports the flag and the menu tick separately, because both must follow the setting. The menu
  // has to be built before this is called.
  static std::string Batch(int kind) {
    Settings::values().batchCommKind = uint8_t(kind);
    Amp::ApplyBatchCommKind();
    return std::string("batch ") + (AmplDefaults::BatchControl() ? "1" : "0") + " mark " +
           (MenuTable::ItemChecked(AmplMenu::Menu(), AmplMenu::Item(AmplMenu::kBatchControl)) ? "1" : "0");
  }

  static std::string Multiplexer(bool optionFile, uint8_t mux) {
    QTemporaryDir folder;
    const QString here = QDir::currentPath();
    // The option file is looked up by a relative name, so the test works in an empty folder of its
    // own. If that fails, the returned text matches no expected result and the row fails.
    if (!folder.isValid() || !QDir::setCurrent(folder.path())) return "no folder";
    if (optionFile) {
      QFile f("Korv4Debug.On");
      // The file stays empty: its presence alone turns the option on.
      f.open(QIODevice::WriteOnly);
    }
    Korv4Debug::links().amplKind = [] { return uint8_t(0); };
    Korv4Debug::CheckOption();
    {
      const KorvStorage::WriteLock lock;
      S().Mux = mux;
    }
    const int active = Amp::MultiplexerActive();
    // The working folder is restored before the temporary one is deleted at the end of the
    // function, and the option is reset so that the next row starts without it.
    QDir::setCurrent(here);
    Korv4Debug::Reset();
    return std::to_string(active);
  }

  // The layer's answer, its message and whether the stream was written.
  static std::string ModeStream(bool fromCurrentClamp, uint8_t mode) {
    {
      const KorvStorage::WriteLock lock;
      S().Mode = mode;  // 1 voltage clamp, 2 current clamp
      // Both directions start from the same gains and leak, so the mode alone decides between
      // success and refusal.
      S().GainRange = 1;
      S().CcGainIndex = 0;
      S().GLeak = 0;
      S().Lfvc = 0;
    }
    // The fill pattern makes writing detectable: one changed word is enough, and a refused start
    // must leave the buffer as it was.
    std::vector<uint16_t> stream(4000, 0x1234);
    // Success has to empty the message, not merely leave it alone; otherwise "unset" would appear
    // in the result.
    std::string message = "unset";
    const uint8_t ok = fromCurrentClamp ? Amp::StartFromCurrentClamp(stream.data(), 2000, 4000, message)
                                        : Amp::StartFromVoltageClamp(stream.data(), 2000, 4000, message);
    const bool written = stream != std::vector<uint16_t>(4000, 0x1234);
    // Drops commands left in the cache, so they do not reach a later row.
    QUIBCache::Clear();
    return std::to_string(ok) + " '" + message + "'" + (written ? " written" : "");
  }
};

TEST_F(AmplifierOpsTest, OperationsLeaveWhatTheCallersRead) {
  ASSERT_TRUE(Open(DialogConfig{}));
  AmplMenu::BuildMenu("KORV5", AmplDefs::kKorv5, true, true, true, true, true, true);
  // Stops the test if the menu lacks this item, since the tick read later would then belong to no
  // item.
  ASSERT_NE(AmplMenu::Item(AmplMenu::kBatchControl), 0);
  // Starts from the hooks in place and replaces one, so the others keep working for the panel.
  Amp::Hooks hooks = Amp::CurrentHooks();
  hooks.refreshItem = [](int32_t item) { Refreshed().push_back(item); };
  Amp::SetHooks(hooks);
  // Read before the table is built, because the expected texts are put together there while the
  // operations run later.
  const int32_t imon2 = S().AdTest;

  struct Row {
    const char* operation;
    std::function<std::string()> run;
    std::string expected;
  } const rows[] = {
      {"AppendDescription quotes the description after the caller's text",
       [] {
         // With one amplifier and no unit number, neither the "/count" nor the PLIX part appears.
         SetDescription(AmplDefs::kKorv5, "KORV5", 1, "123456", 'T', "");
         return Described("Amplifier: ");
       },
       "Amplifier: \"KORV5, Serial No 123456-T\""},
      {"AppendDescription keeps 79 characters of a longer description",
       [] {
         // The full text would end in 987654321098765; the cut after 79 characters leaves
         // 987654321098. The closing quote is added after the cut and is not part of the 79.
         SetDescription(AmplDefs::kKorv3, "ABCDEFGHIJKLMNO", 12, "123456789012345", 'A', "987654321098765");
         return Described("");
       },
       "\"ABCDEFGHIJKLMNO/12, Serial No 123456789012345-A, PLIX 2, Serial No 987654321098\""},
      {"FindMonitorKind: every kind passes, the first is the answer", [] { return std::to_string(Amp::FindMonitorKind()); },
       "0"},
      // With the monitor chosen by the band, 100 kHz stays 100 kHz and the monitor goes to the
      // multiplexer; below 8.1 kHz filter 1 is 10 kHz on the Imon2 input.
      {"SetFilterBandwidth above 30.1 kHz", [] { return FilterFor(50000); }, "filter1 0 monitor -3"},
      {"SetFilterBandwidth below 8.1 kHz", [] { return FilterFor(5000); },
       "filter1 2 monitor " + std::to_string(imon2)},
      {"ApplyBatchCommKind with a batch link", [] { return Batch(2); }, "batch 1 mark 1"},
      {"ApplyBatchCommKind without one", [] { return Batch(0); }, "batch 0 mark 0"},
      {"InitTraceScaling starts the display scale at the data factor",
       [] {
         // The scale factor and offset start at values they must lose: 1 becomes the data factor
         // and 0.25 becomes 0. The data factor and zero offset have to survive.
         Puls::TraceRec t{};
         t.DataFactor = 3.2e-12;
         t.ScaleFactor = 1;
         t.ScaleOffset = 0.25;
         t.ZeroOffset = 0.5;
         Amp::InitTraceScaling(&t);
         // A null trace must be accepted without effect.
         Amp::InitTraceScaling(nullptr);
         return Num(t.ScaleFactor) + " " + Num(t.ScaleOffset) + " " + Num(t.DataFactor) + " " + Num(t.ZeroOffset);
       },
       "3.2e-12 0 3.2e-12 0.5"},
      {"RefreshHoldingItems redraws the holding display, then its copy",
       [] {
         Refreshed().clear();
         Amp::RefreshHoldingItems();
         std::string items;
         // Keeps the order of the calls, so 121 has to come before 120.
         for (int32_t i : Refreshed()) items += std::to_string(i) + " ";
         return items;
       },
       "121 120 "},
      {"MultiplexerActive without the debug option", [] { return Multiplexer(false, 3); }, "0"},
      {"MultiplexerActive with the multiplexer on the test input", [] { return Multiplexer(true, 3); }, "1"},
      {"MultiplexerActive with the multiplexer on Imon", [] { return Multiplexer(true, 14); }, "0"},
      {"StartFromCurrentClamp in current clamp", [] { return ModeStream(true, 2); }, "1 '' written"},
      {"StartFromCurrentClamp in voltage clamp", [] { return ModeStream(true, 1); },
       "0 'Starting mode must be CC-mode.'"},
      {"StartFromVoltageClamp in voltage clamp", [] { return ModeStream(false, 1); }, "1 '' written"},
      {"StartFromVoltageClamp in current clamp", [] { return ModeStream(false, 2); },
       "0 'Starting mode must be VC-mode.'"},
      {"SwapSettingsRecord then ConvertSettingsRecord gives the record back",
       [] {
         KorvState r = S();
         r.VHold = -0.06;
         r.GLeak = 2e-9;
         r.CSlow = 12e-12;
         std::vector<uint8_t> stored(AmplRecordSwap::kStoredSize, 0);
         const bool written = Amp::SwapSettingsRecord(r, stored.data(), int32_t(stored.size()));
         // Starts empty, so the three values compared below can come only from the stored bytes.
         KorvState back{};
         const bool read = Amp::ConvertSettingsRecord(stored.data(), int32_t(stored.size()), back, false);
         return std::to_string(written) + std::to_string(read) + " " + Num(back.VHold) + " " + Num(back.GLeak) + " " +
                Num(back.CSlow);
       },
       "11 -0.06 2e-09 1.2e-11"},
      {"ConvertSettingsRecord refuses a short or unknown buffer and keeps the record",
       [] {
         std::vector<uint8_t> stored(AmplRecordSwap::kStoredSize, 0);
         KorvState r = S();
         Amp::SwapSettingsRecord(r, stored.data(), int32_t(stored.size()));
         KorvState back{};
         // 7 marks the record: it must still be there after both refusals, which shows that
         // nothing is copied before the buffer is accepted.
         back.VHold = 7;
         // The bytes are valid here and just the stated length is one short, so the length check
         // alone causes the refusal.
         const bool shortRead = Amp::ConvertSettingsRecord(stored.data(), int32_t(stored.size()) - 1, back, false);
         // The length is right this time, but zeros are not recognised as a stored record.
         const std::vector<uint8_t> zeros(AmplRecordSwap::kStoredSize, 0);
         const bool unknown = Amp::ConvertSettingsRecord(zeros.data(), int32_t(zeros.size()), back, false);
         return std::to_string(shortRead) + std::to_string(unknown) + " " + Num(back.VHold);
       },
       "00 7"},
  };
  // The operations run here, one after the other in table order; the row's text names the one that
  // failed.
  for (const Row& row : rows) EXPECT_EQ(row.run(), row.expected) << row.operation;
}

}  // namespace
