// The core's dialog registry. The core's dialogs are records, not windows: one
// DialogRecType per dialog with an array of ItemRecType items, each bound to a core
// variable and to procedures of the module that owns the dialog. The Qt layer reads the
// records in place and mirrors them into the widgets whose control keys match the item
// names; text events from the widgets come back through the pump and DialogText.
//
// Every change of a record takes the registry lock (base/RegistryLock.h), and the Qt layer
// holds it for its whole synchronisation pass. Module procedures run without it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ModDialog {

enum ItemKind : uint8_t {
  kNone = 0,
  kButton = 1,
  kSwitch = 2,
  kRadioButton = 3,
  kCheckBox = 4,
  kMultiCheck = 5,
  kLabel = 6,
  kFramedNumber = 7,
  kFramedBool = 8,
  kDrag = 9,
  kEditText = 10,
  kList = 11,
  kViewport = 12,
};

enum PointerKind : uint8_t {
  kLongReal = 0,
  kReal = 1,
  kInteger = 2,
  kShortInt = 3,
  kSet16 = 4,
  kBoolean = 5,
  kByte = 6,
  kText = 7,
};

enum NumberMode : uint8_t { kIntegerMode = 0, kFixedMode = 1, kScientificMode = 2, kEngineeringMode = 3 };

using Proc = void (*)();
using FrameProcType = void (*)(int16_t item);
using ItemProcType = bool (*)(int16_t item);
using HideQueryType = bool (*)(bool flag);

// One list entry; a text beginning with "-" is added disabled.
struct ListEntry {
  char text[78];
  uint8_t enabled;
  uint8_t changed;
};
static_assert(sizeof(ListEntry) == 80, "ListEntry layout");

struct ListPart {
  ListEntry* MenuLinesPtr;
  uint16_t* MSet16Ptr;  // the second value an event may carry
  uint16_t MSet16Buffer;
  int16_t FirstSetIndex;
  int16_t MaxSelection;  // entries in use
  int16_t MaxMenuLines;  // entries allocated
  uint8_t LowSelection;
};
struct DragPart {
  double StepSize;
  double Acceleration;
  double Minimum;
  double Maximum;
};
struct CheckPart {
  int16_t ChangedBit;  // lowest bit changed by the last event, 16 none, -1 before any
  bool Inverted;
};
struct ButtonPart {
  char* CaptionText;
};
struct ViewportPart {
  void* GraphWindow;
};

struct ItemRecType {
  uint8_t ItemKind;
  uint8_t PointerKind;
  bool Visible;
  bool Enabled;
  bool Executable;
  bool MacroEnabled;
  uint8_t NumberMode;
  uint8_t ZeroMode;  // 0 zero as a number, 1 "Off", else "---"
  char ItemName[80];  // dialog name, "_", item name: the control key
  char Text[80];
  char Unit[8];
  bool DoProtocol;
  uint8_t AccessLevel;
  bool ItemChanged;
  bool ListChanged;
  int16_t TotalLength;
  int16_t Digits;
  int16_t PaneIndex;
  int16_t GroupMember;
  int16_t PaneOwned;
  int16_t GroupOwned;
  double GuiScaler;
  Proc DoProc;
  Proc UpdateProc;
  FrameProcType FrameProc;
  double LRealBuffer;
  void* LRealPtr;
  union {
    ListPart list;
    DragPart drag;
    CheckPart check;
    ButtonPart button;
    ViewportPart viewport;
    uint8_t raw[32];
  } v;
};
static_assert(offsetof(ItemRecType, ItemName) == 8, "ItemRecType layout");
static_assert(offsetof(ItemRecType, Text) == 88, "ItemRecType layout");
static_assert(offsetof(ItemRecType, Unit) == 168, "ItemRecType layout");
static_assert(offsetof(ItemRecType, DoProtocol) == 176, "ItemRecType layout");
static_assert(offsetof(ItemRecType, TotalLength) == 180, "ItemRecType layout");
static_assert(offsetof(ItemRecType, GroupOwned) == 190, "ItemRecType layout");
static_assert(offsetof(ItemRecType, GuiScaler) == 192, "ItemRecType layout");
static_assert(offsetof(ItemRecType, DoProc) == 200, "ItemRecType layout");
static_assert(offsetof(ItemRecType, LRealBuffer) == 224, "ItemRecType layout");
static_assert(offsetof(ItemRecType, LRealPtr) == 232, "ItemRecType layout");
static_assert(offsetof(ItemRecType, v) == 240, "ItemRecType layout");
static_assert(sizeof(ItemRecType) == 272, "ItemRecType layout");
static_assert(offsetof(ListPart, MSet16Buffer) == 16 && offsetof(ListPart, LowSelection) == 24,
              "ListPart layout");

// The parsed form of one text event, and the undo record.
struct EventRecType {
  char name[80];  // dialog name upper-cased; "@" a menu event
  union {
    double longReal;
    float real;
    int32_t integer;  // also the menu item index of a menu event
    int16_t shortInt;
    uint16_t set;
    uint8_t byte;
    struct {
      int16_t index;  // low byte: the value
      uint16_t second;
    } list;
  } value;
  char text[80];  // text value; the menu key of a menu event
  int32_t menu;
  int16_t item;  // 1..n an item, 0 none, -1 not set, -2 a menu event
};
static_assert(offsetof(EventRecType, value) == 80, "EventRecType layout");
static_assert(offsetof(EventRecType, text) == 88, "EventRecType layout");
static_assert(offsetof(EventRecType, menu) == 168, "EventRecType layout");
static_assert(offsetof(EventRecType, item) == 172, "EventRecType layout");
static_assert(sizeof(EventRecType) == 176, "EventRecType layout");

struct DialogRecType {
  char Name[80];
  bool IsOpen;
  bool Shown;
  bool Active;
  bool Changed;
  bool WindowChanged;
  bool NewlyOpened;
  int16_t ItemCount;
  DialogRecType* Prev;
  DialogRecType* Next;
  ItemRecType** Items;     // the caller's array of ItemCount + 1 item pointers
  ItemRecType* ItemBlock;  // the records themselves
  ItemProcType ItemProc;
  Proc ActivateProc;
  Proc DeactivateProc;
  Proc CycleProc;
  HideQueryType HideQuery;
  EventRecType Undo;
};
static_assert(offsetof(DialogRecType, IsOpen) == 80, "DialogRecType layout");
static_assert(offsetof(DialogRecType, ItemCount) == 86, "DialogRecType layout");
static_assert(offsetof(DialogRecType, Prev) == 88, "DialogRecType layout");
static_assert(offsetof(DialogRecType, Items) == 104, "DialogRecType layout");
static_assert(offsetof(DialogRecType, ItemProc) == 120, "DialogRecType layout");
static_assert(offsetof(DialogRecType, HideQuery) == 152, "DialogRecType layout");
static_assert(offsetof(DialogRecType, Undo) == 160, "DialogRecType layout");
static_assert(sizeof(DialogRecType) == 336, "DialogRecType layout");

void InitModule();
void ResetModule();

void Reset(DialogRecType& d);
// items must have room for n + 1 pointers.
bool Init(DialogRecType& d, ItemRecType** items, const char* caption, const char* name,
          int16_t n);
void DefineItem(DialogRecType& d, int32_t i, int32_t kind, const char* itemName,
                bool macroEnabled, const char* text);
void InitItem(DialogRecType& d, int32_t i, int32_t kind, const char* itemName, bool macroEnabled,
              const char* text);
void SetItemNumber(DialogRecType& d, int32_t i, const char* unit, int32_t numberMode,
                   int32_t pointerKind, int32_t totalLength, int32_t digits, double step,
                   double minimum, double maximum, double guiScaler, bool accelerated,
                   int32_t zeroMode);
// Binds a label or edittext item to the caller's text array of high + 1 bytes; events never
// write beyond it.
void SetItemBuffer(DialogRecType& d, int32_t i, char* text, int32_t high);
void BindItem(DialogRecType& d, int32_t i, void* variable, Proc doProc, Proc updateProc);
void SetHandlers(DialogRecType& d, ItemProcType itemProc, Proc activateProc,
                 Proc deactivateProc, Proc cycleProc, HideQueryType hideQuery);
bool Open(DialogRecType& d, Proc setUp1, Proc setUp2, bool active);
void Close(DialogRecType& d);
void Show(DialogRecType& d);
void Hide(DialogRecType& d);
bool Activate(DialogRecType& d);
bool Raise(DialogRecType& d);
void SetCaption(DialogRecType& d, const char* text);
bool FindOpen(const char* name, int32_t high, DialogRecType*& d);
bool Refresh(DialogRecType& d);
bool RefreshAll(DialogRecType& d);
void RefreshItem(DialogRecType& d, int32_t i);
void NormalizeValues(DialogRecType& d);
void NormalizeItem(DialogRecType& d, int32_t i);
int16_t CurrentItem();
void ClearList(DialogRecType& d, int32_t i, const char* shortCaption);
void AppendListEntry(DialogRecType& d, int32_t i, const char* text);
void GetListEntry(DialogRecType& d, int32_t i, int32_t e, char* text, int32_t high);
void SetListEntry(DialogRecType& d, int32_t i, int32_t e, const char* text);
void EnableListEntry(DialogRecType& d, int32_t i, int32_t e, bool flag);
bool ListEntryEnabled(DialogRecType& d, int32_t i, int32_t e);

// Item i accepts events: executable, enabled, visible and within the access level.
bool ItemAccepts(DialogRecType& d, int32_t i);
void UpdateItem(DialogRecType& d, int32_t i, bool force);
bool ForEachItem(DialogRecType& d, void (*proc)(DialogRecType& d, int32_t i, bool flag),
                 bool flag);

// Frame procedures and formatters, on the current dialog.
void NumberFrame(int16_t i);
void ListFrame(int16_t i);
bool FormatReal(int32_t i, double x, int32_t width);
bool FormatInt(int32_t i, int32_t value, int32_t width);

// The root record; its Next is the newest open dialog. The Qt layer walks the open list
// from here while it holds the registry lock.
DialogRecType& Root();
DialogRecType* CurrentDialog();
void SetCurrentDialog(DialogRecType* d);  // null: the root
void SetCurrentItem(int16_t i);
uint8_t AccessLevel();

// The largest number of characters a text event may store into item i's text variable:
// min(79, TotalLength - 1) and never beyond the array the variable lives in.
int32_t TextCapacity(const ItemRecType& item);

// The pump and the system window events (see DialogText for the rest of the road).
void ProcessEvents();
void SetIdleProc(Proc proc);
void CallIdleProc();
bool SystemEvent(const char* text, int32_t high);
bool NextWord(const char* text, int32_t high, int32_t& pos, char* word);  // word: 80 bytes
void Undo(DialogRecType& d);

}  // namespace ModDialog
