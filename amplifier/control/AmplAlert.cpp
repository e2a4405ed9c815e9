/*
 * Puts questions to the user about a disagreement between amplifier and program settings. All
 * prompts go through a table of function pointers, with the program's own alert boxes as the
 * fallback. Ask and WaitForMode open the alert if needed, store their captions in the shared
 * items, join these into one text and show it through Choice. Both report the button as 1, 2 or 3,
 * though WaitForMode can also return its caller's own value.
 */
#include "amplifier/control/AmplAlert.h"

#include <cstring>

#include "app/Alert.h"
#include "app/PState.h"
#include "app/QueryVal.h"
#include "base/LinkRegister.h"

namespace AmplAlert {
namespace {

// An empty entry is allowed: each wrapper below then calls the built-in function.
Prompts gPrompts;

constexpr int32_t kTitleHigh = 31;
constexpr int32_t kCaptionHigh = 79;
constexpr int32_t kProgramNameHigh = 39;

bool gOpen = false;
int32_t gOpenCount = 0;
std::string gTitle;
ItemDef gItems[kItems];

// Cuts the text to at most high bytes: with a limit of 79, a text of 85 loses its last 6.
std::string Bounded(std::string text, int32_t high) {
  if (int32_t(text.size()) > high) text.resize(size_t(high));
  return text;
}

std::string AmplifierName() {
  // Filled with zeros, so the name is empty if nothing gets copied.
  char name[32] = {};
  PState::CopyAmplifierName(name, 31);
  return name;
}

// Empty while there is no PState instance; the caption made from it in Open then starts with " is
// set to:".
std::string ProgramName() {
  PState* s = PState::instance();
  return s ? Bounded(s->name().toStdString(), kProgramNameHigh) : std::string();
}

// A std::string must not be built from a null pointer, so optional captions pass through here.
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// Hands out the table itself, so an entry replaced through it takes effect at the next prompt.
Prompts& prompts() { return gPrompts; }
QG_LINK_TABLE("AmplAlert", &prompts(), fixed, real, queryThree, choice, ok, yesNo, big, beep);

// The program's own answers: the alert boxes and the value query dialog.
namespace {

double AlertFixed(const char* prompt, double value, int digits) { return Alert::Fixed(prompt, 0, value, digits); }

double AlertReal(const char* prompt, double value) { return Alert::Real(prompt, 0, value); }

// Returns false, with the caller's values untouched, when there is no dialog or it ends with
// anything but 1.
bool QueryValThree(const char* caption, const char* const labels[3], double values[3], const bool integer[3]) {
  if (!QueryVal::Instance()) return false;
  // The dialog edits copies; they reach the caller only on OK.
  double d[3] = {values[0], values[1], values[2]};
  // The conversion drops the fraction: an integer field given 2.7 starts at 2, and OK returns 2.0
  // even if the user changed nothing.
  int32_t n[3] = {int32_t(values[0]), int32_t(values[1]), int32_t(values[2])};
  void* target[3];
  varType type[3];
  for (int k = 0; k < 3; ++k) {
    // The dialog gets an untyped pointer, so target and type must be chosen by the same flag.
    target[k] = integer[k] ? static_cast<void*>(&n[k]) : static_cast<void*>(&d[k]);
    type[k] = integer[k] ? VarLong : VarDouble;
  }
  if (QueryVal::QueryThree(caption, 0, labels[0], 0, target[0], type[0], labels[1], 0, target[1],
                           type[1], labels[2], 0, target[2], type[2]) != 1)
    return false;
  for (int k = 0; k < 3; ++k) values[k] = integer[k] ? double(n[k]) : d[k];
  return true;
}

int AlertChoice(const char* text, const char* b1, const char* b2, const char* b3, int defaultButton) {
  return Alert::Choice(text, 0, b1, 0, b2, 0, b3, 0, defaultButton);
}

void AlertOk(const char* text) { Alert::Ok(text, 0); }

bool AlertYesNo(const char* text, bool defaultYes) { return Alert::YesNo(text, 0, defaultYes); }

void AlertBig(const char* t1, const char* t2, const char* t3, const char* t4) {
  Alert::Big(t1, 0, t2, 0, t3, 0, t4, 0);
}

void AlertBeep() { Alert::Beep(); }

}  // namespace

// Overwrites all eight entries, including replacements made earlier. The wrappers work without it,
// but code that calls through prompts() directly needs the entries filled.
void InstallServices() {
  gPrompts.fixed = &AlertFixed;
  gPrompts.real = &AlertReal;
  gPrompts.queryThree = &QueryValThree;
  gPrompts.choice = &AlertChoice;
  gPrompts.ok = &AlertOk;
  gPrompts.yesNo = &AlertYesNo;
  gPrompts.big = &AlertBig;
  gPrompts.beep = &AlertBeep;
}

double Fixed(const char* prompt, double value, int digits) {
  return (gPrompts.fixed ? gPrompts.fixed : &AlertFixed)(prompt, value, digits);
}

double Real(const char* prompt, double value) { return (gPrompts.real ? gPrompts.real : &AlertReal)(prompt, value); }

bool QueryThree(const char* caption, const char* const labels[3], double values[3],
                const bool integer[3]) {
  return (gPrompts.queryThree ? gPrompts.queryThree : &QueryValThree)(caption, labels, values, integer);
}

// Null captions become empty strings here, so neither a replacement nor the built-in box sees a
// null button; text is passed on unchanged.
int Choice(const char* text, const char* b1, const char* b2, const char* b3, int defaultButton) {
  return (gPrompts.choice ? gPrompts.choice : &AlertChoice)(text, OrEmpty(b1), OrEmpty(b2), OrEmpty(b3),
                                                            defaultButton);
}

void Ok(const char* text) { (gPrompts.ok ? gPrompts.ok : &AlertOk)(text); }

bool YesNo(const char* text, bool defaultYes) {
  return (gPrompts.yesNo ? gPrompts.yesNo : &AlertYesNo)(text, defaultYes);
}

void Big(const char* t1, const char* t2, const char* t3, const char* t4) {
  (gPrompts.big ? gPrompts.big : &AlertBig)(t1, t2, t3, t4);
}

void Beep() { (gPrompts.beep ? gPrompts.beep : &AlertBeep)(); }

// The names are read only on the change from closed to open. If the amplifier or program name
// changes meanwhile, the captions follow only after Close and another Open.
bool Open() {
  if (gOpen) return true;
  const std::string amplifier = AmplifierName();
  const std::string program = ProgramName();
  gTitle = Bounded(amplifier + " Alert", kTitleHigh);
  gItems[0] = {"Text4", 6, Bounded(amplifier + " is set to:", kCaptionHigh)};
  gItems[1] = {"Text1", 6, ""};
  gItems[2] = {"Text5", 6, Bounded(program + " is set to:", kCaptionHigh)};
  gItems[3] = {"Text2", 6, ""};
  gItems[4] = {"Text3", 6, ""};
  gItems[5] = {"Left", 1, ""};
  gItems[6] = {"Middle", 1, Bounded("Set " + program, kCaptionHigh)};
  ++gOpenCount;
  gOpen = true;
  return true;
}

bool IsOpen() { return gOpen; }
std::string Title() { return gTitle; }
// Points to the live array, whose captions change with the next question.
const ItemDef* Items() { return gItems; }
int32_t OpenCount() { return gOpenCount; }

// An invalid defaultButton selects button 3, "Read Again".
int Ask(const char* amplifierSide, const char* programSide, const char* message,
        const char* leftCaption, const char* middleCaption, int defaultButton, void (*)()) {
  if (!gOpen && !Open()) return 1;
  gItems[1].caption = Bounded(OrEmpty(amplifierSide), kCaptionHigh);
  gItems[3].caption = Bounded(OrEmpty(programSide), kCaptionHigh);
  gItems[4].caption = Bounded(OrEmpty(message), kCaptionHigh);
  gItems[5].caption = Bounded(OrEmpty(leftCaption), kCaptionHigh);
  // Without a caption from the caller, the middle button keeps the one last stored, which after
  // Open is "Set " and the program name.
  if (middleCaption && *middleCaption) gItems[6].caption = Bounded(middleCaption, kCaptionHigh);
  const std::string cr = Alert::LineBreak();
  const std::string text = gTitle + cr + gItems[0].caption + " " + gItems[1].caption + cr +
                           gItems[2].caption + " " + gItems[3].caption + cr + gItems[4].caption;
  const int def = defaultButton >= 1 && defaultButton <= 3 ? defaultButton : 3;
  const int answer = Choice(text.c_str(), gItems[5].caption.c_str(), gItems[6].caption.c_str(),
                            "Read Again", def);
  // A question closed without a button stops the driver's loop like the left button.
  return answer >= 1 && answer <= 3 ? answer : 1;
}

// Outlives Close; only Reset clears it.
std::string gLastModeWait;

// Repeats the question until check reports agreement or the user leaves with another button, and
// returns agreed in the first case. As check runs before each question, a mode that already fits
// shows no box at all. With a null check only the user's answer ends the loop. The text is built
// once, so later rounds show the same two settings.
int WaitForMode(const char* amplifierSide, const char* programSide, const char* prompt,
                const char* breakCaption, const char* extraCaption, int defaultButton,
                bool waiting, bool (*check)(), int agreed) {
  if (!gOpen && !Open()) return 1;
  gItems[1].caption = Bounded(OrEmpty(amplifierSide), kCaptionHigh);
  gItems[3].caption = Bounded(OrEmpty(programSide), kCaptionHigh);
  gItems[4].caption = Bounded(OrEmpty(prompt), kCaptionHigh);
  gItems[5].caption = Bounded(OrEmpty(breakCaption), kCaptionHigh);
  // While the amplifier switches by itself there is nothing to take over.
  gItems[6].caption = waiting ? std::string() : Bounded(OrEmpty(extraCaption), kCaptionHigh);
  const std::string cr = Alert::LineBreak();
  const std::string text = gTitle + cr + gItems[0].caption + " " + gItems[1].caption + cr +
                           gItems[2].caption + " " + gItems[3].caption + cr + gItems[4].caption;
  gLastModeWait = text;
  int def = defaultButton >= 1 && defaultButton <= 3 ? defaultButton : 3;
  // With waiting set, button 2 has no caption and cannot be the default: a default of 2 becomes 3.
  if (def == 2 && gItems[6].caption.empty()) def = 3;
  for (;;) {
    if (check && check()) return agreed;
    const int answer = Choice(text.c_str(), gItems[5].caption.c_str(), gItems[6].caption.c_str(),
                              "Read Again", def);
    // An answer of 2 counts only if that button had a caption; otherwise the next line treats it
    // like the left button and returns 1.
    if (answer == 2 && !gItems[6].caption.empty()) return 2;
    if (answer != 3) return 1;
    // A caller that passes agreed as 3 gets "Read Again" back at once instead of another round
    // here, so it can read the settings anew itself.
    if (agreed == 3) return 3;
  }
}

std::string LastModeWait() { return gLastModeWait; }

// Drops only the flag: title, captions and open count stay readable.
void Close() { gOpen = false; }

// Leaves the prompt table alone, so installed replacements survive a reset.
void Reset() {
  gLastModeWait.clear();
  gOpen = false;
  gOpenCount = 0;
  gTitle.clear();
  for (ItemDef& d : gItems) d = ItemDef{};
}

}  // namespace AmplAlert
