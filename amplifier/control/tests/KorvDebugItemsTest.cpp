// The debug aids' items in the "Amplifier" dialog on the simulated KORV amplifiers: present only
// with their option file, reached through their control keys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "amplifier/control/Korv300Debug.h"
#include "amplifier/control/Korv4Debug.h"
#include "amplifier/control/KorvDebugItems.h"
#include "amplifier/control/MonitorUnits.h"
#include "amplifier/control/tests/KorvDebugFixture.h"

namespace {

class KorvDebugItemsTest : public KorvDebugFixture {
 protected:
  // The dialog of the KORV 5 opened with the KORV 4 option file.
  bool OpenKorv4(DialogConfig c = {}) {
    Touch("Korv4Debug.On");
    return Open(c) && Korv4Debug::Enabled();
  }
  // What the amplifier itself latched into a register (the cache flushed by the item).
  uint16_t Device(int32_t reg) const { return amp->reg(reg); }
};

TEST_F(KorvDebugItemsTest, Korv4ItemsOnlyWithTheOptionFileAndWritesKeptInBounds) {
  ASSERT_TRUE(Open(DialogConfig{}));
  EXPECT_EQ(Find("Korv4_Address"), 0);
  AmplWindow::CloseDialog();
  Touch("Korv4Debug.On");
  ASSERT_TRUE(Open(DialogConfig{}));
  ASSERT_EQ(Find("Korv4_Address"), 221);
  EXPECT_EQ(Find("Korv4_Switch"), 223);
  EXPECT_NE(Dump(214).find("list=\"VREF|CSEEPROM|PF10"), std::string::npos) << Dump(214);
  struct Case {
    int address, value, stored;
    bool freeAddress;
  } cases[] = {{47, 20, 20, true}, {30, 20, 15, false}, {3, 300, 255, false}};
  for (const Case& c : cases) {
    Errors().clear();
    Send("Amplifier_Korv4_Address " + std::to_string(c.address));
    Send("Amplifier_Korv4_Switch " + std::to_string(c.value));
    EXPECT_EQ(KorvStorage::Registers()[c.address], c.stored) << c.address;
    EXPECT_EQ(!Errors().empty() && Errors()[0] == "free address", c.freeAddress) << c.address;
    // The item shows what the register holds.
    EXPECT_EQ(AmplWindow::Value(223), c.stored) << c.address;
  }
}

TEST_F(KorvDebugItemsTest, Korv300SendDelayShowsMilliseconds) {
  Touch("Korv300Debug.On");
  DialogConfig c;
  c.family = 2;
  c.activeAmpl = 6;
  ASSERT_TRUE(Open(c));
  ASSERT_EQ(Find("Korv300_SendDelay"), 195);
  EXPECT_EQ(Find("Korv4_Address"), 0);
  Korv300Debug::SetSendDelay(0.02);
  KorvDebugItems::Refresh();
  EXPECT_DOUBLE_EQ(AmplWindow::Value(195) * AmplWindow::Item(195)->GuiScaler, 20.0);
  EXPECT_STREQ(AmplWindow::Item(195)->Unit, "ms");
}

// The KORV 4 items at their numbers, each caption before its number item, only with the
// option file and only for the KORV 4 family.
TEST_F(KorvDebugItemsTest, Korv4ItemsAtTheirNumbersOnlyWithTheOptionFile) {
  const struct {
    const char* name;
    int32_t item;
    const char* dump;  // start of the item's dump
  } items[] = {
      {"Korv4_TestMode", 190, "kind=2 vis=1 en=1 cap=\"Test Mode\""},
      {"Korv4_DebugWrite", 217, "kind=2"},
      {"Korv4_CCStimDacOffs", 225, "kind=1 vis=1 en=0 cap=\"CCStimDacOffset\""},
      {"Korv4_ForceVrefX2", 218, "kind=2 vis=1 en=1 cap=\"Force VrefX2\""},
      {"Korv4_InitHardware", 219, "kind=1 vis=1 en=1 cap=\"Init Hardware\""},
      {"Korv4_ListState", 220, "kind=1 vis=1 en=1 cap=\"List State\""},
      {"Korv4_IC12A", 191, "kind=9"},         {"Korv4_IC12AH", 192, "kind=6 vis=1 en=1 cap=\"IC12A - HFCompDac\""},
      {"Korv4_IC12B", 193, "kind=9"},         {"Korv4_IC12BH", 194, "kind=6 vis=1 en=1 cap=\"IC12B - GainTrimDac\""},
      {"Korv4_IC7A", 195, "kind=9"},          {"Korv4_IC7AH", 196, "kind=6 vis=1 en=1 cap=\"IC7A - FastFeedback\""},
      {"Korv4_IC7B", 197, "kind=9"},          {"Korv4_IC7BH", 198, "kind=6 vis=1 en=1 cap=\"IC7B - FastSeries\""},
      {"Korv4_IC8A", 199, "kind=9"},          {"Korv4_IC8AH", 200, "kind=6 vis=1 en=1 cap=\"IC8A - SlowFeedback\""},
      {"Korv4_IC8B", 201, "kind=9"},          {"Korv4_IC8BH", 202, "kind=6 vis=1 en=1 cap=\"IC8B - SlowSeries\""},
      {"Korv4_IC77B", 203, "kind=9"},         {"Korv4_IC77BH", 204, "kind=6 vis=1 en=1 cap=\"IC77B - CCOffsetDac\""},
      {"Korv4_IC25B", 205, "kind=9"},         {"Korv4_IC25BH", 206, "kind=6 vis=1 en=1 cap=\"IC25B - CSlowFracDac\""},
      {"Korv4_IC41B", 207, "kind=9"},         {"Korv4_IC41BH", 208, "kind=6 vis=1 en=1 cap=\"IC41B - RsCompDac\""},
      {"Korv4_RefGain", 212, "kind=9"},       {"Korv4_RefGainH", 213, "kind=6 vis=1 en=1 cap=\"RefGainTrimDac\""},
      {"Korv4_IC2c", 209, "kind=4 vis=1 en=1 cap=\"IC2c\""},
      {"Korv4_IC2d", 210, "kind=4 vis=1 en=1 cap=\"IC2d\""},
      {"Korv4_IC45c", 211, "kind=4 vis=1 en=1 cap=\"IC45c\""},
  };
  ASSERT_TRUE(Open(DialogConfig{}));
  for (const auto& i : items)
    EXPECT_EQ(Find(i.name), 0) << i.name;
  AmplWindow::CloseDialog();
  ASSERT_TRUE(OpenKorv4());
  for (const auto& i : items) {
    EXPECT_EQ(Find(i.name), i.item) << i.name;
    EXPECT_EQ(Dump(i.item).rfind(i.dump, 0), 0u) << i.name << ": " << Dump(i.item);
  }
  // The DAC items' limits: 0..255 for the 8-bit DACs, 0..4095 for the 12-bit ones.
  for (int32_t item : {191, 193, 195, 197, 199, 201, 203, 205, 207, 212}) {
    const bool dac8 = item == 195 || item == 197 || item == 199 || item == 201 || item == 205;
    EXPECT_EQ(AmplWindow::Item(item)->v.drag.Minimum, 0) << item;
    EXPECT_EQ(AmplWindow::Item(item)->v.drag.Maximum, dac8 ? 255 : 4095) << item;
  }
  AmplWindow::CloseDialog();
  // Another family: no KORV 4 item even with the file.
  DialogConfig k300;
  k300.family = 2;
  k300.activeAmpl = 6;
  ASSERT_TRUE(Open(k300));
  for (const auto& i : items)
    EXPECT_EQ(Find(i.name), 0) << i.name;
}

// An edit of a DAC row stores the value, limited to the DAC, where the row lives and writes the
// chip's DAC; the pairs IC7A/IC7B and IC8A/IC8B write both DACs of the pair.
TEST_F(KorvDebugItemsTest, Korv4DacRowEditWritesItsDacWithinItsLimit) {
  ASSERT_TRUE(OpenKorv4());
  ScaleRange& row = Scale().Ranges[S().GainRange];
  const struct {
    const char* item;
    int32_t value, shown;  // shown: the value after the limit
    int32_t reg;           // DAC register written
    int32_t pairReg, pairValue;  // the pair's other DAC (-1 none), which keeps its row value
    uint16_t ScaleRange::*field;  // the row's field (null: the row is not in the gain row)
  } cases[] = {
      {"Korv4_IC12A", 1234, 1234, 18, -1, 0, &ScaleRange::Dac12Reg18},
      {"Korv4_IC12A", 5000, 4095, 18, -1, 0, &ScaleRange::Dac12Reg18},
      {"Korv4_IC12B", 777, 777, 19, -1, 0, &ScaleRange::Dac12Reg19},
      {"Korv4_IC7A", 300, 255, 0, 1, 202, &ScaleRange::Dac8Reg0},
      {"Korv4_IC7B", 77, 77, 1, 0, 201, &ScaleRange::Dac8Reg1},
      {"Korv4_IC8A", 90, 90, 2, 3, 204, &ScaleRange::Dac8Reg2},
      {"Korv4_IC8B", 12, 12, 3, 2, 203, &ScaleRange::Dac8Reg3},
      {"Korv4_IC77B", 2100, 2100, 15, -1, 0, nullptr},
      {"Korv4_IC25B", 999, 255, 7, -1, 0, nullptr},
      {"Korv4_IC41B", 3000, 3000, 23, -1, 0, nullptr},
  };
  for (const auto& c : cases) {
    {
      const KorvStorage::WriteLock lock;
      row.Dac8Reg0 = 201, row.Dac8Reg1 = 202, row.Dac8Reg2 = 203, row.Dac8Reg3 = 204;
    }
    amp->clearWords();
    const int32_t item = Find(c.item);
    Send("Amplifier_" + std::string(c.item) + " " + std::to_string(c.value));
    // The item's write went out without a flush of the test.
    EXPECT_EQ(Device(c.reg), c.shown) << c.item;
    EXPECT_EQ(KorvStorage::Registers()[c.reg], c.shown) << c.item;
    if (c.pairReg >= 0) {
      EXPECT_EQ(Device(c.pairReg), c.pairValue) << c.item;
    }
    EXPECT_EQ(AmplWindow::Value(item), c.shown) << c.item;
    if (c.field) {
      EXPECT_EQ(row.*c.field, c.shown) << c.item;
    }
  }
  // The CC offset of the current CC gain holds its value.
  EXPECT_EQ(Scale().CCGainDac[S().CcGainIndex & 3], 2100);
}

// Revision 'Y': DAC 23 is the reference gain trim, written with the electrode-mode switch into
// register 38 bit 1; the Rs compensation item leaves it alone.
TEST_F(KorvDebugItemsTest, Korv4RefGainOnRevisionYOwnsDac23) {
  DialogConfig y;
  y.letter = 'Y';
  ASSERT_TRUE(OpenKorv4(y));
  {
    const KorvStorage::WriteLock lock;
    S().OptionYSwitch = 1;
  }
  Send("Amplifier_Korv4_RefGain 5000");
  EXPECT_EQ(Device(23), 4095);
  EXPECT_EQ(Device(38) & 2, 2);
  EXPECT_EQ(Scale().YOptionDac, 4095);
  EXPECT_EQ(S().OptionYDac, 4095);
  EXPECT_EQ(AmplWindow::Value(212), 4095);
  Send("Amplifier_Korv4_IC41B 100");
  EXPECT_EQ(Device(23), 4095);
  EXPECT_EQ(KorvStorage::Registers()[23], 4095);
}

// The gain-dependent rows follow the gain range: after a gain change the items show the new
// range's row, and an edit goes to that row.
TEST_F(KorvDebugItemsTest, Korv4GainChangeRebindsTheRows) {
  ASSERT_TRUE(OpenKorv4());
  {
    const KorvStorage::WriteLock lock;
    for (int32_t r = 0; r < 3; ++r) {
      Scale().Ranges[r].Dac12Reg18 = uint16_t(1000 + r);
      Scale().Ranges[r].Dac8Reg2 = uint16_t(10 + r);
      Scale().Ranges[r].SwitchBitsA = uint16_t(r == 1 ? 2 : 0);
    }
  }
  const struct {
    int32_t gain, range;
  } cases[] = {{8, 1}, {1, 0}, {15, 2}, {9, 1}};
  for (const auto& c : cases) {
    Send("Amplifier_Gain " + std::to_string(c.gain));
    ASSERT_EQ(S().GainRange, c.range) << c.gain;
    EXPECT_EQ(AmplWindow::Value(191), 1000 + c.range) << c.gain;
    EXPECT_EQ(AmplWindow::Value(199), 10 + c.range) << c.gain;
    EXPECT_EQ(AmplWindow::Value(209), 0) << c.gain;
    EXPECT_EQ(AmplWindow::Value(210), c.range == 1 ? 1 : 0) << c.gain;
  }
  Send("Amplifier_Korv4_IC12A 2500");
  EXPECT_EQ(Scale().Ranges[1].Dac12Reg18, 2500);
  EXPECT_EQ(Scale().Ranges[0].Dac12Reg18, 1000);
  EXPECT_EQ(Device(18), 2500);
}

// IC2c and IC2d are the row's switch flags, sent as bits 2 and 3 of register 26; IC45c is bit 2
// of register 38, written and shown.
TEST_F(KorvDebugItemsTest, Korv4IcSwitchesSetTheirRegisterBits) {
  ASSERT_TRUE(OpenKorv4());
  const struct {
    bool c, d;
    int32_t bits;  // register 26 bits 2 and 3
  } cases[] = {{true, false, 4}, {true, true, 12}, {false, true, 8}, {false, false, 0}};
  for (const auto& k : cases) {
    Send(std::string("Amplifier_Korv4_IC2c ") + (k.c ? "1" : "0"));
    Send(std::string("Amplifier_Korv4_IC2d ") + (k.d ? "1" : "0"));
    EXPECT_EQ(Device(26) & 12, k.bits) << k.c << k.d;
    EXPECT_EQ(Scale().Ranges[S().GainRange].SwitchBitsA & 3, k.bits >> 2) << k.c << k.d;
  }
  for (bool on : {true, false}) {
    Send(std::string("Amplifier_Korv4_IC45c ") + (on ? "1" : "0"));
    EXPECT_EQ((Device(38) & 4) != 0, on);
  }
  // The box shows the register: set behind its back, it follows on refresh.
  Korv4Board::SetBit(38, 2, true);
  KorvDebugItems::Refresh();
  EXPECT_EQ(AmplWindow::Value(211), 1);
}

// Test mode switches the clamp mode to 0; off applies the panel's recording mode again; the
// switch shows whether the clamp mode is 0.
TEST_F(KorvDebugItemsTest, Korv4TestModeSwitchesClampModeZero) {
  ASSERT_TRUE(OpenKorv4());
  ASSERT_EQ(S().Mode, 1);
  Send("Amplifier_Korv4_TestMode 1");
  EXPECT_EQ(S().Mode, 0);
  EXPECT_EQ(AmplWindow::Value(190), 1);
  Send("Amplifier_Korv4_TestMode 0");
  EXPECT_EQ(S().Mode, 1);
  Send("Amplifier_Korv4_TestMode 1");
  ASSERT_EQ(S().Mode, 0);
  Send("Amplifier_Mode 4");
  EXPECT_EQ(S().Mode, 2);
  EXPECT_EQ(AmplWindow::Value(190), 0);
}

// The CC offset calibration: enabled only in current clamp; it runs the routine joined to it,
// and says so on the notebook when none is.
TEST_F(KorvDebugItemsTest, Korv4CCStimDacOffsOnlyInCurrentClamp) {
  ASSERT_TRUE(OpenKorv4());
  static int runs = 0;
  runs = 0;
  EXPECT_FALSE(AmplWindow::Item(225)->Enabled);
  Korv4Debug::CalibrateCCStimDacOffs();  // voltage clamp: nothing
  Send("Amplifier_Mode 4");
  ASSERT_EQ(S().Mode, 2);
  EXPECT_TRUE(AmplWindow::Item(225)->Enabled);
  Korv4Debug::SetCCStimDacOffsAction(nullptr);  // the program joins the calibration routine
  Errors().clear();
  Send("Amplifier_Korv4_CCStimDacOffs");
  EXPECT_EQ(Errors().size(), 1u);
  Korv4Debug::SetCCStimDacOffsAction([] { ++runs; });
  Send("Amplifier_Korv4_CCStimDacOffs");
  EXPECT_EQ(runs, 1);
  Send("Amplifier_Mode 3");
  EXPECT_FALSE(AmplWindow::Item(225)->Enabled);
  Korv4Debug::CalibrateCCStimDacOffs();
  EXPECT_EQ(runs, 1);
}

// The multiplexer's monitor channel: named "Mux" in V scaled by the multiplexer gain for every
// channel but IMON, which leaves the current monitor as the monitor module names it.
TEST_F(KorvDebugItemsTest, Korv4MuxMonitorRenamesAllButImon) {
  ASSERT_TRUE(OpenKorv4());
  KorvControl::SetMuxGain(0.5);
  {
    const KorvStorage::WriteLock lock;
    S().AdTest = 7;
  }
  const int32_t m = S().AdTest;
  ASSERT_TRUE(m >= 0 && m < Settings::kAdcChannels);
  AmplPanel::SelectMonitor(Settings::values().currentIn, true);
  const SetupDialog::IoChannel& c = SetupDialog::IoChannelTable()[Settings::kDacChannels + m];
  const struct {
    int32_t mux;
    const char *title, *unit;
  } cases[] = {{14, "Imon1", "A"}, {10, "Mux", "V"}, {0, "Mux", "V"}, {14, "Imon1", "A"}};
  for (const auto& k : cases) {
    Send("Amplifier_Korv4_MuxChannel " + std::to_string(k.mux));
    ASSERT_EQ(S().Mux, k.mux);
    EXPECT_STREQ(c.title, k.title) << k.mux;
    EXPECT_STREQ(c.unit, k.unit) << k.mux;
    if (k.mux == 14) {
      EXPECT_DOUBLE_EQ(std::fabs(c.factor), 1 / S().Gain) << k.mux;
    } else {
      EXPECT_DOUBLE_EQ(c.factor, 2.0) << k.mux;
    }
  }
  KorvControl::SetMuxGain(0);  // a failed measurement keeps the last gain
  EXPECT_DOUBLE_EQ(KorvControl::MuxGain(), 0.5);
  // Without the debug aid the multiplexer leaves the monitor channel alone.
  Korv4Debug::Reset();
  {
    const KorvStorage::WriteLock lock;
    S().Mux = 10;
  }
  MonitorUnits::UpdateMonitorChannels();
  EXPECT_STREQ(c.title, "Imon1");
  KorvControl::SetMuxGain(1);
}

// Init Hardware brings every register a debug write changed back to its start value; List
// State writes the register copies to the notebook.
TEST_F(KorvDebugItemsTest, Korv4InitHardwareAndListState) {
  ASSERT_TRUE(OpenKorv4());
  Send("Amplifier_Korv4_InitHardware");
  uint16_t start[48];
  for (int32_t r = 0; r < 48; ++r)
    start[r] = KorvStorage::Registers()[r];
  Send("Amplifier_Korv4_Address 31");
  Send("Amplifier_Korv4_Switch 9");
  Send("Amplifier_Korv4_Address 5");
  Send("Amplifier_Korv4_Switch 99");
  ASSERT_EQ(Device(5), 99);
  Send("Amplifier_Korv4_InitHardware");
  for (int32_t r = 0; r < 46; ++r) {
    EXPECT_EQ(KorvStorage::Registers()[r], start[r]) << r;
    EXPECT_EQ(Device(r), start[r]) << r;
  }
  Notebook().clear();
  Send("Amplifier_Korv4_IC12A 1234");
  Send("Amplifier_Korv4_ListState");
  EXPECT_NE(Notebook().find("IC12A[12] 1234"), std::string::npos) << Notebook();
}

}  // namespace
