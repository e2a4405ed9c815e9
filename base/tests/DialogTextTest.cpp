/*
 * Drives dialogs, menus and window events by text and checks what reaches the bound variables. A
 * text such as Dlg_Item -70 mV names dialog, item and value. If the item takes events, the
 * dialog's item procedure is asked; unless that takes the event over, the value is stored and the
 * do procedure called. Texts arrive directly through Send or from a queue that the pump reads
 * through the installed entry table. Procedures log into one shared list, whose order the cases
 * compare. The last case adds a thread that walks the dialog records under the registry lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/CoreEntries.h"
#include "base/DialogText.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"

using namespace ModDialog;

namespace {

// The event queue as the core sees it through its entry table.
std::deque<std::string> gQueue;
std::vector<std::string> gDone;
std::vector<std::string> gCalls;

// Hands out the front text, cut to size - 1 characters plus NUL, but reports its full length, so
// the receiver can tell that it was too long. The string is copied because pop_front destroys the
// original. False means an empty queue.
bool TakeNext(char* buffer, int32_t size, int32_t* length) {
  if (gQueue.empty()) return false;
  const std::string text = gQueue.front();
  gQueue.pop_front();
  const size_t n = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  *length = int32_t(text.size());
  return true;
}
void Done(const char* text) { gDone.push_back(text); }

// Item indices of the test dialog.
enum {
  // Numbering starts at 1, so gItems has an unused slot 0, and the logged "item 2" is the list.
  iItem = 1, iList, iSet, iFlag, iBtn, iName, iDrag, iLbl, iSw, iRadio, iView, iBool, iFreq, iInt,
  iCount = iInt
};

struct Vars {
  double vmem = 0;
  uint8_t sel = 0;
  uint16_t set = 4;  // 0100
  uint8_t flag = 0, btn = 1, sw = 0, radio = 0, fbool = 0;
  // The G bytes lie directly behind the 8-byte text, so a text written too far shows up in guard.
  struct {
    char text[8];
    char guard[8];
  } name = {{}, {'G', 'G', 'G', 'G', 'G', 'G', 'G', 0}};
  int16_t drag = 0;
  float freq = 0;
  int32_t count = 0;
} gVars;

DialogRecType gDlg;
ItemRecType* gItems[iCount + 1];
bool gRefuseInItemProc = false;

void Note(const char* what) { gCalls.push_back(what); }
void DoItem() { Note("do"); }
void DoButton() { Note("button"); }
void Idle() { Note("idle"); }
void Cycle() { Note("cycle"); }
void Activated() { Note("activate"); }
void Deactivated() { Note("deactivate"); }
// Returning true takes the event over: the value is not stored and the do procedure not called.
bool ItemProc(int16_t item) {
  Note(("item " + std::to_string(item)).c_str());
  return gRefuseInItemProc;
}
// A hide query that hides the dialog on its own. Without it, a Hide event deactivates the window
// but leaves Shown set.
bool HideByItself(bool) {
  Hide(gDlg);
  return true;
}
void MenuHandler(int32_t item) { Note(("menu " + std::to_string(item)).c_str()); }

void SetUpItems() {
  DefineItem(gDlg, iItem, kFramedNumber, "Item", true, "");
  DefineItem(gDlg, iList, kList, "List", true, "");
  DefineItem(gDlg, iSet, kMultiCheck, "Set", true, "");
  DefineItem(gDlg, iFlag, kCheckBox, "Flag", true, "");
  DefineItem(gDlg, iBtn, kButton, "Btn", true, "Go");
  DefineItem(gDlg, iName, kEditText, "Name", true, "");
  DefineItem(gDlg, iDrag, kDrag, "Drag", true, "");
  DefineItem(gDlg, iLbl, kLabel, "Lbl", false, "label");
  DefineItem(gDlg, iSw, kSwitch, "Sw", true, "");
  DefineItem(gDlg, iRadio, kRadioButton, "Radio", true, "");
  DefineItem(gDlg, iView, kViewport, "View", false, "");
  DefineItem(gDlg, iBool, kFramedBool, "Bool", false, "");
  DefineItem(gDlg, iFreq, kFramedNumber, "Freq", true, "");
  DefineItem(gDlg, iInt, kFramedNumber, "Int", true, "");
  // A leading minus makes an entry disabled. Values count from 0, so slow is 1, -fast is 2 and
  // auto is 3.
  for (const char* e : {"none", "slow", "-fast", "auto"}) AppendListEntry(gDlg, iList, e);
}

class DialogTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModDialog::InitModule();
    MenuTable::ResetModule();
    ModDialog::ResetModule();
    gQueue.clear();
    gDone.clear();
    gCalls.clear();
    gRefuseInItemProc = false;
    gVars = Vars();
    CoreEntries::Table t{};
    t.takeNextEvent = &TakeNext;
    t.eventDone = &Done;
    CoreEntries::Install(t);

    ASSERT_TRUE(Init(gDlg, gItems, "Dialog", "Dlg", iCount));
    // Open runs SetUpItems, which defines the items, so formats, buffers and bindings are set
    // afterwards.
    Open(gDlg, &SetUpItems, nullptr, false);
    SetHandlers(gDlg, &ItemProc, &Activated, &Deactivated, &Cycle, nullptr);
    SetItemNumber(gDlg, iItem, " mV", kFixedMode, kLongReal, 8, 1, 0, 0, 0, 1.0, false, 0);
    BindItem(gDlg, iItem, &gVars.vmem, &DoItem, nullptr);
    gItems[iList]->v.list.FirstSetIndex = 1;
    BindItem(gDlg, iList, &gVars.sel, &DoItem, nullptr);
    BindItem(gDlg, iSet, &gVars.set, &DoItem, nullptr);
    BindItem(gDlg, iFlag, &gVars.flag, &DoItem, nullptr);
    BindItem(gDlg, iBtn, &gVars.btn, &DoButton, nullptr);
    SetItemBuffer(gDlg, iName, gVars.name.text, 7);
    SetItemNumber(gDlg, iDrag, "", kIntegerMode, kShortInt, 6, 6, 1, -10, 10, 1.0, false, 0);
    BindItem(gDlg, iDrag, &gVars.drag, &DoItem, nullptr);
    BindItem(gDlg, iSw, &gVars.sw, &DoItem, nullptr);
    BindItem(gDlg, iRadio, &gVars.radio, &DoItem, nullptr);
    BindItem(gDlg, iBool, &gVars.fbool, &DoItem, nullptr);
    SetItemNumber(gDlg, iFreq, "Hz", kEngineeringMode, kReal, 8, 6, 0, 0, 0, 1.0, false, 0);
    BindItem(gDlg, iFreq, &gVars.freq, &DoItem, nullptr);
    SetItemNumber(gDlg, iInt, "", kIntegerMode, kInteger, 8, 6, 0, 0, 0, 1000.0, false, 0);
    BindItem(gDlg, iInt, &gVars.count, &DoItem, nullptr);
    gItems[iItem]->Executable = true;  // framed numbers take events only when made so
    gItems[iFreq]->Executable = true;
    gItems[iInt]->Executable = true;
  }
  void TearDown() override {
    // Has to work on a closed dialog too, since one case closes it before teardown does.
    Close(gDlg);
    CoreEntries::InstallDefault();
  }
  static void Send(const std::string& text) { DialogText::Dispatch(text.c_str(), int32_t(text.size())); }
};

TEST_F(DialogTextTest, ValuesReachTheBoundVariables) {
  // The unit of this item is mV, so the m belongs to the unit and is no factor. For the Hz item
  // below, the k in kHz multiplies by 1000.
  Send("Dlg_Item -70 mV");
  EXPECT_EQ(gVars.vmem, -70.0);
  Send("dlg_item:5");  // names compare ignoring case; ':' separates too
  EXPECT_EQ(gVars.vmem, 5.0);
  Send("Dlg_Freq 2 kHz");
  EXPECT_EQ(gVars.freq, 2000.0f);
  Send("Dlg_Int;7");  // integers take no scaler
  EXPECT_EQ(gVars.count, 7);
  Send("Dlg_Flag T");
  EXPECT_EQ(gVars.flag, 1);
  Send("Dlg_Flag no");
  EXPECT_EQ(gVars.flag, 0);
  // A switch stores 1 for a 3, not the number itself.
  Send("Dlg_Sw 3");
  EXPECT_EQ(gVars.sw, 1);
  Send("Dlg_Drag 25");  // limited to the drag range
  EXPECT_EQ(gVars.drag, 10);
  Send("Dlg_Name \"ab\"");
  EXPECT_STREQ(gVars.name.text, "ab");
  Send("Dlg_Btn");  // a key alone stores 0
  EXPECT_EQ(gVars.btn, 0);
  EXPECT_EQ(gCalls.back(), "button");
  // The text carries the displayed value, which is divided by the scaler on its way in: 5 / 1000 =
  // 0.005.
  gItems[iItem]->GuiScaler = 1000;
  Send("Dlg_Item 5");
  EXPECT_DOUBLE_EQ(gVars.vmem, 0.005);
}

TEST_F(DialogTextTest, SetEventsMarkTheLowestChangedBit) {
  Send("Dlg_Set 0101");
  // Digits read from the high bit down. Going from 0100 to 0101 changes bit 0. The same set again
  // changes nothing, which is reported as 16, one past the highest bit. 1101 then adds bit 3.
  EXPECT_EQ(gVars.set, 5);
  EXPECT_EQ(gItems[iSet]->v.check.ChangedBit, 0);
  Send("Dlg_Set 0101");
  EXPECT_EQ(gItems[iSet]->v.check.ChangedBit, 16);
  Send("Dlg_Set 1101");
  EXPECT_EQ(gItems[iSet]->v.check.ChangedBit, 3);
}

TEST_F(DialogTextTest, ListEventsNeedAnEnabledEntryAndCarryTheSecondValue) {
  gCalls.clear();
  Send("Dlg_List 3 (2)");
  EXPECT_EQ(gVars.sel, 3);
  EXPECT_EQ(gItems[iList]->v.list.MSet16Buffer, 2);
  EXPECT_STREQ(gItems[iList]->Text, "auto");  // the list frame shows the entry
  EXPECT_EQ(gCalls, (std::vector<std::string>{"item 2", "do"}));
  // Entry 2 is disabled, 4 and -1 lie outside the list, and 300 would wrap to 44 in the 8-bit
  // variable. A refusal leaves the second value alone as well.
  for (const char* refused : {"Dlg_List 2 (7)", "Dlg_List 4", "Dlg_List -1", "Dlg_List 300"}) {
    Send(refused);
    EXPECT_EQ(gVars.sel, 3) << refused;
    EXPECT_EQ(gItems[iList]->v.list.MSet16Buffer, 2) << refused;
  }
  Send("Dlg_List 1");
  EXPECT_EQ(gVars.sel, 1);
}

TEST_F(DialogTextTest, UndoRestoresThePreviousValueWithoutTheDoProcedure) {
  Send("Dlg_Item -70 mV");
  Send("Dlg_Item 12");
  gCalls.clear();
  gDlg.Changed = false;
  Undo(gDlg);
  EXPECT_EQ(gVars.vmem, -70.0);
  EXPECT_EQ(gCalls, std::vector<std::string>{"item 1"});
  EXPECT_TRUE(gDlg.Changed);
  Undo(gDlg);  // not consumed: the same value again
  EXPECT_EQ(gVars.vmem, -70.0);
  Send("Dlg_Name abcdefghijkl");
  Send("Dlg_Name xy");
  Undo(gDlg);
  EXPECT_STREQ(gVars.name.text, "abcdef");
}

TEST_F(DialogTextTest, RefusedEventsChangeNothing) {
  Send("Dlg_Item -70 mV");
  // A disabled, a hidden, a non-executable and an access-restricted item: one such condition is
  // enough to refuse the event.
  gItems[iFlag]->Enabled = false;
  gItems[iRadio]->Visible = false;
  gItems[iSw]->Executable = false;
  gItems[iDrag]->AccessLevel = 3;
  // A refused event must not replace the undo record either, or a later Undo would restore the
  // wrong value.
  const EventRecType undoBefore = gDlg.Undo;
  gCalls.clear();
  for (const char* text : {"Dlg_Flag 1", "Dlg_Radio 1", "Dlg_Sw 1", "Dlg_Lbl other", "Dlg_Drag 4",
                           "Dlg_Nothing 1", "Other_Item 4", "; Dlg_Item 3", "", "Dlg", "Dlg_"}) {
    Send(text);
  }
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(gVars.flag + gVars.radio + gVars.sw + gVars.drag, 0);
  EXPECT_STREQ(gItems[iLbl]->Text, "label");
  EXPECT_EQ(gVars.vmem, -70.0);
  EXPECT_EQ(std::memcmp(&undoBefore, &gDlg.Undo, sizeof undoBefore), 0);

  // The dialog's own item procedure may take the event over.
  gRefuseInItemProc = true;
  Send("Dlg_Item 1");
  EXPECT_EQ(gVars.vmem, -70.0);
  EXPECT_EQ(gCalls, std::vector<std::string>{"item 1"});

  // Closed dialogs take no events.
  Close(gDlg);
  gCalls.clear();
  Send("Dlg_Item 2");
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(DialogTextTest, TextsNeverOverrunTheBoundArray) {
  Send("Dlg_Name abcdefghijklmnopqrstuvwxyz");
  // The item's limit of 7 counts the NUL, so six characters are kept.
  EXPECT_STREQ(gVars.name.text, "abcdef");
  EXPECT_STREQ(gVars.name.guard, "GGGGGGG");
  SetItemNumber(gDlg, iName, "", 0, kText, 60, 0, 0, 0, 0, 0, false, 0);  // a longer claim
  Send("Dlg_Name abcdefghijklmnopqrstuvwxyz");
  EXPECT_STREQ(gVars.name.text, "abcdefg");  // the array's last byte holds the NUL
  EXPECT_STREQ(gVars.name.guard, "GGGGGGG");
  // A text kind without a variable keeps to the item's 8-byte own buffer.
  SetItemNumber(gDlg, iItem, "", 0, kText, 70, 0, 0, 0, 0, 0, false, 0);
  BindItem(gDlg, iItem, nullptr, nullptr, nullptr);
  const double scaler = gItems[iItem]->GuiScaler;
  Send("Dlg_Item " + std::string(100, 'z'));
  EXPECT_EQ(gItems[iItem]->GuiScaler, scaler);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(&gItems[iItem]->LRealBuffer)), 7u);
}

TEST_F(DialogTextTest, SystemWindowEvents) {
  Send("unused");  // nothing
  EXPECT_TRUE(SystemEvent("SystemEvent Window Dlg Show", 40));
  EXPECT_TRUE(gDlg.Shown && gDlg.WindowChanged);
  gDlg.WindowChanged = false;
  // Resize is not handled, so the result is false and nothing changes. The SystemEvent keyword
  // must match in case, while the window name need not.
  EXPECT_FALSE(SystemEvent("SystemEvent Window Dlg Resize 200 300", 60));
  EXPECT_FALSE(gDlg.WindowChanged);
  EXPECT_FALSE(SystemEvent("systemevent Window Dlg Show", 40));
  EXPECT_FALSE(SystemEvent("SystemEvent Window Closed Show", 40));
  gCalls.clear();
  EXPECT_TRUE(SystemEvent("SystemEvent,Window,\"dlg\",Activate", 60));
  EXPECT_TRUE(gDlg.Active);
  EXPECT_EQ(CurrentDialog(), &gDlg);
  EXPECT_TRUE(SystemEvent("SystemEvent Window Dlg Hide", 40));
  EXPECT_FALSE(gDlg.Active);
  EXPECT_TRUE(gDlg.Shown);  // the default query keeps the window's wish
  EXPECT_EQ(gCalls, (std::vector<std::string>{"activate", "deactivate"}));
  SetHandlers(gDlg, &ItemProc, &Activated, &Deactivated, &Cycle, &HideByItself);
  Raise(gDlg);
  EXPECT_TRUE(SystemEvent("SystemEvent Window Dlg Hide", 40));
  EXPECT_FALSE(gDlg.Shown || gDlg.Active);
  EXPECT_TRUE(SystemEvent("SystemEvent Window Dlg Activate", 40));  // not shown: stays inactive
  EXPECT_FALSE(gDlg.Active);
}

TEST_F(DialogTextTest, PumpDispatchesReportsAndEndsOnOverlongTexts) {
  SetIdleProc(&Idle);
  int32_t menu = 0;
  MenuTable::NewNamedMenu(menu, "AmplMenu", "Amplifier");
  MenuTable::AppendItem(menu, "Zero");
  MenuTable::AppendItem(menu, "Auto C-slow Settings");
  MenuTable::SetItemHandler(menu, 2, &MenuHandler);
  // A menu item is addressed by its text without the spaces, compared ignoring case: Auto C-slow
  // Settings is found as autoc-slowsettings.
  gQueue = {"SystemEvent Window Dlg Show", "Dlg_Item -70 mV", "amplmenu_autoc-slowsettings",
            std::string(1024, 'x'), "Dlg_Item 1"};
  gCalls.clear();
  ProcessEvents();
  EXPECT_EQ(gVars.vmem, -70.0);
  // The system event is handled but not reported as done, and neither is the overlong text. The
  // idle and cycle procedures still run after the events.
  EXPECT_EQ(gDone, (std::vector<std::string>{"Dlg_Item -70 mV", "amplmenu_autoc-slowsettings"}));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"item 1", "do", "menu 2", "idle", "cycle"}));
  EXPECT_EQ(MenuTable::ChosenItem(), 2);
  ASSERT_EQ(gQueue.size(), 1u);  // the overlong text ended the cycle

  EventRecType rec;
  // -2 in place of an item index stands for the menu choice: the record then holds the menu
  // number, the item position and the menu's name.
  DialogText::SaveItem(gDlg, -2, rec);
  EXPECT_STREQ(rec.name, "@");
  EXPECT_EQ(rec.menu, menu);
  EXPECT_EQ(rec.value.integer, 2);
  EXPECT_STREQ(rec.text, "AmplMenu");
}

TEST_F(DialogTextTest, LookupKeyFindsItemsAndMenuItems) {
  int32_t menu = 0;
  MenuTable::NewMenu(menu, "Tools");
  MenuTable::AppendItem(menu, "Reset All");
  DialogRecType* d = nullptr;
  EventRecType rec;
  // Resolves a key without sending an event. A menu key yields no dialog, item -2 and the position
  // in the menu; a failed lookup leaves item -1.
  EXPECT_TRUE(DialogText::LookupKey("DLG_list", 79, 0, d, rec));
  EXPECT_EQ(d, &gDlg);
  EXPECT_EQ(rec.item, iList);
  EXPECT_TRUE(DialogText::LookupKey("  Tools_ResetAll", 79, 0, d, rec));
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(rec.item, -2);
  EXPECT_EQ(rec.value.integer, 1);
  EXPECT_FALSE(DialogText::LookupKey("Tools_Other", 79, 0, d, rec));
  EXPECT_FALSE(DialogText::LookupKey("Dlg_Missing", 79, 0, d, rec));
  EXPECT_FALSE(DialogText::LookupKey("Gone_List", 79, 0, d, rec));
  EXPECT_EQ(rec.item, -1);
}

// The GUI side reads the records under the registry lock while the core opens, fills and
// closes dialogs; module procedures run without the lock.
TEST_F(DialogTextTest, GuiPassReadsWhileTheCoreChangesRecords) {
  std::atomic<bool> stop{false};
  std::atomic<long> passes{0};
  std::thread gui([&] {
    while (!stop) {
      RegistryLock::Guard lock;
      for (DialogRecType* p = Root().Next; p; p = p->Next)
        for (int i = 1; i <= p->ItemCount; ++i) {
          // Dereferenced below without a null check, so Init has to give all slots a record, even
          // item 2 of the extra dialog, which is never defined.
          const ItemRecType* item = p->Items[i];
          // Reading the last line of the list touches memory that a concurrent append or close may
          // change, which is the access the lock has to guard.
          if (item->ItemKind == kList && item->v.list.MaxSelection > 0)
            (void)item->v.list.MenuLinesPtr[item->v.list.MaxSelection - 1].text[0];
          item = nullptr;
        }
      ++passes;
    }
  });
  static DialogRecType extra;
  static ItemRecType* extraItems[3];
  while (passes == 0) std::this_thread::yield();
  const long before = passes;
  // Runs at least 200 rounds, then goes on until the reader has made 50 more passes; the cap of
  // 100,000 ends the loop if that thread gets no time.
  for (int round = 0; round < 200 || (passes < before + 50 && round < 100000); ++round) {
    ASSERT_TRUE(Init(extra, extraItems, "X", "Extra", 2));
    DefineItem(extra, 1, kList, "L", false, "");
    Open(extra, nullptr, nullptr, false);
    for (int e = 0; e < 25; ++e) AppendListEntry(extra, 1, "entry");
    Send("Dlg_Item 3");
    Close(extra);
  }
  stop = true;
  gui.join();
  EXPECT_GE(passes.load(), before + 50);

  // While a procedure of the core runs, another thread can take the lock.
  static std::atomic<bool> tookLock;
  tookLock = false;
  // Replaces the do procedure by one that tries the lock from another thread and waits for the
  // outcome. TryLock returns at once, so a lock held by the core fails the check instead of
  // hanging it.
  BindItem(gDlg, iItem, &gVars.vmem,
           [] {
             std::thread other([] {
               if (RegistryLock::TryLock()) {
                 tookLock = true;
                 RegistryLock::Unlock();
               }
             });
             other.join();
           },
           nullptr);
  Send("Dlg_Item 4");
  EXPECT_TRUE(tookLock);
}

}  // namespace
