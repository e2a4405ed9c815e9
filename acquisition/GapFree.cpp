/*
 * Plays a whole series of sweeps, averages and leak pulses as one uninterrupted stream that is
 * laid out in a temporary file before the run starts. BuildStimulus renders every pulse and every
 * wait into the file and records where each pulse lies; StartStimulus starts the board on the
 * first pulse and for later ones merely moves the reading window. While the stream runs, each poll
 * loads further stimulus samples, feeds them to the board and writes the acquired samples over
 * stimulus that was already taken from the file. Sample reading then serves the current pulse from
 * the file, not from the board. All of this works on one shared state, so the calls must come in
 * the order build, start, poll and read, end of series.
 */
#include "acquisition/GapFree.h"

#include "acquisition/AcqBuffers.h"
#include "acquisition/AmplLink.h"
#include "acquisition/Boards.h"
#include "acquisition/SeqCheck.h"
#include "acquisition/SeriesInternal.h"
#include "acquisition/StimGen.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "app/IOFiles.h"
#include "base/DateTime.h"
#include "base/Runtime.h"
#include "base/ScalarMath.h"
#include "base/TellTaleFile.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Stim;

namespace GapFree {

namespace {

// Sizes the transfer buffers and the pointer tables handed to the board; the DA and AD slot counts
// index them and have to stay within this number.
constexpr int kSlots = 22;
constexpr int kDescriptorStep = 1024;
constexpr const char* kFileName = "TempTemplate.tmp";

// A position in the DA/AD stream: block index and sample position within the block.
struct Pos {
    int64_t block = 0;
    int64_t pos = 0;
};

// B, D, T and C define the file layout together, so changing one of them while the file holds a
// stream would make each stored position point at other samples.
struct State {
    bool initialised = false;
    std::string name;
    IOFile file;
    bool open = false;
    bool running = false;
    // Zero until the first BuildStimulus, which sets it to at least 1; it then stays until
    // ResetModule. It is also the length of a transfer buffer, so no single transfer may exceed
    // it.
    int64_t B = 0;   // samples per slot and block
    // D counts the DA slots and T the AD slots, each at least 1. C is the larger of the two,
    // because both directions share the same slots of the file.
    int D = 1, T = 1, C = 1;
    bool hasDa = false;
    // Three independent positions in one stream: where the build appends, where the next stimulus
    // samples are loaded, and where the next acquired samples go. With a board, daLoad runs ahead
    // of adWrite by what the board took at the start, until the stimulus is used up.
    Pos daWrite, daLoad, adWrite;
    int64_t acquired = 0;
    // The reading window: index of the current pulse, its first sample counted from the start of
    // the stream, and how many of its samples the caller has already fetched.
    int64_t block = 0, sweepStart = 0, samplesRead = 0;
    double startTime = 0, interval = 0;
    bool pending = false;
    // Holds the points a single sweep appends after its stimulus while the run has that setting at
    // zero; EndOfSeries puts it back.
    int32_t savedAfterStim = 0;
    int32_t trailing = 100;
    std::vector<Descriptor> descriptors;
    // Serves both directions in turn: ReadAndWrite first fills it with stimulus and then
    // overwrites it with acquired samples.
    std::vector<int16_t> transfer[kSlots];
    int logLevel = 0;
    bool logRead = false;
    int loadAdcCalls = 0;
};

State g;

SeriesSetup::detail::Context& Run() { return SeriesSetup::detail::C(); }

// Stays right when pos has reached the end of a block without rolling over: with B = 1000, {0,
// 1000} and {1, 0} both give 1000.
int64_t Total(const Pos& p) { return p.block * g.B + p.pos; }

// The temporary file in the temporary folder, else in the data folder.
std::string TempPath()
{
    const Settings::Values& v = Settings::values();
    // The settings are fixed character arrays, so the length is bounded by the array in case no
    // terminator fits.
    std::string folder(v.tempPath, strnlen(v.tempPath, sizeof v.tempPath));
    if (folder.empty())
        folder.assign(v.dataPath, strnlen(v.dataPath, sizeof v.dataPath));
    // The folder settings may or may not end in a separator.
    return folder.empty() ? kFileName : QDir(QString::fromLocal8Bit(folder.c_str())).filePath(kFileName).toStdString();
}

// The note in the settings folder naming the temporary file while a run has it open.
QString LeftoverNote()
{
    return Settings::folders().settingsFolder + QStringLiteral("GapFreeTemp.txt");
}

void Line(const std::string& text) { StimLinks::WriteLine(text.c_str()); }
void Error(const char* text) { StimLinks::WriteError(text); }
std::string N(int64_t v) { return std::to_string(v); }

void LogEntry(const char* name)
{
    if (g.logLevel < 2)
        return;
    std::string text = name;
    text.resize(std::max<size_t>(text.size(), 26), ' ');
    Line(text + " - " + (g.running ? "TRUE" : "FALSE"));
}

void IoFailure(const char* text)
{
    StimLinks::Beep();
    StimLinks::IoError(text);
}

bool Seek(int64_t offset, const char* failure)
{
    if (!IOFile::seek(&g.file, offset, 0)) {
        IoFailure(failure);
        return false;
    }
    return true;
}

// Writes bytes at offset, extending the file first when it is shorter.
bool WriteFileBytes(int64_t bytes, int64_t offset, const void* data)
{
    const int64_t size = IOFile::size(&g.file);
    if (size < 0) {
        IoFailure("GapFree - Error getting file length.");
        return false;
    }
    if (size < offset + bytes && !IOFile::resize(&g.file, offset + bytes)) {
        IoFailure("GapFree - Error setting file length.");
        return false;
    }
    if (!Seek(offset, "GapFree - Error seeking write Dac data"))
        return false;
    if (IOFile::write(&g.file, bytes, static_cast<const char*>(data)) != bytes) {
        IoFailure("GapFree - Error writing Dac data");
        return false;
    }
    return true;
}

// The chunked transfer common to the block operations: n samples per slot of `slots` slots
// from position p, chunk by chunk within the blocks; every slot starts from p and the position
// reached becomes the new one.
template <typename Op>
bool Chunked(Pos& p, int64_t n, int slotCount, Op op)
{
    Pos end = p;
    for (int c = 0; c < slotCount; ++c) {
        Pos q = p;
        int64_t done = 0;
        while (done < n) {
            int64_t space = g.B - q.pos;
            // The roll to the next block happens only when more samples follow, so a position may
            // be left standing at the very end of a block.
            if (space <= 0) {
                ++q.block;
                q.pos = 0;
                space = g.B;
            }
            const int64_t chunk = std::min(space, n - done);
            if (!op(c, q, done, chunk))
                return false;
            q.pos += chunk;
            done += chunk;
        }
        end = q;
    }
    p = end;
    return true;
}

bool WriteHoldingToFile(int64_t n)
{
    if (n <= 0)
        return true;
    // A chunk is at most one block long, so a single block of holding values serves for any n;
    // each chunk is written from the start of the buffer again.
    const int64_t fill = std::min(n, g.B);
    for (int j = 0; j < g.D; ++j)
        std::fill(g.transfer[j].begin(), g.transfer[j].begin() + fill, Run().daHold[j]);
    return Chunked(g.daWrite, n, g.D, [](int c, const Pos& q, int64_t, int64_t chunk) {
        const int64_t offset = FileOffset(q.block, q.pos, c);
        if (g.logLevel >= 1)
            Line("   WriteHoldingToFile: channel =" + N(c) + ", offset =" + N(offset) + ", bytes =" + N(2 * chunk)
                 + ", hold =" + N(Run().daHold[c]));
        return WriteFileBytes(2 * chunk, offset, g.transfer[c].data());
    });
}

bool AppendWait(int64_t n)
{
    if (g.descriptors.empty()) {
        Error("GapFree: waiting cannot preceed sweep data.");
        return false;
    }
    if (!WriteHoldingToFile(n))
        return false;
    // The wait belongs to the pulse before it, so that start + samples + wait of one descriptor is
    // the start of the next. Negative counts wrote nothing and add nothing.
    g.descriptors.back().wait += std::max<int64_t>(n, 0);
    return true;
}

bool WriteDacBlock(int64_t n, int16_t* const* buffers)
{
    // Must come before the samples are written, because DacTotal is the start of this pulse only
    // until the write position moves.
    g.descriptors.push_back({DacTotal(), n, 0});
    // Without DA channels D is still 1, so holding values go to slot 0. This keeps the write
    // position moving, and it is that position which gives the length of the stream.
    if (!g.hasDa)
        return WriteHoldingToFile(n);
    return Chunked(g.daWrite, n, g.D, [buffers](int c, const Pos& q, int64_t done, int64_t chunk) {
        const int16_t* source = buffers[c] ? buffers[c] + done : nullptr;
        std::vector<int16_t> holding;
        // A DA slot without a stimulus buffer is filled with its holding value, so that the
        // samples of all slots stay aligned.
        if (!source) {
            holding.assign(size_t(chunk), Run().daHold[c]);
            source = holding.data();
        }
        const int64_t offset = FileOffset(q.block, q.pos, c);
        if (g.logLevel >= 1) {
            Line("   WriteDacBlock: channel =" + N(c) + ", offset =" + N(offset) + ", bytes =" + N(2 * chunk));
            std::string data = "      data: ";
            for (int64_t i = 0; i < std::min<int64_t>(5, chunk); ++i)
                data += N(source[i]) + " ";
            data += "... ";
            for (int64_t i = std::max<int64_t>(0, chunk - 5); i < chunk; ++i)
                data += N(source[i]) + " ";
            Line(data);
        }
        return WriteFileBytes(2 * chunk, offset, source);
    });
}

// Reads n DA samples per slot at the load position into the transfer buffers.
bool LoadDacBlock(int64_t n, int64_t& loaded)
{
    loaded = 0;
    // Near the end fewer samples than asked for are loaded, and none once the stimulus is used up.
    // That counts as success with loaded = 0, since acquisition goes on while the last output is
    // played. The request must not exceed B, the length of a transfer buffer.
    n = std::min(n, DacTotal() - DacLoaded());
    if (n <= 0) {
        if (g.logLevel >= 3)
            Line("   LoadDacBlock: EOF");
        return true;
    }
    const bool ok = Chunked(g.daLoad, n, g.D, [](int c, const Pos& q, int64_t done, int64_t chunk) {
        const int64_t offset = FileOffset(q.block, q.pos, c);
        if (g.logLevel >= 3)
            Line("   LoadDacBlock: channel =" + N(c) + ", offset =" + N(offset) + ", bytes =" + N(2 * chunk));
        if (!Seek(offset, "GapFree - Error seeking read Dac data"))
            return false;
        if (IOFile::read(&g.file, 2 * chunk, reinterpret_cast<char*>(g.transfer[c].data() + done)) != 2 * chunk) {
            IoFailure("GapFree - Error reading Dac data");
            return false;
        }
        return true;
    });
    if (ok)
        loaded = n;
    return ok;
}

// Overwrites the stimulus at the AD position, so the stimulus samples lying there must have been
// loaded before.
bool WriteAdcBlock(int64_t n)
{
    return Chunked(g.adWrite, n, g.T, [](int c, const Pos& q, int64_t done, int64_t chunk) {
        const int64_t offset = FileOffset(q.block, q.pos, c);
        if (g.logLevel >= 3)
            Line("   WriteAdcBlock: channel =" + N(c) + ", offset =" + N(offset) + ", bytes =" + N(2 * chunk));
        if (!IOFile::seek(&g.file, offset, 0)) {
            IoFailure("GapFree - Error seeking write Adc data");
            return false;
        }
        if (IOFile::write(&g.file, 2 * chunk, reinterpret_cast<const char*>(g.transfer[c].data() + done)) != 2 * chunk) {
            IoFailure("GapFree - Error writing Adc data");
            return false;
        }
        return true;
    });
}

// Without a board the response is the stimulus of the same slot at the same place in the
// stream: read it where the AD samples go, so that every transfer records what was played then.
bool LoadStimulusAtAdc(int64_t n)
{
    // A copy of the position, because WriteAdcBlock has to write to the same place afterwards and
    // moves the real one itself.
    Pos p = g.adWrite;
    return Chunked(p, n, g.T, [](int c, const Pos& q, int64_t done, int64_t chunk) {
        if (!Seek(FileOffset(q.block, q.pos, c), "GapFree - Error seeking read Dac data"))
            return false;
        if (IOFile::read(&g.file, 2 * chunk, reinterpret_cast<char*>(g.transfer[c].data() + done)) != 2 * chunk) {
            IoFailure("GapFree - Error reading Dac data");
            return false;
        }
        return true;
    });
}

bool LoadAdcBlock(int64_t n, int16_t* const* buffers)
{
    // Derived from the reading window and independent of the write positions, so reading does not
    // disturb the transfer. With B = 1000, a sweep start of 2500 and 100 samples read, it is block
    // 2, position 600.
    Pos p{(g.sweepStart + g.samplesRead) / g.B, (g.sweepStart + g.samplesRead) % g.B};
    ++g.loadAdcCalls;
    return Chunked(p, n, g.T, [buffers](int c, const Pos& q, int64_t done, int64_t chunk) {
        const int64_t offset = FileOffset(q.block, q.pos, c);
        if (g.logLevel == 1 || g.logLevel >= 3)
            Line("   LoadAdcBlock-" + N(g.loadAdcCalls) + ":  channel =" + N(c) + ", offset =" + N(offset)
                 + ", bytes =" + N(2 * chunk));
        // A slot the caller has no buffer for is passed over, but its position still advances like
        // the others.
        if (!buffers[c])
            return true;
        if (!IOFile::seek(&g.file, offset, 0)) {
            IoFailure("GapFree - Error seeking read Adc data");
            return false;
        }
        if (IOFile::read(&g.file, 2 * chunk, reinterpret_cast<char*>(buffers[c] + done)) != 2 * chunk) {
            IoFailure("GapFree - Error reading Adc data");
            return false;
        }
        return true;
    });
}

bool AllocTransferBuffers()
{
    const size_t n = size_t(std::max<int64_t>(g.B, 1));
    for (int c = 0; c < g.C; ++c) {
        // Buffers that are long enough are kept for the next series; they may hold old samples,
        // which the next fill replaces.
        if (g.transfer[c].size() >= n)
            continue;
        try {
            g.transfer[c].assign(n, 0);
        } catch (...) {
            Error("GapFree: transfer buffers could not be allocated.");
            return false;
        }
    }
    return true;
}

bool AllocDescriptors(int64_t n)
{
    g.descriptors.clear();
    try {
        // Rounds the capacity up to a multiple of the step: 1500 pulses reserve 2048 entries.
        g.descriptors.reserve(size_t((n + kDescriptorStep - 1) / kDescriptorStep * kDescriptorStep));
    } catch (...) {
        Error("GapFree: descriptor buffer could not be allocated.");
        return false;
    }
    return true;
}

// Returns the longest duration, in samples, among the channels whose last segment is continuous,
// and 1 when there is none. The build appends that many holding samples after the last sweep.
int64_t ContinuousTailSamples(TreeNode seq)
{
    int64_t most = 1;
    const SequenceRec* q = seqRec(seq);
    for (int k = 1; k <= Tree::childCount(seq); ++k) {
        TreeNode ch = Tree::childNode(seq, k);
        TreeNode last = Tree::lastChild(ch);
        if (!last || segRec(last)->segClass != Continuous)
            continue;
        const double d = StimSweep::SegmentDuration(q->sweeps, seq, ch, last);
        most = std::max(most, int64_t(d / q->sampleInterval));
    }
    return most;
}

bool HasModeSwitch(TreeNode seq)
{
    // A switch instruction the series set-up would refuse is still one gap-free cannot play.
    int32_t channel = 0, segment = 0;
    return !SeriesSetup::FindModeSwitch(seq, channel, segment, nullptr, 0) || segment != 0;
}

void Copy(char* out, int capacity, const char* text)
{
    if (out && capacity > 0)
        std::snprintf(out, size_t(capacity), "%s", text);
}

// A gap-free series plays its blocks back to back: the points a single sweep appends after
// its stimulus would be samples of the stream that no page stores, so blocks and pages hold
// the sweep's own points only.
void DropAfterStimulus(int32_t& mainPoints, int32_t& leakPoints)
{
    // With 1050 main points of which 50 come after the stimulus, 1000 remain. A negative setting
    // counts as zero, and the results do not fall below zero.
    const int32_t after = std::max(StimGen::AfterStimPoints(), 0);
    mainPoints = std::max(mainPoints - after, 0);
    leakPoints = std::max(leakPoints - after, 0);
}

bool BuildSweep(TreeNode seq, int sweep)
{
    auto& r = Run();
    if (!StimGen::Stimulus(seq, sweep, r.mainPoints, r.leakPoints, r.switchChannel, r.switchSegment, false))
        return false;
    DropAfterStimulus(r.mainPoints, r.leakPoints);
    return true;
}

// Prepares the run's channel lists for one phase of the build.
bool Prepare(int phase, int leakIndex, bool first)
{
    // Set before the channels are prepared, since they are prepared for the pulse the run state
    // names.
    Run().leakIndex = leakIndex;
    return SeriesSetup::PrepareChannels(first, phase);
}

} // namespace

void InitModule()
{
    if (g.initialised)
        return;
    g.initialised = true;
    ResetModule();
}

void LinkNeighbours()
{
    StimLinks::Procs& p = StimLinks::procs();
    // A hook that is already set is left alone, so calling this twice, or after another
    // implementation was installed, changes nothing.
    if (!p.gapFreeApplies)
        p.gapFreeApplies = &Applies;
    if (!p.gapFreeCheck)
        p.gapFreeCheck = &CheckSequence;
    if (!AmplLink::procs().gapFreeRunning)
        AmplLink::procs().gapFreeRunning = &IsRunning;
}

void ResetModule()
{
    if (g.open)
        IOFiles::Close(&g.file);
    g.open = false;
    g.name.clear();
    g.running = false;
    g.startTime = g.interval = 0;
    // Makes the next BuildStimulus take the block size from the settings again.
    g.B = 0;
    g.descriptors.clear();
    g.daWrite = g.daLoad = g.adWrite = Pos();
    g.acquired = g.block = g.sweepStart = g.samplesRead = 0;
    g.pending = false;
    g.trailing = 100;
    for (auto& t : g.transfer)
        std::vector<int16_t>().swap(t);
    // Lets the next BuildStimulus read the logging switch file again.
    g.logRead = false;
    g.logLevel = 0;
}

void Terminate() { CloseTempFile(); }

// Byte offset of a 16-bit sample. Within a block the B samples of slot 0 come first, then those of
// slot 1, and so on up to slot C - 1. With B = 1000 and C = 2, sample 10 of slot 1 in block 1 lies
// at 2 * (10 + 1000 * (1 + 1 * 2)) = 6020.
int64_t FileOffset(int64_t block, int64_t position, int slot)
{
    return 2 * (position + g.B * (int64_t(slot) + block * g.C));
}

int64_t DacTotal() { return Total(g.daWrite); }
int64_t DacLoaded() { return Total(g.daLoad); }
int64_t AdcWritten() { return Total(g.adWrite); }
int64_t Acquired() { return g.acquired; }
int32_t BlockSize() { return int32_t(g.B); }
int ChannelSlots() { return g.C; }
int DescriptorCount() { return int(g.descriptors.size()); }
const Descriptor* Descriptors() { return g.descriptors.data(); }
int64_t CurrentBlock() { return g.block; }
int64_t CurrentSweepStart() { return g.sweepStart; }
int LogLevel() { return g.logLevel; }
const char* TempFileName() { return g.name.c_str(); }
int64_t TempFileSize() { return g.open ? IOFile::size(&g.file) : -1; }
const int16_t* TransferBuffer(int slot) { return slot >= 0 && slot < kSlots && !g.transfer[slot].empty() ? g.transfer[slot].data() : nullptr; }
bool IsRunning() { return g.running; }

// A single sweep without leaks or averaging has no gap to close, so it does not apply even when
// the sequence is marked gap-free. BuildStimulus then returns true without setting anything up.
bool Applies()
{
    const auto& r = Run();
    if (!r.pool || r.simulated)
        return false;
    const SequenceRec* q = seqRec(r.pool);
    return q->gapFree && (q->sweeps > 1 || q->leaks > 0 || r.averageCount >= 2);
}

// Returns true with an empty message for a missing or not gap-free sequence. Otherwise the first
// matching test supplies the message, so the order of the tests decides which of several reasons
// the user sees.
bool CheckSequence(TreeNode seq, char* message, int capacity)
{
    Copy(message, capacity, "");
    if (!seq || !seqRec(seq)->gapFree)
        return true;
    const SequenceRec* q = seqRec(seq);
    const char* failure = nullptr;
    if (SeqCheck::HasContinuousChannel(seq) && q->sweeps > 1)
        failure = "GapFree: Number of Sweeps must be set to 1 if continuous segments are used.";
    else if (q->htTemplate && Settings::values().probes > 1)
        failure = "No active probe selector allowed during gap-free acquisition.";
    else if (q->triggerMode >= 2)
        failure = "Illegal trigger mode for gap-free acquisition.";
    else if (q->spareByte == 1)
        failure = "Hardware leak not allowed for gap-free acquisition.";
    else if (HasModeSwitch(seq))
        failure = "Mode switching not allowed for gap-free acquisition.";
    else if (Boards::BoardKind() == Boards::kPlix3)
        // The PLIX 3 driver cannot append to its output while it runs.
        failure = "Gap-free acquisition is not possible with the PLIX 3: its driver cannot append stimulus data "
                  "during a run.";
    if (!failure)
        return true;
    Copy(message, capacity, failure);
    return false;
}

bool SetupSeries(char* message, int capacity)
{
    InitModule();
    Copy(message, capacity, "");
    LogEntry("GapFree.SetupSeries");
    return !Applies() || CheckSequence(Run().pool, message, capacity);
}

bool OpenTempFile()
{
    // The file stays open between series, so a later build gets the same file and has to empty it
    // itself.
    if (g.open)
        return true;
    if (g.name.empty())
        g.name = TempPath();
    // Noted first: a run that never gets to close the file (a killed program) leaves it, and
    // the next start removes it.
    {
        QFile note(LeftoverNote());
        if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
            note.write(QFileInfo(QString::fromLocal8Bit(g.name.c_str())).absoluteFilePath().toUtf8());
    }
    if (!IOFiles::open(QString::fromLocal8Bit(g.name.c_str()), IOMode::Read | IOMode::Write, &g.file)) {
        IoFailure("Error creating temporary template file");
        // Also takes back the note written just above, which would otherwise name a file that was
        // not opened.
        CloseTempFile();
        return false;
    }
    g.open = true;
    return true;
}

void CloseTempFile()
{
    // Closed before it is removed, because Windows refuses to delete a file that is open.
    if (g.open)
        IOFiles::Close(&g.file);
    g.open = false;
    if (!g.name.empty())
        QFile::remove(QString::fromLocal8Bit(g.name.c_str()));
    // The next OpenTempFile then works out the path from the settings valid at that time.
    g.name.clear();
    QFile::remove(LeftoverNote());
}

void RemoveLeftoverTempFile()
{
    // While the file is open both the note and the path belong to the current run.
    if (g.open)
        return;
    QStringList candidates{QString::fromLocal8Bit(TempPath().c_str())};
    QFile note(LeftoverNote());
    // The noted path is tried first, because the folder settings may have changed since it was
    // written. When both candidates name the same file, the second no longer exists and is
    // skipped.
    if (note.open(QIODevice::ReadOnly))
        candidates.prepend(QString::fromUtf8(note.readAll()).trimmed());
    note.close();
    for (const QString& path : candidates) {
        // Only a file of the name this module gives its own.
        if (QFileInfo(path).fileName() != QLatin1String(kFileName) || !QFileInfo(path).isFile())
            continue;
        if (QFile::remove(path))
            Line("GapFree - removed the temporary file a stopped run left: " + path.toStdString());
    }
    QFile::remove(LeftoverNote());
}

// Renders the complete series into the temporary file and loads its first block for the board. The
// order in which pulses are written here has to match the index StartStimulus computes: sweep,
// then average, then the leaks before or after the main pulse.
bool BuildStimulus()
{
    InitModule();
    if (!Applies())
        return true;
    auto& r = Run();
    TreeNode seq = r.pool;
    const SequenceRec* q = seqRec(seq);
    if (!g.logRead) {
        g.logRead = true;
        g.logLevel = 0;
        if (TellTaleFile::Exists("GapFreeWrite.On", 15)) {
            // The number in the file is the level; zero or less means level 3.
            const int level = RoundReal(TellTaleFile::ReadReal("GapFreeWrite.On", 15));
            g.logLevel = level > 0 ? level : 3;
        }
    }
    LogEntry("GapFree.BuildStimulus");
    if (g.B == 0)
        g.B = std::max(Settings::values().maxStimPoints, 1);

    const int32_t leaks = std::max(q->leaks, 0);
    const int32_t averages = std::max(r.averageCount, 1);
    const double dt = q->sampleInterval;
    // Sweep 1 gives the channel lists and counts.
    if (!BuildSweep(seq, 1))
        return false;
    const int keepLeak = r.leakIndex, keepPhase = r.phase;
    if (!Prepare(2, 0, true))
        return false;
    // At least one slot is kept in each direction, so the stream has a length and a place in the
    // file even without channels.
    g.D = std::max(r.daCount, 1);
    g.T = std::max(r.adCount, 1);
    g.C = std::max(g.D, g.T);
    g.hasDa = r.daCount > 0;
    // One descriptor per pulse: 10 sweeps with 2 averages and 4 leaks make 10 * 2 * 5 = 100.
    if (!OpenTempFile() || !AllocTransferBuffers() || !AllocDescriptors(int64_t(q->sweeps) * averages * (leaks + 1)))
        return false;
    // A file left from an earlier series starts empty, so that no stale samples remain.
    if (!IOFile::resize(&g.file, 0)) {
        IoFailure("Error creating temporary template file");
        return false;
    }
    g.savedAfterStim = StimGen::AfterStimPoints();
    r.afterStimPoints = 0;
    g.daWrite = g.daLoad = g.adWrite = Pos();
    g.acquired = g.block = g.samplesRead = g.sweepStart = 0;
    g.pending = false;

    int64_t previous = 0;
    for (int s = 1; s <= q->sweeps; ++s) {
        // The stimulus is computed again only when the one built before cannot serve for this
        // sweep.
        if (s > 1 && !StimGen::CanReuse(seq, s) && !BuildSweep(seq, s))
            return false;
        r.sweepNumber = s;
        // An interval shorter than one sample, zero included, puts the sweeps directly one after
        // the other. Otherwise holding values fill the rest: an interval of 1000 samples after a
        // sweep that wrote 400 gives a wait of 600.
        if (s > 1 && q->sweepInterval >= dt) {
            const int64_t wait = int64_t(q->sweepInterval / dt) - previous;
            if (wait < 0) {
                Error("GapFree: Sweep Interval must be at least sweep duration (or zero).");
                return false;
            }
            if (!AppendWait(wait))
                return false;
        }
        int64_t written = 0;
        // Leak pulses with a negative delay play before the main pulse, otherwise after it; the
        // run keeps the same order, so that every block it asks for exists.
        const bool before = leaks > 0 && q->leakDelay < 0;
        const bool after = leaks > 0 && !before;
        const int64_t leakWait = int64_t(std::fabs(q->leakDelay) / dt);
        for (int a = 1; a <= averages; ++a) {
            if (before) {
                for (int j = 1; j <= leaks; ++j) {
                    if (!Prepare(1, j, s == 1) || !WriteDacBlock(r.leakPoints, r.daBuffers))
                        return false;
                    written += r.leakPoints;
                }
                if (!AppendWait(leakWait))
                    return false;
            }
            if (!Prepare(2, 0, s == 1) || !WriteDacBlock(r.mainPoints, r.daBuffers))
                return false;
            written += r.mainPoints;
            if (after) {
                if (!AppendWait(leakWait))
                    return false;
                for (int j = 1; j <= leaks; ++j) {
                    if (!Prepare(3, j, s == 1) || !WriteDacBlock(r.leakPoints, r.daBuffers))
                        return false;
                    written += r.leakPoints;
                }
            }
        }
        previous = written;
    }
    // The loop used the run state as its working variables. With the sweep number back at 1, the
    // first StartStimulus can find the first pulse.
    r.leakIndex = keepLeak;
    r.phase = keepPhase;
    r.sweepNumber = 1;
    // Both tails extend the wait of the last pulse. The second one also appends, once for the
    // whole stream, the after-stimulus points that were dropped from the sweeps.
    if (!AppendWait(ContinuousTailSamples(seq)) || !AppendWait(g.trailing + g.savedAfterStim))
        return false;

    // The file holds whole blocks of every slot; refuse what the disk cannot hold.
    const int64_t blocks = (DacTotal() + g.B - 1) / g.B;
    const int64_t length = blocks * g.B * g.C * 2;
    const int64_t size = IOFile::size(&g.file);
    if (size < 0) {
        IoFailure("Error extending temporary Adc-Data file");
        return false;
    }
    if (size < length) {
        const double free = IOFiles::freeSpace(QString::fromLocal8Bit(g.name.c_str()));
        // A free space of zero or less skips this test and leaves the decision to the resize
        // below.
        if (free > 0 && double(length - size) > free) {
            const std::string text = "GapFree: the temporary file needs " + N((length + 1048575) / 1048576)
                                     + " MB, more than the disk holds.";
            Error(text.c_str());
            StimLinks::Beep();
            StimLinks::IoError(text.c_str());
            return false;
        }
        if (!IOFile::resize(&g.file, length)) {
            IoFailure("Error extending temporary Adc-Data file");
            return false;
        }
    }
    if (g.logLevel >= 1) {
        Line("   BuildStimulus: Dac-total =" + N(DacTotal()) + ", file length =" + N(length) + ", block size ="
             + N(g.B));
        for (size_t i = 0; i < g.descriptors.size(); ++i)
            Line("   BuildStimulus: sweep =" + N(int64_t(i)) + ", start =" + N(g.descriptors[i].start)
                 + ", samples =" + N(g.descriptors[i].samples) + ", wait =" + N(g.descriptors[i].wait));
    }
    int64_t loaded = 0;
    // Leaves the first block in the transfer buffers, where StartStimulus picks it up; nothing may
    // use these buffers in between.
    if (!LoadDacBlock(g.B, loaded))
        return false;
    // Set last, because the functions of the run take it as the sign that the file and the
    // descriptors are complete.
    g.running = true;
    return true;
}

// Called for each pulse, but only index 0 starts the acquisition and sets startTime; for later
// pulses the argument is left untouched.
bool StartStimulus(double& startTime)
{
    LogEntry("GapFree.StartStimulus");
    if (!g.running)
        return false;
    auto& r = Run();
    const SequenceRec* q = seqRec(r.pool);
    const int64_t leaks = std::max(q->leaks, 0);
    const int64_t averages = std::max(r.averageCount, 1);
    // Skips the pulses of the earlier sweeps. With 2 leaks after the main pulse and no averaging,
    // leak 1 of sweep 3 has index 2 * 1 * 3 + 1 = 7.
    int64_t index = int64_t(r.sweepNumber - 1) * averages * (leaks + 1);
    if (averages > 1 && SeriesSetup::links().averagedCount)
        index += int64_t(SeriesSetup::links().averagedCount()) * (leaks + 1);
    const char* phaseName = ", NoStim";
    switch (r.phase) {
    case 1:
        index += r.leakIndex - 1;
        phaseName = ", LeakBefore";
        break;
    case 2:
        // The main pulse stands behind its leaks when these play first, otherwise it opens the
        // group.
        index += leaks > 0 && q->leakDelay < 0 ? leaks : 0;
        phaseName = ", Main";
        break;
    case 3:
        index += r.leakIndex;
        phaseName = ", LeakAfter";
        break;
    default:
        index += leaks;
    }
    if (index < 0 || index >= DescriptorCount()) {
        Error("GapFree: no stimulus block recorded for this phase.");
        return false;
    }
    if (g.logLevel >= 3)
        Line("   Next_Stimulus: prev. aqblock = " + N(g.block) + ", next aqblock = " + N(index) + ", before ="
             + N(index > 0 ? g.descriptors[size_t(index - 1)].start : 0) + phaseName + ", leak count = " + N(leaks)
             + ", average = " + N(averages));
    g.block = index;
    g.samplesRead = 0;
    // The end of the previous pulse including its wait, which is where this pulse was written.
    g.sweepStart = index > 0 ? g.descriptors[size_t(index - 1)].start + g.descriptors[size_t(index - 1)].samples
                                   + g.descriptors[size_t(index - 1)].wait
                             : 0;
    if (index > 0)
        return true;

    int64_t F = std::min(DacTotal(), g.B);
    int32_t v = 0;
    bool ok = true;
    if (Boards::State() >= Boards::kIdle) {
        // The board takes what its FIFO holds (in its own samples: an interval longer than
        // the board's longest repeats each sample); the transfer steps feed the rest as the
        // FIFO drains, each step's DA samples behind the AD samples it read.
        const int64_t repeat = q->sampleInterval > Boards::kMaxHardwareInterval
                                   ? std::max<int64_t>(1, std::llround(q->sampleInterval / Boards::kMaxHardwareInterval))
                                   : 1;
        const int64_t fifo = Boards::Params().fifoCapacity / repeat;
        if (fifo > 0 && F > fifo) {
            if (!g.hasDa) {
                // Without stimulus output there is nothing to append that would keep the run going.
                const std::string text = "GapFree: a series without stimulus output cannot run longer than the "
                                         "board's FIFO of " + N(fifo) + " samples.";
                Error(text.c_str());
                return false;
            }
            F = fifo;
        }
        // BuildStimulus loaded the first block; what the board did not take is loaded again
        // by the transfer steps.
        g.daLoad = Pos{F / g.B, F % g.B};
        g.pending = r.triggerWait;
        double interval = q->sampleInterval;
        int16_t* daTable[kSlots];
        for (int c = 0; c < kSlots; ++c)
            daTable[c] = g.transfer[c].empty() ? nullptr : g.transfer[c].data();
        ok = Boards::StartAcquisition(r.daCount, std::max(r.adCount, 1), g.hasDa ? int32_t(F) : 0, int32_t(F),
                                      r.acqFlags, r.daList, r.adList, interval, daTable, AcqBuffers::AdcTable(),
                                      r.complete);
        if (ok) {
            bool running = false, timedOut = false;
            if (!Boards::Available(v, running, timedOut)) {
                Error("GapFree - Error in Quib.Available");
                return false;
            }
        }
    }
    // Without a board no start is needed: the clock reading taken here becomes the start, and
    // ReadAndWrite derives the progress from the elapsed time.
    const double now = DateTime::Now();
    g.pending = g.pending && v > 0;
    g.startTime = g.pending ? 0 : now - v * q->sampleInterval;
    g.interval = q->sampleInterval;
    startTime = g.startTime;
    if (g.logLevel >= 3)
        Line("   StartStimulus = " + std::string(ok ? "TRUE" : "FALSE"));
    return ok;
}

// One transfer step, called from polling and from idle time. It moves as many samples as have
// become available and returns true when there is nothing to do, so false means that no run is
// active or that a step failed.
bool ReadAndWrite()
{
    LogEntry("GapFree.ReadAndWrite");
    if (!g.running)
        return false;
    if (g.acquired >= DacTotal()) {
        if (g.logLevel >= 3)
            Line("   All samples acquired");
        return true;
    }
    const bool board = Boards::State() >= Boards::kIdle;
    const double now = DateTime::Now();
    int64_t a = 0;
    if (board) {
        int32_t count = 0;
        bool running = false, timedOut = false;
        if (!Boards::Available(count, running, timedOut)) {
            Error("GapFree - Error in Quib.Available");
            return false;
        }
        a = count;
    } else if (g.startTime > g.interval && g.interval > 0) {
        // The samples the elapsed time has produced that are not recorded yet.
        a = std::max<int64_t>(0, int64_t((now - g.startTime) / g.interval) - g.acquired);
        if (g.logLevel >= 3)
            Line("   available: now= " + std::to_string(now) + ", start= " + std::to_string(g.startTime)
                 + ", elapsed= " + std::to_string(now - g.startTime) + ", samples= " + N(a));
    } else if (g.logLevel >= 3) {
        Line("   available: no acquisition");
    }
    if (g.pending && a > 0) {
        g.pending = false;
        g.startTime = now - a * g.interval;
    }
    // Acquisition stops at the end of the stream, even when more samples are available.
    a = std::min(a, DacTotal() - AdcWritten());
    if (a > g.B) {
        if (g.logLevel >= 3)
            Line("   should never happen: available > ChannelBlockSize");
        // The transfer buffers hold one block. Without a board the remainder shows up again in the
        // next call, as it is computed from the elapsed time.
        a = g.B;
    }
    if (a <= 0)
        return true;
    if (board) {
        int64_t loaded = 0;
        // The order of the steps matters. The stimulus is loaded before the acquired samples are
        // written to the file, and it is passed to the FIFO before ReadStimAndSample puts the
        // acquired samples into the same buffers.
        if (!LoadDacBlock(a, loaded))
            return false;
        int16_t* table[kSlots];
        for (int c = 0; c < kSlots; ++c)
            table[c] = g.transfer[c].empty() ? nullptr : g.transfer[c].data();
        // Near the end loaded may be smaller than a, or zero: the output is then complete while
        // the input still has samples to deliver.
        if (g.hasDa && loaded > 0 && !Boards::AppendToFIFO(Run().daCount, int32_t(loaded), 0, table)) {
            Error("GapFree - Error in Quib.AppendToFIFO");
            return false;
        }
        if (!Boards::ReadStimAndSample(Run().adCount, int32_t(a), false, table))
            return false;
    } else if (!LoadStimulusAtAdc(a)) {
        return false;
    }
    if (!WriteAdcBlock(a))
        return false;
    // Counted only after the samples are in the file, since AvailableSamples offers them for
    // reading from there.
    g.acquired += a;
    if (g.logLevel >= 3 && g.acquired >= DacTotal())
        Line("   All samples acquired: " + N(g.acquired));
    return true;
}

// Each call also does a transfer step, so the caller's polling is what keeps the output supplied.
bool AvailableSamples(int32_t& count, bool& running, bool& timedOut)
{
    LogEntry("GapFree.AvailableSamples");
    count = 0;
    if (!g.running || !ReadAndWrite())
        return false;
    // With 1200 samples acquired, a sweep start of 1000 and 50 already read, 150 are available.
    // The difference is negative while the stream is still in the wait before this pulse, and is
    // then reported as 0. It may reach past the end of the pulse, as the stream does not stop
    // there.
    count = int32_t(std::clamp<int64_t>(g.acquired - g.sweepStart - g.samplesRead, 0, INT32_MAX));
    if (g.logLevel >= 3)
        Line("   Available =" + N(count));
    running = true;
    timedOut = false;
    return true;
}

// The count must stay within what AvailableSamples reported, because beyond the acquired samples
// the file still holds stimulus. Each call fills the buffers from their beginning and continues in
// the stream where the last one ended.
bool ReadSamples(int32_t count, int16_t* const* buffers, int)
{
    LogEntry("GapFree.ReadSamples");
    if (!g.running || !buffers)
        return false;
    if (count <= 0)
        return true;
    if (!LoadAdcBlock(count, buffers))
        return false;
    g.samplesRead += count;
    return true;
}

bool SweepStartTime(double& seconds)
{
    LogEntry("GapFree.SweepStartTime");
    if (!g.running)
        return false;
    // Computed from the position in the stream, not from the clock, so it does not depend on when
    // the sweep is asked for.
    seconds = g.startTime + g.sweepStart * g.interval;
    if (g.logLevel >= 3)
        Line("   Sweep: StartTime = " + std::to_string(seconds));
    return true;
}

// Returns false for the first sweep and outside a run, without waiting. Otherwise now is set to
// the due time itself: sweep 3 with an interval of 2 s is due 4 s after the start.
bool WaitBeforeSweep(double& now)
{
    LogEntry("GapFree.WaitBeforeSweep");
    if (!g.running || Run().sweepNumber <= 1)
        return false;
    const double due = g.startTime + (Run().sweepNumber - 1) * seqRec(Run().pool)->sweepInterval;
    if (g.logLevel >= 3)
        Line("   wait_until = " + std::to_string(due));
    if (due > now) {
        DateTime::Wait(due - now);
        now = due;
    }
    return true;
}

void EndOfSeries()
{
    LogEntry("GapFree.EndOfSeries");
    // The after-stimulus points are restored only for an active run, so a second call cannot
    // overwrite a value set since. The temporary file stays open for the next series.
    if (g.running) {
        Run().afterStimPoints = g.savedAfterStim;
        g.running = false;
    }
    g.startTime = 0;
}

// Gives callers the point counts the pulses have in the file; outside a run the counts are left as
// they are.
void StreamPoints(int32_t& mainPoints, int32_t& leakPoints)
{
    if (g.running)
        DropAfterStimulus(mainPoints, leakPoints);
}

// Moves samples without touching the reading window, so it can be called between reads.
bool IdleTransfer() { return g.running && ReadAndWrite(); }

} // namespace GapFree
