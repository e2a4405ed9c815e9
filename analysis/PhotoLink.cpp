/*
 * Queues values that another program delivers in consecutive blocks and has the copyValues link
 * move them into the traces of their series. ImagingSetSeriesROI appends at the back of one fixed
 * buffer and raises the received count; the copy calls Consume, which takes from the front and
 * raises the processed count. Blocks that come during an acquisition stay queued until one of the
 * ImagingProcess calls fetches them, others are copied at once. The same counters answer whether a
 * sweep or series is complete. The start, termination and version routines decide whether the link
 * stays on, and much of the module does nothing while Active() is false.
 */
#include "analysis/PhotoLink.h"

#include "analysis/PhotoImaging.h"
#include "analysis/PhotoTransfer.h"
#include "base/LinkRegister.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace PhotoLink {
namespace {

// Entries start null, so code here tests an entry before calling it and otherwise takes a neutral
// answer.
Links gLinks;

// One transfer at a time: group, series, roiCount and offline identify it, and its later blocks
// must match them. started and path belong to the program instead and outlive Reset.
struct State {
    float values[kBufferValues] = {};
    // Values waiting at the front of the buffer, 0..kMaxPending; entries from this index on are
    // stale.
    int32_t pending = 0;
    int32_t processed = 0;
    // Values taken in since the transfer began, consumed ones included. It is also the offset the
    // next block must carry.
    int32_t received = 0;
    int32_t group = 0;
    int32_t series = 0;
    int32_t roiCount = 0;
    bool offline = false;
    bool started = false;
    std::string path;
    // The sweep whose wait for its values ran out, told once.
    int32_t waitOverSweep = 0;
    // Kept with the sweep number because sweep 1 of the next series has the same number but
    // another start time.
    double waitOverStart = 0;
};
State gState;

bool Acquiring() { return gLinks.acquiring && gLinks.acquiring(); }

void Error(const std::string& text)
{
    if (gLinks.writeError)
        gLinks.writeError(text.c_str());
}

// Without a choice link the default stands as the answer, so each caller's default must be an
// outcome that is acceptable with nobody asked.
int Ask(const std::string& text, const char* b1, const char* b2, const char* b3, int def)
{
    return gLinks.choice ? gLinks.choice(text.c_str(), b1, b2, b3, def) : def;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

} // namespace

Links& links() { return gLinks; }
QG_LINK_TABLE("PhotoLink", &links(), acquiring, stopped, now, currentSweep, findSeries, storeSeriesParams, copyValues,
              startProgram, send, programFolder, programName, readNameSwitch, choice, writeError, ok, writeLine,
              teardown, noLightSource);

void Reset()
{
    const bool started = gState.started;
    const std::string path = gState.path;
    gState = State();
    // A module reset keeps the program that runs; only its teardown forgets it.
    gState.started = started;
    gState.path = path;
}

// Asks for the kind on each call, so a change made through setImagingKind counts from the next
// call on.
bool Active()
{
    const PhotoImaging::Links& l = PhotoImaging::links();
    return l.imagingKind && l.imagingKind() > 0;
}

bool ResolveProgram(const std::string& name, const std::string& folder, std::string& path, std::string& reason)
{
    // The colon rules out drive prefixes. Two dots are refused anywhere, so "a..b" fails as well
    // as "../a".
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos ||
        name.find("..") != std::string::npos) {
        reason = "not a plain file name";
        return false;
    }
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and be refused
    // as control characters.
    for (unsigned char c : name)
        if (c < 0x20) {
            reason = "not a plain file name";
            return false;
        }
    // path is written on success only; a refusal leaves the caller's value alone.
    path = folder.empty() ? name : folder + "/" + name;
    return true;
}

// False comes from a failed buffer allocation or from "Quit". With ask false there is no "Quit",
// so only the allocation can give false; a program that fails to start then still returns true.
bool StartImaging(bool ask)
{
    if (!Active())
        return true;
    // Reserved before the program is launched, so a failed allocation leaves no started program
    // behind.
    if (!PhotoImaging::EnsureScratchBuffer(PhotoImaging::kStartScratchPoints)) {
        if (gLinks.ok)
            gLinks.ok("Cannot start Imaging: buffer allocation failed");
        return false;
    }
    std::string name;
    if (!gLinks.readNameSwitch || !gLinks.readNameSwitch(name))
        name = "Imaging";
    if (name.size() > 255)
        name.resize(255);
    // A switch that cannot be read gives "Imaging", but one that reads as empty starts nothing and
    // leaves the link active.
    if (name.empty())
        return true;
    std::string path, reason;
    bool ok = ResolveProgram(name, gLinks.programFolder ? gLinks.programFolder() : std::string(), path, reason);
    if (!ok) {
        Error("Imaging: \"" + name + "\" " + reason + "; the program is looked up in the program's own folder");
        // The refused name still has to appear in the failure text below.
        path = name;
    }
    std::string argument = gLinks.programName ? gLinks.programName() : std::string();
    if (argument.size() > 39)
        argument.resize(39);
    if (ok) {
        if (gLinks.writeLine)
            gLinks.writeLine(("Imaging: starting \"" + path + "\"").c_str());
        // An unset startProgram counts as a failed start and leads to the question below.
        ok = gLinks.startProgram && gLinks.startProgram(path, argument);
    }
    if (ok) {
        gState.started = true;
        gState.path = path;
        return true;
    }
    std::string text = "Application \"" + path + "\" failed to start.";
    if (ask)
        text += "\r\n\r\nDo you want to stop imaging extension or quit?";
    // Stop Imaging is the default: a box closed otherwise must not leave a link without its program.
    const int answer = Ask(text, ask ? "Quit" : "", "", "Stop Imaging", 3);
    if (ask && answer == 1)
        return false;
    if (answer == 3)
        StopImaging();
    return true;
}

void StopImaging()
{
    if (!Active())
        return;
    if (gLinks.noLightSource)
        gLinks.noLightSource();
    if (PhotoImaging::links().setImagingKind)
        PhotoImaging::links().setImagingKind(0);
}

void ImagingTerminated()
{
    if (!Active())
        return;
    // Cleared before the question; a successful restart sets it again in StartImaging.
    gState.started = false;
    const int answer = Ask("Imaging program terminated. Do you want:", "Quit", "Stop Imaging", "Restart Imaging", 2);
    if (answer == 3) {
        if (!StartImaging(false)) {
            // Reached only when the scratch buffer could not be had. A program that fails to
            // launch has already been dealt with by the question inside StartImaging.
            const int again = Ask("Imaging failed to restart. Do you want:", "Quit", "Stop Imaging", "", 2);
            if (again != 1)
                StopImaging();
        }
    } else if (answer != 1) {
        StopImaging();
    }
    gState.pending = 0;
}

bool Started() { return gState.started; }
const std::string& ProgramPath() { return gState.path; }

void RequiredVersion(int& major, int& minor)
{
    major = kRequiredMajor;
    minor = kRequiredMinor;
}

void CheckVersion(int32_t major, int32_t minor)
{
    // The major number decides first: with 1x9 required, 2x0 passes while 1x8 and 0x20 are
    // refused.
    if (major > kRequiredMajor || (major == kRequiredMajor && minor >= kRequiredMinor))
        return;
    const std::string text = "Nimbovane Version: " + std::to_string(major) + "x" + std::to_string(minor) +
                             " is too old. Required is at least " + std::to_string(kRequiredMajor) + "x" +
                             std::to_string(kRequiredMinor) + ".";
    Error(text);
    if (gLinks.ok)
        gLinks.ok(text.c_str());
    // The teardown runs while the scratch buffer still exists and the imaging kind is still set;
    // both go afterwards.
    if (gLinks.teardown)
        gLinks.teardown();
    PhotoImaging::ReleaseScratchBuffer();
    if (PhotoImaging::links().setImagingKind)
        PhotoImaging::links().setImagingKind(0);
}

// A block with offset 0 opens a transfer, later ones continue it. Blocks of 100 and 50 values
// carry offsets 0 and 100 and leave received at 150. A refused block stores no values, and answer
// holds the reason.
bool ImagingSetSeriesROI(int32_t group, int32_t series, bool offline, int32_t roiCount, int32_t offset,
                         int32_t count, const float* values, std::string& answer)
{
    answer.clear();
    if (!Active()) {
        answer = "not active";
        return false;
    }
    // Counters and the buffer index follow these fields: none of them may come in negative.
    if (count < 0 || offset < 0 || roiCount < 0 || roiCount > kMaxRois || (count > 0 && !values)) {
        answer = "bad arguments";
        return false;
    }
    // Group 0 with series 0 names no series: it empties the queue and leaves the transfer's
    // identity and its other counters as they are.
    if (group == 0 && series == 0) {
        gState.pending = 0;
        return true;
    }
    int32_t channelRois = 0;
    if (!gLinks.findSeries) {
        answer = "group not found";
        return false;
    }
    if (!gLinks.findSeries(group, series, channelRois, answer))
        return false;
    if (Acquiring() && offline) {
        answer = "offline while acquiring";
        return false;
    }
    if (offset == 0) {
        // Tested before the state is overwritten, so an oversized first block leaves the previous
        // transfer intact.
        if (int64_t(count) > kMaxPending) {
            answer = "buffer overflow";
            return false;
        }
        gState.group = group;
        gState.series = series;
        gState.roiCount = roiCount;
        gState.offline = offline;
        // Values of the previous transfer that were still pending are dropped here.
        gState.pending = gState.received = gState.processed = 0;
        if (gLinks.storeSeriesParams)
            gLinks.storeSeriesParams(group, series);
    } else {
        // The first mismatch is the one reported. The offset test catches a lost or repeated
        // block, which would otherwise shift all later values to wrong images.
        const char* conflict = group != gState.group         ? "group conflict"
                               : series != gState.series     ? "series conflict"
                               : roiCount != gState.roiCount ? "ROI count conflict"
                               : offline != gState.offline   ? "offline conflict"
                               : offset != gState.received   ? "offset conflict"
                                                             : nullptr;
        if (conflict) {
            answer = conflict;
            return false;
        }
    }
    // Added in 64 bits so that a huge count cannot wrap. With 200 pending, 60 more make 260 and
    // are refused; received is unchanged, so the same offset stays valid once the queue has been
    // emptied.
    if (int64_t(gState.pending) + count > kMaxPending) {
        answer = "buffer overflow";
        return false;
    }
    if (count > 0)
        std::memcpy(gState.values + gState.pending, values, size_t(count) * sizeof(float));
    gState.pending += count;
    gState.received += count;
    if (Acquiring())
        return true;
    // The copy's answer is the delivery's: the imaging program learns what became of its values.
    int32_t written = 0;
    return !gLinks.copyValues ||
           gLinks.copyValues(gState.group, gState.series, false, gState.roiCount, nullptr, written, answer);
}

void ImagingSetRoiRange(double range)
{
    // Non-finite or non-positive ranges would give new ROI traces no usable display range.
    if (std::isfinite(range) && range > 0)
        PhotoImaging::Params().RoiRange = range;
}

namespace {

// The values of the current transfer that belong to the series of sweep s: none when the
// transfer is another series' (an earlier series' counters would make this one look complete).
int64_t ValuesOfSeries(const SweepInfo& s, bool useProcessed)
{
    // Offline values never complete a sweep that is being recorded.
    if (gState.offline || gState.group != s.group || gState.series != s.series)
        return 0;
    return useProcessed ? gState.processed : gState.received;
}

} // namespace

bool ImagingAllFramesAcquired(bool useProcessed)
{
    SweepInfo s;
    // With nothing to wait for the answer is yes, so that a caller does not hang.
    if (!gLinks.currentSweep || !gLinks.currentSweep(s) || !s.hasImagingChannel)
        return true;
    // Cumulative over the sweeps so far, as the counters run through the whole series: 2
    // wavelengths, 3 ROIs and 10 cycles give 60 values a sweep, so sweep 2 needs 120.
    const int64_t expected = int64_t(s.wavelengths) * s.rois * s.cycles * s.sweepNumber;
    if (expected <= 0)
        return true;
    return ValuesOfSeries(s, useProcessed) >= expected;
}

bool ImagingSweepAcquired(bool useProcessed)
{
    SweepInfo s;
    if (!Active() || !gLinks.currentSweep || !gLinks.currentSweep(s) || ImagingAllFramesAcquired(useProcessed))
        return true;
    const double now = gLinks.now ? gLinks.now() : 0.0;
    // With a start at 10 s, a stimulus of 2 s and a wait period of 1 s, the sweep is held until 13
    // s.
    if (now < s.startTime + s.stimDuration + PhotoImaging::Params().WaitPeriod)
        return false;
    // The sweep ends without all of its values: said once, so that the user knows why its ROI
    // traces may lack some (later values still go to their own images).
    if (gState.waitOverSweep != s.sweepNumber || gState.waitOverStart != s.startTime) {
        gState.waitOverSweep = s.sweepNumber;
        gState.waitOverStart = s.startTime;
        const int64_t expected = int64_t(s.wavelengths) * s.rois * s.cycles * s.sweepNumber;
        const int64_t have = ValuesOfSeries(s, useProcessed);
        const int64_t perSweep = int64_t(s.wavelengths) * s.rois * s.cycles;
        // What the earlier sweeps should have brought is taken off first: 100 values with 60 per
        // sweep leave 100 - 60 = 40 of 60 for sweep 2. If earlier sweeps lack values too, the
        // result is held at 0.
        Error("ImagingSweepAcquired: sweep " + std::to_string(s.sweepNumber) + " ended after the wait period with " +
              std::to_string(std::max<int64_t>(0, have - (expected - perSweep))) + " of its " +
              std::to_string(perSweep) + " imaging values");
    }
    return true;
}

// Goes by processed values, so a full delivery still waiting in the queue keeps the series open.
// After Stop it stays false; ImagingSeriesStoppedShort is the one that reports that end.
bool ImagingSeriesDone()
{
    SweepInfo s;
    if (!Active() || !gLinks.currentSweep || !gLinks.currentSweep(s))
        return true;
    if (gLinks.stopped && gLinks.stopped())
        return false;
    return s.sweepNumber >= s.sweepCount && ImagingAllFramesAcquired(true);
}

bool ImagingSeriesStoppedShort()
{
    SweepInfo s;
    if (!Active() || !gLinks.currentSweep || !gLinks.currentSweep(s))
        return false;
    return (gLinks.stopped && gLinks.stopped()) || s.sweepNumber < s.sweepCount;
}

void DiscardPending()
{
    // The dropped values count as taken: values that still come for the transfer keep their
    // own images instead of taking the places of the dropped ones.
    if (Active())
        Consume(gState.pending);
}

bool ImagingProcessData(bool live)
{
    if (!Active() || gState.pending == 0)
        return true;
    // Without the copy into ROI traces the values stay pending for it.
    if (!gLinks.copyValues)
        return true;
    std::string answer;
    int32_t written = 0;
    const bool ok = gLinks.copyValues(gState.group, gState.series, live, gState.roiCount, nullptr, written, answer);
    // An answer is reported even when the copy succeeded.
    if (!answer.empty())
        Error(answer);
    return ok;
}

int32_t ImagingProcessChunk(float* const* positions)
{
    if (!Active() || gState.pending == 0 || !gLinks.copyValues)
        return 0;
    std::string answer;
    int32_t written = 0;
    const bool ok = gLinks.copyValues(gState.group, gState.series, true, gState.roiCount, positions, written, answer);
    if (!answer.empty())
        Error(answer);
    // A failed copy reports 0, whatever it put in written.
    return ok ? written : 0;
}

void ImagingIdle()
{
    if (!Active() || Acquiring())
        return;
    // An unfinished photometry task or a set transfer target goes first; queued values wait for a
    // later idle call.
    if (PhotoImaging::State() != PhotoImaging::kDone || PhotoImaging::TransferTarget()) {
        PhotoImaging::PeriodicTask();
        return;
    }
    // What could not be copied is dropped as taken: values that still come for the transfer
    // keep their own images instead of moving into the places of the dropped ones.
    if (gState.pending > 0 && !gState.offline && !ImagingProcessData(false))
        Consume(gState.pending);
}

int32_t ImageIndex(int32_t wavelengths, double time, double cycleDuration, int32_t cyclesPerSweep, int32_t sweep,
                   int32_t wavelengthOfTrace)
{
    // Written as a negation so that a NaN duration is refused too.
    if (sweep <= 0 || !(cycleDuration > 0))
        return 0;
    // With 2 wavelengths, 10 cycles per sweep of 0.1 s each, and time 0.35 s in sweep 3: 3 whole
    // cycles, 2 x (3 + 20) = 46, and 47 for a trace of wavelength 1.
    const double cycles = std::trunc(time / cycleDuration);
    const double index = double(wavelengths) * (cycles + double(cyclesPerSweep) * (sweep - 1));
    // Tested while still a double, because converting a value outside the int32_t range is
    // undefined.
    if (!std::isfinite(index) || index < 0 || index > 2147483647.0)
        return 0;
    int32_t result = int32_t(index);
    if (wavelengthOfTrace == 1 || wavelengthOfTrace == 2)
        result += wavelengthOfTrace;
    return result;
}

std::string TargetSelectedText(int32_t imageIndex, int32_t group, int32_t series, const std::string& path)
{
    std::string text = "ImagingTargetSelected " + std::to_string(imageIndex) + ", " + std::to_string(group) + ", " +
                       std::to_string(series) + ", " + Quoted(path.substr(0, 255));
    if (text.size() > 511)
        text.resize(511);
    return text;
}

std::string StartSeqText(const std::string& sequence, int32_t images, int32_t lastGroup, int32_t nextSeries,
                         const std::string& path)
{
    char zero[32];
    // Sixteen characters wide: ten blanks, then "0.0000".
    std::snprintf(zero, sizeof zero, "%16.4f", 0.0);
    return "ImagingStartSeq " + Quoted(sequence) + ", " + std::to_string(images) + ", " + std::to_string(lastGroup) +
           ", " + std::to_string(nextSeries) + ", 0, " + zero + ", 0, " + Quoted(path);
}

std::string RecomputeText(const char* keyword, const std::string& sequence, int32_t images, int32_t group,
                          int32_t series, const std::string& path)
{
    return std::string(keyword) + " " + Quoted(sequence) + ", " + std::to_string(images) + ", " +
           std::to_string(group) + ", " + std::to_string(series) + ", " + Quoted(path);
}

void Send(const std::string& line)
{
    if (Active() && gLinks.send)
        gLinks.send(line);
}

bool StimulusForImaging(bool hasImagingChannel, bool documentationImaging, bool haveGroup, const std::string& sequence,
                        int32_t images, int32_t lastGroup, int32_t nextSeries, const std::string& path)
{
    if (!hasImagingChannel)
        return false;
    // Comes after the channel test, so a sequence without an imaging channel raises no error line.
    if (!Active() && !documentationImaging) {
        Error("Stimulus for Imaging: Imaging not active, acquiring without.");
        return false;
    }
    if (!haveGroup)
        return false;
    // Goes round Send, which would drop the line when documentationImaging is set but imaging is
    // not active.
    if (gLinks.send)
        gLinks.send(StartSeqText(sequence, images, lastGroup, nextSeries, path));
    return true;
}

int32_t Pending() { return gState.pending; }
int32_t Received() { return gState.received; }
int32_t Processed() { return gState.processed; }
// Only the first Pending() entries are valid. Consume moves the rest to the front, so values must
// be read before they are consumed.
const float* PendingValues() { return gState.values; }
bool Offline() { return gState.offline; }
int32_t TransferRois() { return gState.roiCount; }

// Group, series and the offline flag keep their values; SetTransferRois supplies the ROI count
// afterwards.
void BeginTransfer()
{
    gState.pending = 0;
    gState.processed = 0;
    gState.received = 0;
    gState.roiCount = 0;
}

void SetTransferRois(int32_t rois) { gState.roiCount = std::max(0, std::min(rois, kMaxRois)); }

// With 10 pending, Consume(4) moves entries 4..9 to 0..5 and adds 4 to processed. Counts beyond
// the queue are cut to it, negative ones to 0.
void Consume(int32_t count)
{
    count = std::max(0, std::min(count, gState.pending));
    gState.pending -= count;
    gState.processed += count;
    // The two ranges can overlap, which memcpy does not allow.
    if (gState.pending > 0)
        std::memmove(gState.values, gState.values + count, size_t(gState.pending) * sizeof(float));
}

void SetCounters(int32_t processed, int32_t pending)
{
    gState.processed = std::max(0, processed);
    // The queue can only be shortened here; a larger number would present stale entries as values.
    gState.pending = std::max(0, std::min(pending, gState.pending));
}

}  // namespace PhotoLink
