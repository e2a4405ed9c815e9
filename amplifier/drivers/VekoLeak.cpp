/*
 * Turns the recorded response to a sweep's leak pulses into the samples of the leak DA, and keeps
 * sequence, switches and AD list in step with it. CheckSeries prepares the leak channel; before
 * each phase SeriesPrepare either redirects the I-mon trace to the multiplexer or puts the
 * multiplexer back and fills the DA buffer; SeriesChannel undoes the redirection, and
 * SeriesFinished frees the channel. The trace scaling methods account for the probe and
 * multiplexer gains in what was stored. SavedMux and SavedTestStim in the panel state link the
 * steps, so the first leak pulse must precede the main sweep and switching on must precede
 * switching off.
 */
#include "amplifier/drivers/VekoLeak.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acquisition/Boards.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimSweep.h"
#include "amplifier/control/Amplifier.h"
#include "amplifier/control/AmplWindow.h"
#include "amplifier/drivers/VekoControl.h"
#include "amplifier/drivers/VekoPanel.h"
#include "amplifier/drivers/VekoPanelItems.h"
#include "amplifier/drivers/VekoScale.h"
#include "base/Runtime.h"
#include "base/ServiceHooks.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

namespace VekoPanel {
namespace {

void ErrorLine(const char* text) { ServiceHooks::Get().writeError(text); }

// Children are numbered from 1. The result is null when there is no such child, so loops over the
// channels test it.
Stim::ChannelRec* Channel(TreeNode seq, int32_t i) {
  return static_cast<Stim::ChannelRec*>(Tree::childNode(seq, i));
}

// The first channel of kind 1 (a stimulus DA channel) on that DA.
int32_t FindStimChannel(TreeNode seq, int32_t da) {
  for (int32_t i = 1; i <= Tree::childCount(seq); ++i)
    if (const Stim::ChannelRec* c = Channel(seq, i);
        c && c->daMode == Stim::AnalogOutput && c->daChannel == da)
      return i;
  // Zero can mean "none" because child numbers start at 1.
  return 0;
}

int16_t Saturated(double x) {
  // Only a NaN differs from itself. It would pass through the clamp unchanged and has no defined
  // integer value.
  if (!(x == x)) return 0;
  // Limiting before rounding keeps the value within what an integer can hold: 40000 becomes 32767
  // instead of wrapping to a negative code.
  const int32_t r = RoundReal(std::clamp(x, -32768.0, 32767.0));
  return int16_t(std::clamp(r, -32768, 32767));
}

// The DA samples and the stored trace factor both use this product, so they rest on the same
// calibration.
double ProbeGain() { return VekoScale::Consts().SenseResistance * VekoScale::Scale().IcelProbeGain; }

// The DA list position of a DA channel in the running phase, or -1.
int32_t FindChannelIndex(int32_t da) {
  // List positions count from 0, unlike the tree's children, so -1 is the mark for a missing
  // channel here.
  const int16_t* list = SeriesSetup::DaList();
  for (int32_t i = 0; i < SeriesSetup::DaCount(); ++i)
    if (list[i] == da) return i;
  return -1;
}

void RefreshTestStim() {
  ModDialog::DialogRecType& d = AmplWindow::Dialog();
  if (d.IsOpen) ModDialog::RefreshItem(d, kItemTestStim);
}

}  // namespace

// Switching on also takes the controllers out of their test modes and IC616 to mode 0. Switching
// off brings back only the leak input and the test stimulus; the other switches keep the settings
// made here.
void SetLeakSwitches(bool on) {
  VekoStateRec& s = VekoControl::State();
  if (s.TuneMode) return;
  PanelState& p = State();
  if (on) {
    if (!s.LeakInput) VekoControl::SetLeakInput(true);
    if (s.IC56Bit1) VekoControl::SetIC56Bit1Switch(false);
    // The test modes of the controllers become their plain modes.
    if (s.ClampCtrlMode == 2 || s.ClampCtrlMode == 3) VekoControl::SetClampCtrlMode(s.ClampCtrlMode - 2);
    // The controllers number their test modes differently: clamp modes 2 and 3 become 0 and 1,
    // while comp modes 3 and 4 become 1 and 2.
    if (s.CompCtrlMode == 3 || s.CompCtrlMode == 4) VekoControl::SetCompCtrlMode(s.CompCtrlMode - 2);
    if (s.IC616Mode != 0) VekoControl::SetIC616Mode(0);
    // Taken before the change below. On and off calls must alternate, since a second "on" would
    // store the 2 set here as the setting to return to.
    p.SavedTestStim = s.TestStim;
    if (s.TestStim != 2) {
      VekoControl::SetTestStim(2);
      RefreshTestStim();
    }
  } else {
    if (s.LeakInput) VekoControl::SetLeakInput(false);
    if (s.TestStim != p.SavedTestStim) {
      VekoControl::SetTestStim(p.SavedTestStim);
      RefreshTestStim();
    }
  }
}

// The stimulus and leak settings are checked before the sequence is touched, so a refusal there
// leaves it unchanged. The leak channel is then chosen, given the leak DA and set to a constant
// zero level; its real samples come later from WriteLeakStimulus.
bool PrepareLeakComp(Tree& tree, TreeNode seq, bool hardwareLeak) {
  if (!hardwareLeak) return true;
  const VekoStateRec& s = VekoControl::State();
  const Stim::SequenceRec* sequence = static_cast<const Stim::SequenceRec*>(seq);
  // A null sequence ends as stim 0 and takes the same error path, before the sequence pointer is
  // used.
  const int32_t stim = seq ? FindStimChannel(seq, s.StimDac) : 0;
  if (stim == 0) {
    ErrorLine(" ## Hardware leak compensation: no stimulation on stimulus DAC. ## ");
    return false;
  }
  // The DA samples are divided by leak size times leak count, so neither may be zero.
  if (Channel(seq, stim)->leakSize == 0) {
    ErrorLine(" ## Hardware leak compensation: leak size cannot be zero. ## ");
    return false;
  }
  // The scale of the leak DA divides by the number of leak pulses as well.
  if (sequence->leaks <= 0) {
    ErrorLine(" ## Hardware leak compensation: leak count cannot be zero. ## ");
    return false;
  }
  bool found = false;
  int32_t leak = 0;
  // The walk stops at the first channel that is already on the leak DA or is free; found tells the
  // two apart for the flag below.
  for (int32_t i = 1; i <= Tree::childCount(seq) && leak == 0; ++i) {
    const Stim::ChannelRec* c = Channel(seq, i);
    if (!c) continue;
    if (c->daMode == Stim::AnalogOutput && c->daChannel == s.LeakDac) leak = i, found = true;
    else if (c->daMode == Stim::NoStimulus) leak = i;
  }
  bool created = false;
  if (leak == 0) {
    // Children count from 1, so the copy goes behind the last one: with two channels it becomes
    // child 3.
    const int32_t end = Tree::childCount(seq) + 1;
    if (!tree.insertCopy(Tree::childNode(seq, 1), seq, end)) {
      ErrorLine(" ## Hardware leak compensation: Copying channel failed. ## ");
      return false;
    }
    if (!Tree::childNode(seq, end)) {
      ErrorLine(" ## Hardware leak compensation: New channel is NIL. ## ");
      return false;
    }
    leak = end;
    created = true;
  }
  // Done after the last possible refusal, so a series that does not start leaves the switches
  // alone. EndLeakComp tests the same DA number before it releases them.
  if (s.LeakDac == 10) SetLeakSwitches(true);
  Stim::ChannelRec* c = Channel(seq, leak);
  c->daMode = Stim::AnalogOutput;
  c->daChannel = s.LeakDac;
  c->digOutBit = 0;
  c->daTimeOffset = 0;
  // Clearing the field first leaves a one-letter unit with nothing of the old unit behind it.
  std::memset(c->daUnit, 0, sizeof c->daUnit);
  std::memcpy(c->daUnit, "V", 1);
  c->holding = c->leakHolding = 0;
  // The flag decides what happens at series end. A channel that was on the leak DA beforehand
  // loses it and stays as it is; a free or copied one gets it and is set back to NoStimulus by
  // EndLeakComp. The next series then finds that channel free and need not copy channel 1 again.
  if (found) c->flags = uint16_t(c->flags & ~kLeakChannelFlag);
  else c->flags = uint16_t(c->flags | kLeakChannelFlag);
  if (created) {
    c->leakPulsesOn = false;
    // The copy only drives the leak DA: recording channel 1's input a second time would store
    // its trace twice and add its leak pulses twice to the response.
    c->adMode = Stim::AdOff;
    c->write = false;
    c->leakStore = 0;
  }
  // The level that cancels the test DA's own offset: with a TestDacOffset of 0.002 V the segments
  // are set to -0.002 V. WriteLeakSamples uses the same level, in DA codes, as its zero.
  const double zero = -VekoScale::Scale().TestDacOffset;
  for (int32_t g = 1; g <= Tree::childCount(c); ++g) {
    auto* seg = static_cast<Stim::SegmentRec*>(Tree::childNode(c, g));
    if (!seg) continue;
    seg->voltSource = 0;
    seg->voltage = zero;
    // A factor of 1 and an increment of 0 keep the level the same from sweep to sweep.
    seg->voltIncFactor = 1;
    seg->voltInc = 0;
  }
  return true;
}

void EndLeakComp(TreeNode seq, bool hardwareLeak) {
  if (!hardwareLeak || !seq || VekoControl::State().LeakDac != 10) return;
  const int32_t leak = FindStimChannel(seq, VekoControl::State().LeakDac);
  if (leak > 0) {
    Stim::ChannelRec* c = Channel(seq, leak);
    // Without the flag the channel was part of the sequence before the compensation came, so its
    // mode is kept.
    if (c->flags & kLeakChannelFlag) c->daMode = Stim::NoStimulus;
  }
  // The switches are released even when no leak channel is found.
  SetLeakSwitches(false);
}

int32_t LeakSweep(LeakSweepContext& c, bool hardwareLeak) {
  if (!hardwareLeak) return -1;
  VekoStateRec& s = VekoControl::State();
  PanelState& p = State();
  if (c.phase == 1) {
    if (c.firstPulse) p.SavedMux = s.Mux;
    for (size_t i = 0; i < c.adChannels.size(); ++i) {
      // Only the first trace on I-mon is redirected, and its index goes back to the caller for the
      // later restore. Without such a trace the multiplexer is not touched.
      if (c.adChannels[i] != s.ImonAdc) continue;
      c.adChannels[i] = s.MuxAdc;
      if (s.Mux != 2) {
        VekoControl::SetMuxChannel(2);
        ModDialog::DialogRecType& d = AmplWindow::Dialog();
        if (d.IsOpen) ModDialog::RefreshItem(d, kItemMuxList);
      }
      return int32_t(i);
    }
  } else if (c.phase == 2 && s.Mux != p.SavedMux) {
    VekoControl::SetMuxChannel(p.SavedMux);
    ModDialog::DialogRecType& d = AmplWindow::Dialog();
    if (d.IsOpen) ModDialog::RefreshItem(d, kItemMuxList);
  }
  return -1;
}

// The -1 that LeakSweep gives for "nothing redirected" is ignored, as is an index past the list.
void SetLeakTraceChannel(LeakSweepContext& c, int32_t trace) {
  if (trace >= 0 && size_t(trace) < c.adChannels.size())
    c.adChannels[size_t(trace)] = VekoControl::State().ImonAdc;
}

bool ImonTraceScales(bool leakTrace, int32_t adChannel, double adScale, double& factor,
                     double& offset) {
  const VekoStateRec& s = VekoControl::State();
  // factor and offset are written only on the way to true; after false they still hold the
  // caller's values.
  if (!leakTrace || adChannel != s.ImonAdc) return false;
  const VekoScaleRec& r = VekoScale::Scale();
  const double probe = VekoScale::Consts().SenseResistance * r.IcelProbeGain;
  const double divisor = probe * r.MuxGain * adScale;
  // An uncalibrated probe or multiplexer gain gives no scale rather than an infinite one.
  if (!(divisor != 0 && std::isfinite(divisor))) return false;
  // k converts multiplexer volts into the trace's unit. With probe 2, MuxGain 5 and adScale 3200,
  // k is 0.1 and the factor 0.1 / 3200 = 3.125e-5; a MuxOffset of 0.01 V gives an offset of 0.001.
  const double k = 1.0 / probe / r.MuxGain;
  factor = k / adScale;
  offset = k * r.MuxOffset;
  return true;
}

// A positive shift makes the leak DA later, a negative one earlier. With tcShift 0, a stimulus
// offset of 50 µs, a leak offset of 20 µs and a 10 µs interval the result is 3 samples.
int32_t LeakShift(const LeakScaling& s) {
  // Written as a negated comparison so that a NaN interval is caught along with zero and negative
  // ones.
  if (!(s.sampleInterval > 0)) return 0;
  return RoundReal((s.tcShift + s.stimTimeOffset - s.leakTimeOffset) / s.sampleInterval);
}

// Walks the stimulus segments and lays the response along them. The response holds samples for
// stored segments only, so time in other segments is bridged. With no shift, seven points and
// segments of 2 unstored, 3 stored and 2 unstored samples, the output is r0 r0 r0 r1 r2 zero zero,
// each r converted to DA codes.
void WriteLeakSamples(const LeakScaling& s, const std::vector<LeakSegment>& segments,
                      const float* response, int32_t responseLength, int16_t* dest,
                      int32_t points) {
  if (!dest || points <= 0) return;
  const double product = double(s.leakCount) * s.leakSize;
  // A zero or non-finite product gives k = 0, which removes the response from the output and
  // leaves the leak DA's zero level.
  const double k = product != 0 && std::isfinite(product) ? 1.0 / product : 0.0;
  const double b = k * s.probeGain;
  const double d = s.dacPerVolt;
  // With 4 pulses of size -0.25 the product is -1, and so is k. At probe gain, test DA gain and
  // tcScale of 1 and 3200 codes per volt the gain becomes +3200, so a response of 0.5 adds 1600
  // codes.
  const double gain =
      s.testDacGain != 0 && std::isfinite(s.testDacGain) ? -b / s.testDacGain * s.tcScale * d : 0;
  const double offset = (s.referenceValue * b - s.testDacOffset) * d;
  const int16_t zero = Saturated(-s.testDacOffset * d);
  // A sample beyond the recorded response is the leak DA's zero.
  auto convert = [&](int32_t at) {
    return response && at >= 0 && at < responseLength ? Saturated(response[at] * gain + offset)
                                                       : zero;
  };
  int32_t m = LeakShift(s);
  // pending counts output samples whose value is not known yet, written counts the samples put
  // out, and source is the next position in the response.
  int32_t pending = 0, written = 0, source = 0;
  auto put = [&](int16_t v) {
    // Samples past the end are counted but not stored, which keeps the buffer in bounds and the
    // fill at the end correct.
    if (written < points) dest[written] = v;
    ++written;
  };
  for (const LeakSegment& seg : segments) {
    int32_t n = seg.samples;
    if (m != 0 && n > 0) {
      // A negative shift longer than the segment uses it up and carries the rest on: shift -5
      // against 3 samples leaves -2 for the next segment.
      if (m < 0 && -m > n) {
        m += n;
        n = 0;
      } else if (m < 0) {
        // The samples cut from the front of a stored segment exist in the response and have to be
        // skipped there too; m is negative, so subtracting it moves source forward.
        if (seg.stored) source -= m;
        n += m;
        m = 0;
      } else {
        // A delay is inserted once, ahead of the first segment that has samples.
        pending += m;
        m = 0;
      }
    }
    if (n <= 0) continue;
    if (!seg.stored) {
      pending += n;
      continue;
    }
    if (pending > 0) {
      // The gap takes the value of the first response sample after it, so the output does not jump
      // when the stored part begins.
      const int16_t first = convert(source);
      for (int32_t i = 0; i < pending; ++i) put(first);
      pending = 0;
    }
    for (int32_t i = 0; i < n; ++i) put(convert(source + i));
    source += n;
  }
  // Covers points beyond the segments as well as unstored time at the end, which has no later
  // sample to take its value from.
  for (int32_t i = written; i < points; ++i) dest[i] = zero;
}

bool ScaleImonTrace(TreeNode trace, bool leakTrace) {
  const VekoStateRec& s = VekoControl::State();
  Puls::TraceRec* r = trace ? Puls::trace(trace) : nullptr;
  if (!r || !leakTrace || r->AdcChannel != s.ImonAdc) return false;
  // The record names I-mon, but its samples were converted on the multiplexer's input, so that
  // input's scale applies.
  const double divisor = ProbeGain() * VekoScale::Scale().MuxGain * Boards::AdcScale(s.MuxAdc);
  if (!(divisor != 0 && std::isfinite(divisor))) return false;
  // A float trace stores the physical values themselves, under a factor of 1.
  if (r->DataFormat < 2) r->DataFactor = 1.0 / divisor;
  r->YRange = legacy::Amplifier::AdRange(s.ImonAdc);
  return true;
}

bool CheckSeries(TreeNode sequence) {
  if (!SeqCheck::UsesHardwareLeak(sequence)) return true;
  Tree* pool = StimPool::current.data();
  if (!pool) {
    // The leak channel can only be made in the stimulus pool's tree.
    ErrorLine(" ## Hardware leak compensation: Copying channel failed. ## ");
    return false;
  }
  return PrepareLeakComp(*pool, sequence, true);
}

void SeriesPrepare(int32_t& position) {
  // Set before the early return, so that SeriesChannel has nothing to undo when no trace was
  // redirected.
  position = -1;
  if (!SeqCheck::UsesHardwareLeak(SeriesSetup::PoolSequence())) return;
  LeakSweepContext c;
  c.phase = uint8_t(SeriesSetup::Phase());
  // Leak index 0 and 1 both count as the first pulse, the one at which the multiplexer setting is
  // remembered.
  c.firstPulse = SeriesSetup::LeakIndex() <= 1;
  const int16_t* list = SeriesSetup::AdList();
  // LeakSweep works on a copy of the running list; only the entry it redirected is written back.
  c.adChannels.assign(list, list + SeriesSetup::AdCount());
  position = LeakSweep(c, true);
  if (position >= 0) SeriesSetup::SetAdListEntry(position, c.adChannels[size_t(position)]);
  // The leak pulses of this sweep have been recorded by the main phase, so their response can be
  // turned into DA samples now.
  if (c.phase == 2) WriteLeakStimulus();
}

void SeriesChannel(int32_t position) {
  if (position >= 0) SeriesSetup::SetAdListEntry(position, VekoControl::State().ImonAdc);
}

void TraceScaling(TreeNode sequence, TreeNode trace, bool leakTrace) {
  if (SeqCheck::UsesHardwareLeak(sequence)) ScaleImonTrace(trace, leakTrace);
}

void TraceScalingFactors(TreeNode sequence, TreeNode trace, int32_t ad, double& factor,
                         double& offset) {
  if (!SeqCheck::UsesHardwareLeak(sequence) || !trace) return;
  const bool leak = (Puls::trace(trace)->DataKind & Puls::KindLeak) != 0;
  // The samples came from the multiplexer's input, read with that input's scale.
  double f = factor, o = offset;
  if (ImonTraceScales(leak, ad, Boards::AdcScale(VekoControl::State().MuxAdc), f, o)) {
    factor = f;
    offset = o;
  }
}

void SeriesFinished(TreeNode sequence) {
  EndLeakComp(sequence, SeqCheck::UsesHardwareLeak(sequence));
}

// Gathers calibration, time shifts and the sweep's segments for WriteLeakSamples. On an early
// return the DA buffer keeps its contents.
void WriteLeakStimulus() {
  const VekoStateRec& s = VekoControl::State();
  // A bundle's sequence takes precedence over the pool's when there is one.
  TreeNode seq = SeriesSetup::BundleSequence() ? SeriesSetup::BundleSequence()
                                               : SeriesSetup::PoolSequence();
  if (!seq) return;
  const int32_t stimAt = FindChannelIndex(s.StimDac), leakAt = FindChannelIndex(s.LeakDac);
  const int32_t stim = FindStimChannel(seq, s.StimDac), leak = FindStimChannel(seq, s.LeakDac);
  // Two lookups with different "missing" marks: list positions are negative, tree children are
  // zero.
  if (stimAt < 0 || leakAt < 0 || stim == 0 || leak == 0) return;
  int16_t* dest = SeriesSetup::DaBuffers()[leakAt];
  int32_t responseLength = 0;
  double reference = 0;
  const float* response = SeriesSetup::LeakResponse(responseLength, reference);
  if (!dest || !response) return;
  const Stim::SequenceRec* q = Stim::seqRec(seq);
  TreeNode stimChannel = Tree::childNode(seq, stim);
  const Stim::ChannelRec* sc = Channel(seq, stim);
  const VekoScaleRec& r = VekoScale::Scale();
  LeakScaling scaling;
  scaling.leakCount = q->leaks;
  scaling.leakSize = sc->leakSize;
  scaling.probeGain = ProbeGain();
  scaling.testDacGain = r.TestDacGain;
  scaling.testDacOffset = r.TestDacOffset;
  scaling.tcScale = Leak().TCScale;
  scaling.tcShift = Leak().TCShift;
  scaling.stimTimeOffset = sc->daTimeOffset;
  scaling.leakTimeOffset = Channel(seq, leak)->daTimeOffset;
  scaling.sampleInterval = q->sampleInterval;
  scaling.referenceValue = reference;
  // The range test protects the index into daScale. A channel outside it gets scale 0, which makes
  // every code 0.
  scaling.dacPerVolt = s.LeakDac >= 0 && s.LeakDac < Boards::kDaChannels
                           ? Boards::Params().daScale[s.LeakDac]
                           : 0;
  std::vector<LeakSegment> segments;
  const int32_t sweep = SeriesSetup::SweepNumber();
  for (int32_t g = 1; g <= Tree::childCount(stimChannel); ++g) {
    TreeNode seg = Tree::childNode(stimChannel, g);
    // Segments that this sweep does not play take no time in the output and must not shift the
    // later ones.
    if (!StimSweep::SegmentInSweep(sweep, seq, seg)) continue;
    const double duration = StimSweep::SegmentDuration(sweep, seq, stimChannel, seg);
    // Each segment is rounded to whole samples by itself: 10 ms at a 10 µs interval gives 1000.
    const int32_t n = q->sampleInterval > 0 ? RoundReal(duration / q->sampleInterval) : 0;
    segments.push_back({n, StimSweep::IsStoredSegment(seg)});
  }
  WriteLeakSamples(scaling, segments, response, responseLength, dest, SeriesSetup::PhasePoints());
}

}  // namespace VekoPanel
