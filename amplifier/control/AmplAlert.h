// The dialog record "Korv3Alert" that the KORV 300 and KORV 3 drivers open when the mode set
// on the amplifier's front panel differs from the program's, and the user questions of the
// amplifier settings modules (prompts, choices, message boxes), which all block the core
// thread until the user answers. Core thread.
#pragma once

#include <cstdint>
#include <string>

namespace AmplAlert {

// The questions, answered by the program's Alert and QueryVal services unless replaced.
struct Prompts {
  double (*fixed)(const char* prompt, double value, int digits) = nullptr;   // Alert::Fixed
  double (*real)(const char* prompt, double value) = nullptr;                // Alert::Real
  // QueryVal::QueryThree with three doubles (ints in `integer` rows): true on OK.
  bool (*queryThree)(const char* caption, const char* const labels[3], double values[3],
                     const bool integer[3]) = nullptr;
  // 1..3 the button chosen, 0 none.
  int (*choice)(const char* text, const char* b1, const char* b2, const char* b3,
                int defaultButton) = nullptr;
  void (*ok)(const char* text) = nullptr;
  bool (*yesNo)(const char* text, bool defaultYes) = nullptr;
  void (*big)(const char* t1, const char* t2, const char* t3, const char* t4) = nullptr;
  void (*beep)() = nullptr;
};
Prompts& prompts();
// Fills every entry with the program's alert boxes and value query dialog (the unset form).
void InstallServices();
double Fixed(const char* prompt, double value, int digits);
double Real(const char* prompt, double value);
bool QueryThree(const char* caption, const char* const labels[3], double values[3],
                const bool integer[3]);
int Choice(const char* text, const char* b1, const char* b2, const char* b3, int defaultButton);
void Ok(const char* text);
bool YesNo(const char* text, bool defaultYes);
void Big(const char* t1, const char* t2, const char* t3, const char* t4);
void Beep();

// The alert record.
constexpr int32_t kItems = 7;
struct ItemDef {
  const char* name;
  uint8_t kind;  // 1 button, 6 label
  std::string caption;
};
bool Open();
bool IsOpen();
std::string Title();
const ItemDef* Items();  // kItems definitions in the order of definition (items 4, 1, 5, 2, 3, 6, 7)
int32_t OpenCount();     // how often the record was prepared since the reset
// Shows the amplifier's and the program's settings with the message and asks: 1 the left
// button, 2 the middle button (set the program to the amplifier's mode), 3 read the amplifier
// again. Closing the question counts as the left button.
int Ask(const char* amplifierSide, const char* programSide, const char* message,
        const char* leftCaption, const char* middleCaption, int defaultButton,
        void (*proc)() = nullptr);
// The mode wait: shows both sides with the prompt and waits for the amplifier's mode to agree
// or for the user. Before each question, and whenever the user asks to read again, `check`
// runs; when it reports agreement the wait returns `agreed`. Otherwise the answer is 1 for the
// break button (also a box closed without a button), 2 for the extra button (take the
// amplifier's mode over; not offered when empty) and 3 for "Read Again" when `agreed` is 3 (the
// caller reads again itself). `waiting`: the amplifier is switching by itself (the prompt says
// so); the caller has already given it time.
int WaitForMode(const char* amplifierSide, const char* programSide, const char* prompt,
                const char* breakCaption, const char* extraCaption, int defaultButton,
                bool waiting, bool (*check)(), int agreed);
// What the last mode wait showed (for the program's tests and the window's picture).
std::string LastModeWait();
void Close();
void Reset();

}  // namespace AmplAlert
