/*
 * Keeps which probes of the amplifier and position grid are active, which position is current, and
 * each probe's parameter value and solutions. The flag functions keep the probe, amplifier and
 * position flags consistent, SelectProbe does the actual switching, and the later functions turn
 * this state into probe numbers, holding values and trace entries. All of it lives in one state
 * object that the dialog's items also write to directly. SetUp fixes the counts and must run
 * before the flags mean anything; Reset is needed before it takes new counts. Links replace the
 * default sources of amplifier and parameter data.
 */
#include "amplifier/control/ProbeTemplate.h"
#include "amplifier/control/ProbeTemplateInternal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "amplifier/control/AmplChannels.h"
#include "amplifier/control/KorvStorage.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"
#include "settings/Setup.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

namespace ProbeTemplate {

namespace detail {
State gState;
}  // namespace detail

namespace {

// Marks a value as not set, since zero is a valid entry; readers test with isfinite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

detail::State& gS = detail::gState;
Links gLinks;
bool gInit = false;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Null for an index out of range, and callers test for it.
AmplSettingsRec* StateOf(int32_t a) {
  if (a < 0 || a >= kMaxAmplifiers)
    return nullptr;
  return gLinks.amplifierState ? gLinks.amplifierState(a) : KorvStorage::GetAmplifier(a);
}

int32_t CurrentAmpl() {
  return gLinks.currentAmplifier ? gLinks.currentAmplifier() : KorvStorage::WorkingState().AmplifierNumber;
}

int32_t LiveSelectorPosition() { return KorvStorage::WorkingState().SelectorPosition; }

int32_t CurrentSelector() {
  return gLinks.currentSelectorPosition ? gLinks.currentSelectorPosition() : LiveSelectorPosition();
}

bool Acquiring() { return gLinks.acquiring ? gLinks.acquiring() : PState::Acquiring(); }

// The stimulus pool's parameter n; without a pool the value is kept here.
double StimPoolParam(int32_t n) { return StimPool::current ? StimPool::ParamValue(n - 1) : gS.poolParams[n]; }

void SetStimPoolParam(int32_t n, double v) {
  if (StimPool::current)
    StimPool::SetParamValue(n - 1, v);
  else
    gS.poolParams[n] = v;
}

double PoolParam(int32_t n) { return gLinks.paramValue ? gLinks.paramValue(n) : StimPoolParam(n); }

void SetPoolParam(int32_t n, double v) {
  if (gLinks.setParamValue)
    gLinks.setParamValue(n, v);
  else
    SetStimPoolParam(n, v);
}

// Takes the setting as a signed 16-bit number: 65535 becomes -1, which the tests for zero or less
// treat as no probes.
int32_t SettingProbes() { return int32_t(int16_t(Setup::probes())); }

// Keeps the rule that a probe is active only if its amplifier is.
void MaskProbe(int32_t a, int32_t j) { gS.probe[a][j] = gS.probe[a][j] && gS.korv[a]; }

// A position is active if at least one of its probes is, so this must run after a change to any
// probe of the column.
void UpdatePositionFlag(int32_t j) {
  bool any = false;
  for (int32_t a = 0; a < gS.nAmpl; ++a)
    any = any || gS.probe[a][j];
  gS.column[j] = any;
}

// Both indices count from 0 here. Selector positions, usually called p, count from 1, with 0 for
// an amplifier without a selector.
bool ValidProbe(int32_t a, int32_t j) { return a >= 0 && a < gS.nAmpl && j >= 0 && j < gS.nPos; }

}  // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("ProbeTemplate", &links(),
              probesSetup, amplifiersSetup, amplifierState, currentAmplifier, currentSelectorPosition,
              switchAmplifier, acquiring, solutionPoolOpen, useSolution, paramValue, setParamValue);

void InitModule() {
  if (gInit)
    return;
  gInit = true;
  Reset();
}

void Reset() {
  // Assigned in place, so the address of the state does not change. This also clears setUp, and
  // the next SetUp reads the counts again.
  gS = detail::State{};
  detail::ResetDialog();
  for (double& v : gS.param)
    v = kNaN;
  for (auto& side : gS.solValue)
    for (double& v : side)
      v = kNaN;
}

void InstallServices() {
  gLinks.probesSetup = &SettingProbes;
  gLinks.currentSelectorPosition = &LiveSelectorPosition;
  gLinks.paramValue = &StimPoolParam;
  gLinks.setParamValue = &SetStimPoolParam;
}

// Only the upper end is limited. Zero or less passes through and means no probes; 1 means one
// position without a selector; from 2 on, selector positions are used.
int32_t ProbesSetup() {
  const int32_t n = gLinks.probesSetup ? gLinks.probesSetup() : SettingProbes();
  return n > kMaxPositions ? kMaxPositions : n;
}

// Takes effect once. Later calls return early, so the user's flags survive and a changed
// configuration is not noticed until Reset. Without probes it returns true but leaves setUp false.
bool SetUp() {
  InitModule();
  const int32_t probes = ProbesSetup();
  if (probes <= 0 || gS.setUp)
    return true;
  const int32_t ampls = gLinks.amplifiersSetup ? gLinks.amplifiersSetup() : Setup::amplBoards();
  gS.nAmpl = Clamp(ampls, 1, kMaxAmplifiers);
  gS.nPos = Clamp(probes, 1, kMaxPositions);
  for (int32_t a = 0; a < kMaxAmplifiers; ++a) {
    gS.korv[a] = true;
    for (int32_t j = 0; j < kMaxPositions; ++j) {
      gS.probe[a][j] = true;
      gS.probeEnabled[a][j] = true;
      gS.setProbe[a][j] = j == 0;
    }
  }
  for (bool& c : gS.column)
    c = true;
  gS.target = 0;
  gS.setUp = true;
  SetPosition(0);
  return true;
}

bool IsSetUp() { return gS.setUp; }
int32_t AmplifierCount() { return gS.nAmpl; }
int32_t PositionCount() { return gS.nPos; }
int32_t CurrentPosition() { return gS.current; }

// Counts through the amplifiers first, then the positions: with three amplifiers, a = 1 and p = 2
// give 1 * 3 + 1 + 1 = 5. Without a selector, or with p = 0, it is the amplifier's number from 1.
int32_t ProbeNumber(int32_t a, int32_t p) {
  if (ProbesSetup() < 2 || p <= 0)
    return a + 1;
  return (p - 1) * gS.nAmpl + a + 1;
}

// In these item formulas a counts from 0 and j from 1, with 16 numbers reserved per amplifier:
// SetProbeItem(1, 2) is 180. The dialog's handlers undo them with constants of their own, so both
// sides must change together.
int32_t ActProbeItem(int32_t a, int32_t j) { return 3 + 16 * a + (j - 1); }
int32_t SetProbeItem(int32_t a, int32_t j) { return 162 + 16 * a + j; }
int32_t ActColumnItem(int32_t j) { return 130 + j; }
int32_t SetColumnItem(int32_t j) { return 290 + j; }
int32_t KorvItem(int32_t a) { return gS.nAmpl < 2 ? 155 : 146 + a + 1; }
int32_t ParamItem(int32_t a, int32_t j) { return 314 + 16 * a + j; }
int32_t ParamHItem(int32_t a, int32_t j) { return 442 + 16 * a + j; }

// The position has two digits, so that amplifier and position stay distinguishable: a = 0, j = 3
// gives the suffix 103, and j = 12 gives 112.
void ProbeItemName(const char* prefix, int32_t a, int32_t j, char* text, int32_t bound) {
  std::snprintf(text, size_t(bound), "%s%d%d%d", prefix, a + 1, (j / 10) % 10, j % 10);
}

void ItemKey(const char* name, char* text, int32_t bound) {
  std::snprintf(text, size_t(bound), "ProbeSelector_%s", name);
}

void SetProbeLabel(int32_t a, int32_t j, char* text, int32_t bound) {
  std::snprintf(text, size_t(bound), "Probe %d", ProbeNumber(a, j));
}

bool ShowsAmplifierBoxes() { return gS.nAmpl >= 2; }
bool ShowsPositionRow() { return gS.nPos > 1 && gS.nAmpl > 1; }

bool ProbeFlag(int32_t a, int32_t j) { return ValidProbe(a, j) && gS.probe[a][j]; }
bool PositionFlag(int32_t j) { return j >= 0 && j < gS.nPos && gS.column[j]; }
bool AmplifierFlag(int32_t a) { return a >= 0 && a < gS.nAmpl && gS.korv[a]; }
bool ProbeEnabled(int32_t a, int32_t j) { return ValidProbe(a, j) && gS.probeEnabled[a][j]; }

// Switching on a probe of an inactive amplifier has no effect, because the mask clears it again.
// The position's flag is recomputed last, from the result.
void SetProbeFlag(int32_t a, int32_t j, bool on) {
  if (!ValidProbe(a, j))
    return;
  gS.probe[a][j] = on;
  MaskProbe(a, j);
  UpdatePositionFlag(j);
}

// The position's flag can come back off: if no amplifier is active, the mask clears each probe of
// the column and the final update finds none.
void SetPositionFlag(int32_t j, bool on) {
  if (j < 0 || j >= gS.nPos)
    return;
  gS.column[j] = on;
  for (int32_t a = 0; a < gS.nAmpl; ++a) {
    gS.probe[a][j] = on && gS.probeEnabled[a][j];
    MaskProbe(a, j);
  }
  UpdatePositionFlag(j);
}

// Sets an amplifier's probes without changing its own flag. Whether the boxes can be used depends
// on that flag, not on the argument: switching all probes off leaves the boxes of an active
// amplifier usable. With a single amplifier they stay usable in any case.
void EnableAmplifier(int32_t a, bool on) {
  if (a < 0 || a >= gS.nAmpl)
    return;
  const bool e = gS.nAmpl > 1 ? gS.korv[a] : true;
  for (int32_t j = 0; j < gS.nPos; ++j) {
    gS.probeEnabled[a][j] = e;
    gS.probe[a][j] = on && gS.korv[a];
    MaskProbe(a, j);
    UpdatePositionFlag(j);
  }
}

void AmplifierFlagChanged(int32_t a, bool on) {
  if (a < 0 || a >= gS.nAmpl)
    return;
  // EnableAmplifier reads this flag, so it has to be stored first.
  gS.korv[a] = on;
  EnableAmplifier(a, on);
}

// Amplifiers that are switched off keep their flag and stay without active probes even when all
// are activated.
void SetAllProbes(bool on) {
  for (int32_t j = 0; j < gS.nPos; ++j)
    gS.column[j] = on;
  for (int32_t a = 0; a < gS.nAmpl; ++a)
    EnableAmplifier(a, on && gS.korv[a]);
}

// Returns true when the change is refused. Items below 162 only alter flags and stay usable during
// acquisition; the ones from there on, which include the switches that move the selector, are
// refused with an error message.
bool ItemGuard(int32_t item) {
  if (item < 162)
    return false;
  if (!Acquiring())
    return false;
  ServiceHooks::Get().writeError(" ## Cannot set Probe Selector while acquiring. ## ");
  return true;
}

// Switches amplifier a to position index j, but only if amplifier or selector position differs
// from the present one. The switches are then set from the selector position read back after the
// switch, not from the requested one.
void SelectProbe(int32_t a, int32_t j) {
  const int32_t p = ProbesSetup() >= 2 ? j + 1 : 0;
  if (a != CurrentAmpl() || p != CurrentSelector()) {
    if (gLinks.switchAmplifier)
      gLinks.switchAmplifier(a, p);
    else
      AmplChannels::SwitchAmplifier(a, p);
  }
  if (a >= 0 && a < kMaxAmplifiers)
    for (int32_t r = 1; r <= gS.nPos; ++r)
      gS.setProbe[a][r - 1] = ProbesSetup() == 1 || r == CurrentSelector();
  if (p == gS.current)
    return;
  // The common position follows only when the amplifiers agree: if one moves to 3 while another is
  // at 1, current stays as it was. An amplifier without a state record does not hold it back.
  for (int32_t b = 0; b < gS.nAmpl; ++b) {
    const AmplSettingsRec* s = StateOf(b);
    if (s && s->SelectorPosition != p)
      return;
  }
  gS.current = ProbesSetup() < 2 ? 1 : p;
}

// Moves all amplifiers to position index j. The index is not checked here; SetPositionAll does
// that. The amplifier in use is read first and switched last, so it is the selected one again at
// the end.
void SetPosition(int32_t j) {
  const int32_t c = CurrentAmpl();
  for (int32_t a = 0; a < gS.nAmpl; ++a)
    if (a != c)
      SelectProbe(a, j);
  SelectProbe(c, j);
  gS.current = j + 1;
  detail::RefreshDialog();
}

// Moves just the amplifier in use; the others keep their positions.
void SetPositionCurrent(int32_t j) {
  if (j >= 0 && j < gS.nPos)
    SelectProbe(CurrentAmpl(), j);
}

void SetPositionAll(int32_t j) {
  if (j >= 0 && j < gS.nPos)
    SetPosition(j);
}

void NextPosition() {
  if (ProbesSetup() <= 0 || !gS.setUp || gS.nPos <= 0)
    return;
  // current counts from 1, so its remainder is already the index of the next position: with four
  // positions, 2 gives index 2, the third, and 4 wraps to 0.
  const int32_t s = gS.current % gS.nPos;
  int32_t k = s;
  do {
    if (gS.column[k]) {
      SetPosition(k);
      return;
    }
    // The search ends after one full round, so nothing happens if no position is active.
    k = (k + 1) % gS.nPos;
  } while (k != s);
}

// Takes a position counted from 1 and moves to it or to the next active one after it. Unlike
// NextPosition it does not wrap: false means none was found and nothing was changed.
bool PositionEntered(int32_t entered) {
  const int32_t k = NextActivePosition(entered - 1);
  if (k < gS.nPos) {
    SetPosition(k);
    return true;
  }
  return false;
}

// Returns the position count if none is found, and LastActivePosition returns -1, so a loop from
// first to last then runs zero times.
int32_t NextActivePosition(int32_t from) {
  for (int32_t j = from < 0 ? 0 : from; j < gS.nPos; ++j)
    if (gS.column[j])
      return j;
  return gS.nPos;
}

int32_t FirstActivePosition() { return NextActivePosition(0); }

int32_t LastActivePosition() {
  for (int32_t j = gS.nPos - 1; j >= 0; --j)
    if (gS.column[j])
      return j;
  return -1;
}

uint8_t HtMode(TreeNode sequence) {
  if (!sequence)
    return 0;
  // The byte holds 0, 1 or 2; read it as a byte, not as a bool.
  const auto* seq = static_cast<const Stim::SequenceRec*>(sequence);
  uint8_t mode;
  std::memcpy(&mode, &seq->htTemplate, 1);
  return mode;
}

bool IsOff(TreeNode sequence) { return HtMode(sequence) == 0; }

// Answers true whenever the template does not apply: no probes, no sequence, mode 0 or no SetUp.
// Only otherwise does the flag decide, with a position below 1 taken as the first.
bool ProbeActive(TreeNode sequence, int32_t a, int32_t p) {
  if (ProbesSetup() <= 0 || !sequence || HtMode(sequence) == 0 || !gS.setUp)
    return true;
  return ProbeFlag(a, (p < 1 ? 1 : p) - 1);
}

void ForAllProbes(void (*action)()) {
  // The starting positions are noted before the first switch, because the visits below change
  // them.
  int32_t start[kMaxAmplifiers] = {};
  for (int32_t a = 0; a < gS.nAmpl; ++a) {
    const AmplSettingsRec* s = StateOf(a);
    start[a] = (s && ProbesSetup() > 1 && s->SelectorPosition > 0) ? s->SelectorPosition - 1 : 0;
  }
  const int32_t c = CurrentAmpl();
  auto visit = [action](int32_t a, int32_t j) {
    if (!ProbeFlag(a, j))
      return;
    SelectProbe(a, j);
    if (action)
      action();
  };
  for (int32_t a = 0; a < gS.nAmpl; ++a) {
    for (int32_t j = 0; j < gS.nPos; ++j)
      if (!(a == c && j == start[c]))
        visit(a, j);
    if (a != c)
      visit(a, start[a]);
  }
  // The amplifier in use gets its starting position last of all, so if that probe is active the
  // run ends where it began.
  if (c >= 0 && c < gS.nAmpl)
    visit(c, start[c]);
}

// With two amplifiers, the second one at position 3 gives 6 when the template is on and 2 when it
// is off.
uint8_t TraceAmplifierNumber(bool htOn, int32_t a) {
  const AmplSettingsRec* s = StateOf(a);
  if (htOn && s)
    return uint8_t(ProbeNumber(a, s->SelectorPosition));
  return uint8_t(a + 1);
}

// The reverse of ProbeNumber when the mode is on: with two amplifiers, n = 6 gives a = 1 and p =
// 3. When it is off, n is just the amplifier counted from 1. n must be at least 1.
void SplitProbeNumber(TreeNode sequence, int32_t n, int32_t& a, int32_t& p) {
  if (HtMode(sequence) != 0 && gS.nAmpl > 0) {
    a = (n - 1) % gS.nAmpl;
    p = ProbesSetup() >= 2 ? (n - 1) / gS.nAmpl + 1 : 0;
  } else {
    a = n - 1;
    p = 0;
  }
}

int32_t StateCount(TreeNode sequence, int32_t count) {
  return HtMode(sequence) != 0 ? gS.nPos * gS.nAmpl : count;
}

// Finds the probe through the output channel: the first amplifier whose stimulus DA is the
// channel's DA wins, at its present position. A position of 0 counts as 1, and def is returned
// when no amplifier matches.
int32_t ChannelProbeNumber(TreeNode sequence, TreeNode channel, int32_t def) {
  if (HtMode(sequence) == 0 || !channel)
    return def;
  const auto* ch = static_cast<const Stim::ChannelRec*>(channel);
  for (int32_t a = 0; a < gS.nAmpl; ++a) {
    const AmplSettingsRec* s = StateOf(a);
    if (s && s->StimDa == ch->daChannel)
      return ProbeNumber(a, s->SelectorPosition == 0 ? 1 : s->SelectorPosition);
  }
  return def;
}

// Leak traces are numbered after the probes, so the two ranges do not meet: with four positions
// and two amplifiers, probe 3 has leak trace 11.
int32_t LeakTraceId(TreeNode sequence, TreeNode channel, int32_t def) {
  if (HtMode(sequence) == 0)
    return def;
  return gS.nPos * gS.nAmpl + ChannelProbeNumber(sequence, channel, def);
}

AmplSettingsRec* AmplifierState(int32_t a) { return StateOf(a); }

double AmplifierHolding(const AmplSettingsRec& s) {
  if (s.Mode == 2)
    return s.CcHold;
  return s.VHoldInverted ? -s.VHold : s.VHold;
}

// channelIndex counts from 1 and stands for the amplifier. The channel's own holding is kept when
// the mode is off or the amplifier has no state.
double ChannelHolding(TreeNode sequence, TreeNode channel, int32_t channelIndex) {
  const auto* ch = static_cast<const Stim::ChannelRec*>(channel);
  double h = ch ? ch->holding : 0.0;
  if (HtMode(sequence) != 0) {
    const AmplSettingsRec* s = StateOf(channelIndex - 1);
    if (s)
      h = AmplifierHolding(*s);
  }
  return h;
}

bool SetChannelHolding(TreeNode sequence, TreeNode channel, int32_t channelIndex) {
  if (HtMode(sequence) == 0 || !channel)
    return false;
  static_cast<Stim::ChannelRec*>(channel)->holding = ChannelHolding(sequence, channel, channelIndex);
  return true;
}

// 0 means that no parameter is replaced; 1 to 10 name a pool parameter.
void SetTargetParam(int32_t n) { gS.target = Clamp(n, 0, 10); }
int32_t TargetParam() { return gS.target; }

void SetParamValue(int32_t probe, double value) {
  if (probe >= 1 && probe <= kProbes)
    gS.param[probe - 1] = value;
}

double ParamValue(int32_t probe) { return (probe >= 1 && probe <= kProbes) ? gS.param[probe - 1] : kNaN; }

// Runs compute while the pool parameter temporarily holds this probe's own value, then puts the
// old value back, so other probes and later readers see the pool unchanged. Source 4 means
// parameter 3 and has this effect only if the target is 3 as well.
double SegmentValue(TreeNode sequence, TreeNode channel, int32_t voltSource, double (*compute)(void*),
                    void* context) {
  bool restore = false;
  double saved = 0.0;
  const int32_t n = voltSource - 1;
  if (ProbesSetup() > 0 && HtMode(sequence) != 0 && n >= 1 && n <= 10 && n == gS.target) {
    const int32_t k = ChannelProbeNumber(sequence, channel, 0);
    // Probe 0 means that no amplifier drives the channel, and a NaN that no value was entered; in
    // both cases the pool's value is used.
    if (k > 0 && std::isfinite(ParamValue(k))) {
      saved = PoolParam(n);
      SetPoolParam(n, ParamValue(k));
      restore = true;
    }
  }
  const double v = compute ? compute(context) : 0.0;
  if (restore)
    SetPoolParam(n, saved);
  return v;
}

namespace {
// Target 0 stands for each position in use, up to kTargets; any other number is a single target
// counted from 1. The caller must have checked the range. The result is true so that the setters
// can return it directly.
template <typename F>
bool ForTargets(int32_t t, F f) {
  if (t == 0) {
    for (int32_t k = 1; k <= gS.nPos && k <= kTargets; ++k)
      f(k - 1);
  } else {
    f(t - 1);
  }
  return true;
}

void Message(char* message, int32_t bound, const char* text) {
  if (message && bound > 0)
    std::snprintf(message, size_t(bound), "%s", text);
}
}  // namespace

bool SetSolutionIndex(int32_t t, int32_t index, bool internal, char* message, int32_t bound) {
  if (t < 0 || t > kTargets) {
    Message(message, bound, "Target-Trace of Solution-Index out-of-bounds");
    return false;
  }
  // Row 0 holds the internal solutions and row 1 the external ones, here and in the value and name
  // arrays.
  return ForTargets(t, [&](int32_t i) { gS.solIndex[internal ? 0 : 1][i] = index; });
}

bool SetSolutionValue(int32_t t, double value, bool internal, const char* name, char* message, int32_t bound) {
  if (gLinks.solutionPoolOpen && gLinks.solutionPoolOpen()) {
    Message(message, bound, "Solution-Value not allowed when Solution-Base is open");
    return false;
  }
  if (t < 0 || t > kTargets) {
    Message(message, bound, "Target-Trace of Solution-Value out-of-bounds");
    return false;
  }
  const int side = internal ? 0 : 1;
  return ForTargets(t, [&](int32_t i) {
    gS.solValue[side][i] = value;
    // A null name is stored as empty, which ApplySolutions treats as not set; longer names are cut
    // to 31 characters.
    std::snprintf(gS.solName[side][i], 32, "%s", name ? name : "");
  });
}

// A target out of range reads like an entry that was never set: index 0, a NaN value or an empty
// name.
int32_t SolutionIndex(int32_t t, bool internal) {
  return (t >= 1 && t <= kTargets) ? gS.solIndex[internal ? 0 : 1][t - 1] : 0;
}
double SolutionValue(int32_t t, bool internal) {
  return (t >= 1 && t <= kTargets) ? gS.solValue[internal ? 0 : 1][t - 1] : kNaN;
}
const char* SolutionName(int32_t t, bool internal) {
  return (t >= 1 && t <= kTargets) ? gS.solName[internal ? 0 : 1][t - 1] : "";
}

// Copies only what was set for target t, so the other solution fields of the trace keep their
// content. Values and names are written after the useSolution calls, so an explicitly set one is
// what remains in the record.
void ApplySolutions(TreeNode trace, int32_t t) {
  if (ProbesSetup() < 1 || t < 1 || t > kTargets || !trace)
    return;
  auto* r = static_cast<Puls::TraceRec*>(trace);
  const int32_t i = t - 1;
  auto use = [](int32_t index) { return gLinks.useSolution ? gLinks.useSolution(index) : true; };
  if (gS.solIndex[0][i] != 0) {
    r->InternalSolution = gS.solIndex[0][i];
    use(r->InternalSolution);
  }
  if (gS.solIndex[1][i] != 0) {
    r->ExternalSolution = gS.solIndex[1][i];
    use(r->ExternalSolution);
  }
  if (std::isfinite(gS.solValue[0][i]))
    r->InternalSolutionValue = gS.solValue[0][i];
  if (std::isfinite(gS.solValue[1][i]))
    r->ExternalSolutionValue = gS.solValue[1][i];
  if (gS.solName[0][i][0])
    std::snprintf(r->InternalSolutionName, 32, "%s", gS.solName[0][i]);
  if (gS.solName[1][i][0])
    std::snprintf(r->ExternalSolutionName, 32, "%s", gS.solName[1][i]);
}

}  // namespace ProbeTemplate
