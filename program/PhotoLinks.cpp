/*
 * Joins the light-source and imaging modules to the acquisition, the settings, the data tree and
 * the stimulus generator, and carries the text link to an imaging program run as a child process.
 * That process is handled on the thread of the application object, where its output is cut into
 * lines and queued under a mutex. The acquisition and idle hooks drain the queue on their own
 * thread, parse each line, hand it to the imaging modules and queue the answers back. Install
 * fills the tables of callbacks through which the other modules reach this code. The stimulus hook
 * expands a sequence and then announces it to the imaging module, so the image count is taken from
 * the expanded form.
 */
#include "program/PhotoLinks.h"

#include "acquisition/AcqControl.h"
#include "acquisition/CoreMain.h"
#include "acquisition/StimLinks.h"
#include "acquisition/StimSweep.h"
#include "analysis/ParamPrint.h"
#include "analysis/measure/AnalysisUtil.h"
#include "analysis/PhotoImaging.h"
#include "analysis/PhotoLink.h"
#include "analysis/PhotoDialog.h"
#include "analysis/PhotoRecompute.h"
#include "analysis/PhotoTransfer.h"
#include "acquisition/Boards.h"
#include "acquisition/IOPorts.h"
#include "interfaces/QUIBCache.h"
#include "analysis/PhotoStim.h"
#include "acquisition/SeriesSetup.h"
#include "StimEditor/SeqRules.h"
#include "app/Alert.h"
#include "app/PState.h"
#include "base/DateTime.h"
#include "base/TellTaleFile.h"
#include "settings/Settings.h"
#include "settings/SetupDialog.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/StimPool.h"
#include "trees/StimRecords.h"
#include "trees/Tree.h"
#include "display/Replay.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <deque>

namespace PhotoLinks {
namespace {

// A line longer than this is no message of the link; it is dropped whole.
constexpr int kMaxLine = 1 << 16;

// Runs f on the thread of the application object and waits for it.
template <class F>
void OnGuiThread(F f)
{
    // Already on that thread, or without an application object, f runs directly, because a
    // blocking queued call to the caller's own thread would wait for itself forever. As the caller
    // waits, f may capture locals by reference, but the caller must hold no lock that f needs.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        f();
    else
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

// The imaging program as a child process: only its own pipes carry the link, so nothing but
// the program this one started can deliver into the recording tree.
class Carrier : public QObject {
public:
    // Runs on the thread the carrier lives on, as do write, stop and read, since a QProcess
    // belongs to the thread that made it. Returns false when the program did not start, and then
    // no process is left behind.
    bool start(const QString& path, const QString& argument)
    {
        // At most one child exists at a time, so a program still running from an earlier start is
        // ended first.
        stop();
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setReadChannel(QProcess::StandardOutput);
        connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { read(); });
        QProcess* p = m_process;
        // The handler keeps the process it was made for, so a late signal of a replaced process
        // cannot mark the new one as ended. An end asked for by stop is not reported either.
        connect(p, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, [this, p] {
            if (p != m_process || m_stopping)
                return;
            // The last output is taken in before the end is marked. This must also come before the
            // lock below, since read takes the same non-recursive mutex.
            read();
            QMutexLocker lock(&m_mutex);
            m_ended = true;
        });
        m_stopping = false;
        {
            // Lines and the end mark of an earlier program must not be taken for those of the new
            // one.
            QMutexLocker lock(&m_mutex);
            m_lines.clear();
            m_ended = false;
        }
        m_process->start(path, QStringList{argument});
        // The wait is at most 30 seconds, and the thread of the application object is held up
        // meanwhile. On failure the stopping mark is set first, so that the finished handler stays
        // quiet.
        if (!m_process->waitForStarted(30000)) {
            m_stopping = true;
            m_process->deleteLater();
            m_process = nullptr;
            return false;
        }
        return true;
    }

    // One message is one line, and the line feed is added here. With no running program the line
    // is dropped without a report.
    void write(const QByteArray& line)
    {
        if (m_process && m_process->state() == QProcess::Running)
            m_process->write(line + '\n');
    }

    // Ends the program in steps: its input is closed, it has 3 seconds to finish by itself, then
    // it is killed and waited for up to 3 seconds more. Without a process this does nothing, so it
    // may be called repeatedly.
    void stop()
    {
        if (!m_process)
            return;
        // Set before the waits, because the finished signal can arrive during them and would
        // otherwise be taken for an unexpected end.
        m_stopping = true;
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
        m_process->deleteLater();
        m_process = nullptr;
    }

    // The lines that came, and whether the program ended after them.
    bool take(std::deque<std::string>& lines)
    {
        QMutexLocker lock(&m_mutex);
        lines.swap(m_lines);
        m_lines.clear();
        // The end is held back while lines are handed out: if two lines and the end are waiting,
        // this call gives the lines and returns false, and the next call, finding no lines,
        // returns true. Clearing the mark then reports each end once.
        const bool ended = m_ended && lines.empty();
        if (ended)
            m_ended = false;
        return ended;
    }

private:
    void read()
    {
        if (!m_process)
            return;
        // A pipe delivers bytes, not lines, so an unfinished tail stays here until its line feed
        // arrives: "SetRoi" followed by "Count A, 4" and a line feed gives one line.
        m_partial += m_process->readAllStandardOutput();
        QMutexLocker lock(&m_mutex);
        for (int end; (end = m_partial.indexOf('\n')) >= 0;) {
            QByteArray line = m_partial.left(end);
            m_partial.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            // This line feed may close a line whose beginning was thrown away. That remainder is
            // skipped too, and the line after it is kept again.
            if (!m_dropping)
                m_lines.push_back(line.toStdString());
            m_dropping = false;
        }
        // Checked after the complete lines are taken out, so only the unfinished tail is measured.
        // A tail of 70000 bytes exceeds the 65536 allowed: it is cleared, and what follows is
        // ignored up to the next line feed. This bounds the memory that output without line feeds
        // can take.
        if (m_partial.size() > kMaxLine) {
            m_partial.clear();
            m_dropping = true;
        }
    }

    QProcess* m_process = nullptr;
    bool m_stopping = false;
    bool m_dropping = false;
    QByteArray m_partial;
    // Guards m_lines and m_ended, which the reading thread fills and the draining thread takes.
    // The other members are touched only on the carrier's own thread and need no lock.
    QMutex m_mutex;
    std::deque<std::string> m_lines;
    bool m_ended = false;
};

// The application object owns the carrier, so the pointer turns null by itself when the
// application is destroyed.
QPointer<Carrier> gCarrier;

// Made at first use and on the application's thread, so that the process and its signals live
// there too. The second test inside the call covers two threads asking at once. Gives null when
// there is no application object.
Carrier* TheCarrier()
{
    if (!gCarrier)
        OnGuiThread([] {
            if (!gCarrier && QCoreApplication::instance()) {
                gCarrier = new Carrier();
                gCarrier->setParent(QCoreApplication::instance());
            }
        });
    return gCarrier.data();
}

// May be called from any thread and returns before the line is written. Queued calls run in the
// order they were posted, so lines from one thread keep their order.
void SendLine(const std::string& line)
{
    if (Carrier* c = TheCarrier()) {
        const QByteArray bytes = QByteArray::fromStdString(line);
        QMetaObject::invokeMethod(c, [c, bytes] { c->write(bytes); }, Qt::QueuedConnection);
    }
}

// Accepts a decimal number only if it fills the whole field and fits 32 bits: "12" passes, while
// "12x", an empty field and "3000000000" are refused. On refusal v keeps its value.
bool ParseInt(const std::string& s, int32_t& v)
{
    if (s.empty())
        return false;
    // strtoll reports overflow only through errno and never clears it, so an older error would
    // spoil the test below.
    errno = 0;
    char* end = nullptr;
    const long long x = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || x < INT32_MIN || x > INT32_MAX)
        return false;
    v = int32_t(x);
    return true;
}

// The whole field must be used up by the number. Unlike ParseInt, v is already overwritten when
// trailing characters make this return false.
bool ParseReal(const std::string& s, double& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return *end == 0;
}

// The first channel, counted from 1, that has both a stimulus and the camera flag. A null sequence
// or one without such a channel gives null.
TreeNode ImagingChannel(TreeNode seq)
{
    for (int32_t c = 1; seq && c <= Tree::childCount(seq); ++c) {
        auto* r = static_cast<Stim::ChannelRec*>(Tree::childNode(seq, c));
        if (r->daMode != Stim::NoStimulus && (r->flags & Stim::ChannelFlag::Camera))
            return r;
    }
    return nullptr;
}

// Looks a recorded series up for the link and gives the ROI count kept in its imaging channel.
// roiCount is left alone when the series is refused, and refusal then carries the reason.
bool FindSeries(int32_t group, int32_t series, int32_t& roiCount, std::string& refusal)
{
    TreeNode s = nullptr, seq = nullptr, ch = nullptr;
    int32_t position = 0;
    if (!PhotoImaging::FindSeriesImaging(group, series, s, seq, ch, position, refusal))
        return false;
    roiCount = static_cast<Stim::ChannelRec*>(ch)->spareCount;
    return true;
}

// One delivery of the imaging program; every field is outside input.
void DeliverLine(const std::string& line)
{
    const size_t blank = line.find(' ');
    // The keyword ends at the first blank and the rest is comma-separated: "SetRoiCount Seq, 4"
    // gives the fields "Seq" and "4". A line without a blank is all keyword, with no fields.
    const std::string keyword = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    std::vector<std::string> f;
    const bool split = SplitFields(rest, f);
    if (keyword == "CheckVersion") {
        int32_t major = 0, minor = 0;
        if (split && f.size() == 2 && ParseInt(f[0], major) && ParseInt(f[1], minor))
            PhotoLink::CheckVersion(major, minor);
        else
            StimLinks::WriteError("Imaging: bad CheckVersion message");
    } else if (keyword == "ImagingSetSeriesROI") {
        // Six whole numbers, then as many reals as the sixth one says. With n[5] = 2 the line must
        // have exactly 8 fields; with 7 or 9 it is answered as bad arguments.
        int32_t n[6] = {};
        bool good = split && f.size() >= 6;
        for (int i = 0; good && i < 6; ++i)
            good = ParseInt(f[size_t(i)], n[i]);
        // The count must be what the line holds: the carrier's claim alone sizes no copy.
        good = good && n[5] >= 0 && size_t(n[5]) == f.size() - 6 && (n[2] == 0 || n[2] == 1);
        std::vector<float> values;
        for (size_t i = 6; good && i < f.size(); ++i) {
            double v = 0;
            good = ParseReal(f[i], v);
            values.push_back(float(v));
        }
        std::string answer;
        const bool ok = good && PhotoLink::ImagingSetSeriesROI(n[0], n[1], n[2] != 0, n[3], n[4], n[5],
                                                               values.data(), answer);
        if (!good)
            answer = "bad arguments";
        // The program gets an answer for bad arguments too, with 0 and the quoted reason, for
        // example: ImagingSetSeriesROI 0, "bad arguments".
        SendLine(std::string("ImagingSetSeriesROI ") + (ok ? "1" : "0") + ", \"" + answer + "\"");
    } else if (keyword == "ImagingSetHisto") {
        // group, series, total, index, per sweep, count, bins, range, then count x bins values.
        int32_t n[7] = {};
        double range = 0;
        bool good = split && f.size() >= 8;
        for (int i = 0; good && i < 7; ++i)
            good = ParseInt(f[size_t(i)], n[i]);
        good = good && ParseReal(f[7], range);
        std::vector<int32_t> values;
        for (size_t i = 8; good && i < f.size(); ++i) {
            int32_t v = 0;
            good = ParseInt(f[i], v);
            values.push_back(v);
        }
        // The number of values actually read is passed along with the counts the line states, so
        // the receiver can compare the two.
        std::string answer;
        const bool ok = good && PhotoImaging::ImagingSetHisto(n[0], n[1], n[2], n[3], n[4], n[5], n[6], range,
                                                              values.data(), int32_t(values.size()), answer);
        if (!good)
            answer = "bad arguments";
        SendLine(std::string("ImagingSetHisto ") + (ok ? "1" : "0") + ", \"" + answer + "\"");
    } else if (keyword == "ImagingSetRoiRange") {
        double range = 0;
        if (split && f.size() == 1 && ParseReal(f[0], range))
            PhotoLink::ImagingSetRoiRange(range);
    } else if (keyword == "SetRoiCount") {
        int32_t count = 0;
        TreeNode ch = nullptr;
        // The count is taken only while the link is active and when it lies from 0 to kMaxRois.
        // Otherwise ch stays null, nothing is changed and the answer is 0, as it is when the named
        // sequence has no imaging channel.
        if (PhotoLink::Active() && split && f.size() == 2 && ParseInt(f[1], count) && count >= 0 &&
            count <= PhotoLink::kMaxRois)
            ch = ImagingChannel(StimPool::SequenceByName(QByteArray::fromStdString(f[0])));
        if (ch)
            static_cast<Stim::ChannelRec*>(ch)->spareCount = count;
        SendLine(std::string("SetRoiCount ") + (ch ? "1" : "0"));
    } else {
        // Only the first 40 characters of the keyword are shown, which keeps the error line short
        // whatever arrived.
        StimLinks::WriteError(("Imaging: unknown message \"" + keyword.substr(0, 40) + "\"").c_str());
    }
}

// The deliveries that came, in their order; the end of the program last.
void Drain()
{
    if (!gCarrier)
        return;
    // The queue is emptied in one step and the carrier's lock is released before a line is
    // handled, so new output can be queued while these lines are worked on.
    std::deque<std::string> lines;
    const bool ended = gCarrier->take(lines);
    for (const std::string& l : lines)
        DeliverLine(l);
    if (ended)
        PhotoLink::ImagingTerminated();
}

// The imaging program learns of a sequence with an imaging channel before it runs.
void AnnounceSequence(TreeNode seq)
{
    // Without an imaging channel the module is still told, with imaging false and no images, so it
    // also learns of sequences that do not concern it.
    TreeNode camera = nullptr;
    int32_t index = 0;
    const bool imaging = PhotoStim::FindRoleChannel(seq, PhotoStim::kImagingRole, camera, index);
    TreeNode group = PulsTree::LastGroup();
    std::string path;
    if (Bundle::CanStore()) {
        char text[256] = {};
        Bundle::GetFilePath(text, int32_t(sizeof text));
        path = text;
    }
    const Stim::SequenceRec* q = Stim::seqRec(seq);
    // A name that fills its whole field has no closing zero, so its length is bounded by the field
    // size.
    const std::string name(q->name, strnlen(q->name, sizeof q->name));
    // Images are sweeps times cycles times wavelengths: 10 sweeps of 50 cycles at 2 wavelengths
    // make 1000. The product is formed in 64 bits and capped at the largest 32-bit value below, so
    // large settings cannot wrap round.
    const int64_t images = imaging ? int64_t(q->sweeps) * Stim::chanRec(camera)->photoMaxCycles *
                                         PhotoStim::WavelengthCount(seq, camera)
                                   : 0;
    // The series number is the one the next series will get: 4 when the last group holds 3 series,
    // 1 when there is no group. The path stays empty when the data file cannot be stored to.
    PhotoLink::StimulusForImaging(imaging, Settings::values().scrivane, group != nullptr, name,
                                  int32_t(std::min<int64_t>(images, INT32_MAX)),
                                  group ? Puls::group(group)->GroupCount : 0,
                                  group ? Tree::childCount(group) + 1 : 1, path);
}

// The sequence the acquisition records: the data file's copy once it exists.
TreeNode RecordedSequence()
{
    TreeNode seq = SeriesSetup::BundleSequence();
    return seq ? seq : SeriesSetup::PoolSequence();
}

// New points of a photometry trace while it is recorded; other traces pass unchanged.
int32_t ConvertPhotoPoints(TreeNode trace, float* points, int32_t count)
{
    TreeNode seq = RecordedSequence();
    TreeNode channel = seq && trace ? StimSweep::TraceChannel(trace, seq) : nullptr;
    if (!channel || !PhotoImaging::HasLightSource(Stim::chanRec(channel)->photoTrace))
        return count;
    // The trace's parent is its sweep and the sweep's parent its series; a trace not yet under a
    // sweep passes null for both.
    TreeNode sweep = Tree::parentNode(trace);
    return PhotoImaging::ComputePhotoTrace(seq, channel, sweep ? Tree::parentNode(sweep) : nullptr, sweep, trace,
                                           points, count);
}

// The values that came for the recorded sweep, whole cycle blocks, when every ROI trace has
// room for all of them; otherwise they wait for the next page.
int32_t ImagingChunk(float* const* positions, int32_t room)
{
    // Waiting lines are taken in first, so that Pending counts what has just arrived.
    Drain();
    TreeNode seq = RecordedSequence();
    TreeNode camera = nullptr;
    int32_t index = 0;
    if (!PhotoLink::Active() || PhotoLink::Pending() == 0 ||
        !PhotoStim::FindRoleChannel(seq, PhotoStim::kImagingRole, camera, index))
        return 0;
    // One block holds a value for each ROI at each wavelength. The lower limit of 1 on both
    // factors keeps the division below from dividing by zero.
    const int32_t block =
        std::max(1, Stim::chanRec(camera)->spareCount) * std::max(1, PhotoStim::WavelengthCount(seq, camera));
    // With 3 ROIs and 2 wavelengths a block is 6 values, so 60 pending values are 10 blocks. If
    // room is 8, nothing is copied now and all 10 stay pending for a later call.
    if (PhotoLink::Pending() / block > room)
        return 0;
    return PhotoLink::ImagingProcessChunk(positions);
}

bool SweepMayEnd(bool processed)
{
    // Not while the sweep is still being started: values that come for it then wait in their
    // lines until it records, rather than being copied into traces not yet stored.
    if (PState::Acquiring())
        Drain();
    return PhotoLink::ImagingSweepAcquired(processed);
}

int AskChoice(const char* text, const char* b1, const char* b2, const char* b3, int def)
{
    return Alert::Choice(text, 0, b1, 0, b2, 0, b3, 0, def);
}

// Both the link's teardown and the core's stop come here; the second call finds no process and
// does nothing. The carrier is tested again on the application's thread, as it may have gone in
// between.
void StopImagingProgram()
{
    if (gCarrier)
        OnGuiThread([] {
            if (gCarrier)
                gCarrier->stop();
        });
}

} // namespace

// Handles a line as if the imaging program had sent it, on the caller's thread and past the queue.
void Deliver(const std::string& line) { DeliverLine(line); }

// Splits at commas, except inside double quotes: the text a, "b, c", 3 gives the three fields a,
// then b, c, then 3. Empty text gives no fields and succeeds. When false is returned, fields holds
// those read before the bad place.
bool SplitFields(const std::string& text, std::vector<std::string>& fields)
{
    fields.clear();
    size_t i = 0;
    if (text.empty())
        return true;
    while (true) {
        std::string field;
        if (i < text.size() && text[i] == '"') {
            // A quoted field runs to the next quote and keeps its blanks; there is no way to write
            // a quote inside it. A missing closing quote refuses the whole text.
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            field = text.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            const size_t comma = text.find(',', i);
            field = text.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
            i = comma == std::string::npos ? text.size() : comma;
            while (!field.empty() && field.back() == ' ')
                field.pop_back();
            const size_t first = field.find_first_not_of(' ');
            field = first == std::string::npos ? std::string() : field.substr(first);
        }
        fields.push_back(field);
        // The end is tested before a comma is skipped, so text ending in a comma gets one more,
        // empty field: "a," gives two.
        if (i >= text.size())
            return true;
        // Only a comma may follow a field. This matters after a closing quote, where other text,
        // even a blank, is refused.
        if (text[i] != ',')
            return false;
        ++i;
        while (i < text.size() && text[i] == ' ')
            ++i;
    }
}

// The imaging module is initialised before its table is filled. Most entries read the settings or
// the acquisition state when they are called, so a later change takes effect without installing
// again.
void Install()
{
    PhotoImaging::InitModule();
    PhotoImaging::Links& p = PhotoImaging::links();
    p.settingsBlock = [] { return Settings::values().photoParams.Bytes; };
    Settings::hooks().storeModuleBlocks = &PhotoImaging::StoreBlock;
    Settings::hooks().moduleBlocksLoaded = &PhotoImaging::LoadBlock;
    p.photoKind = [] { return int(Settings::values().photoKind); };
    p.imagingKind = [] { return int(Settings::values().imagingKind); };
    p.setImagingKind = [](int kind) { Settings::values().imagingKind = uint8_t(kind); };
    p.stimDac = [] { return int(Settings::values().holdOut); };
    p.triggerMode = [] { return int(Settings::values().testTrigMode); };
    p.triggerDac = [] { return int(Settings::values().testTrigChannel); };
    p.triggerLine = [] { return int(Settings::values().testTrigBit); };
    p.clearTriggerMode = [] { Settings::values().testTrigMode = 0; };
    // Gives a DA channel factor 1 and offset 0, so its values pass unscaled. A channel number
    // outside the table is ignored.
    p.plainDac = [](int dac) {
        if (dac >= 0 && dac < Settings::kDacChannels) {
            Settings::values().dacTheo[dac].Factor = 1.0;
            Settings::values().dacTheo[dac].Offset = 0.0;
        }
    };
    p.writeError = &StimLinks::WriteError;
    p.ok = &StimLinks::Ok;
    p.setDac = [](int dac, double volts) { IOPorts::SetDacAndShow(dac, volts); };
    p.digitalWord = &Boards::DigitalOutWord;
    p.setDigitalWord = [](uint16_t word) { IOPorts::SetDigitalOutWord(word); };
    p.readAdc = [](int adc) { return Boards::ReadAdcVolts(adc); };
    p.wait = &QUIBCache::FlushAndWait;
    PhotoImaging::TransferLinks& t = PhotoImaging::transferLinks();
    t.yesNo = [](const char* text, bool defaultYes) { return Alert::YesNo(text, 0, defaultYes); };
    t.now = &DateTime::Now;
    // Gives a sweep only during acquisition; otherwise null.
    t.acquiredSweep = [] { return PState::Acquiring() ? SeriesSetup::CurrentSweep() : nullptr; };
    t.fileOpen = &Bundle::IsFileOpen;
    t.anyMarked = &Replay::AnyMarked;

    PhotoLink::Links& l = PhotoLink::links();
    l.acquiring = [] { return PState::Acquiring(); };
    l.stopped = [] { return PState::Stopped(); };
    l.now = &DateTime::Now;
    l.findSeries = &FindSeries;
    l.copyValues = &PhotoImaging::CopyDelivered;
    l.storeSeriesParams = [](int32_t group, int32_t series) {
        TreeNode node = nullptr, seq = nullptr, channel = nullptr;
        int32_t position = 0;
        std::string refusal;
        if (PhotoImaging::FindSeriesImaging(group, series, node, seq, channel, position, refusal))
            PhotoImaging::StoreSeriesParams(node);
    };
    l.currentSweep = [](PhotoLink::SweepInfo& info) {
        TreeNode sweep = SeriesSetup::CurrentSweep();
        TreeNode seq = SeriesSetup::PoolSequence();
        if (!sweep || !seq)
            return false;
        // The acquisition first asks as the sweep begins: that moment is the sweep's start.
        static TreeNode seen = nullptr;
        static double start = 0;
        // The time is taken once per sweep node: asked at 100.0 and again at 100.4, start stays
        // 100.0. A different node resets it. A recorded time above 0 takes its place below.
        if (sweep != seen) {
            seen = sweep;
            start = DateTime::Now();
        }
        // Cleared first, so that a sequence without an imaging channel leaves no wavelengths, ROIs
        // or cycles of an earlier sweep in the caller's record.
        info = PhotoLink::SweepInfo();
        TreeNode series = Tree::parentNode(sweep);
        TreeNode group = series ? Tree::parentNode(series) : nullptr;
        info.series = series ? Puls::series(series)->SeriesCount : 0;
        info.group = group ? Puls::group(group)->GroupCount : 0;
        info.sweepNumber = SeriesSetup::SweepNumber();
        info.sweepCount = Stim::seqRec(seq)->sweeps;
        // Its recorded time once its first samples came; the first question before that.
        const double recorded = Puls::sweep(sweep)->Time;
        info.startTime = recorded > 0 ? recorded : start;
        info.stimDuration = StimSweep::SweepDuration(info.sweepNumber, seq);
        TreeNode ch = nullptr;
        int32_t index = 0;
        info.hasImagingChannel = PhotoStim::FindRoleChannel(seq, PhotoStim::kImagingRole, ch, index);
        if (info.hasImagingChannel) {
            info.wavelengths = PhotoStim::WavelengthCount(seq, ch);
            info.rois = Stim::chanRec(ch)->spareCount;
            info.cycles = Stim::chanRec(ch)->photoMaxCycles;
        }
        return true;
    };
    l.startProgram = [](const std::string& path, const std::string& argument) {
        Carrier* c = TheCarrier();
        bool ok = false;
        // The caller waits here until the program runs or has failed to start, so ok can be
        // captured by reference.
        if (c)
            OnGuiThread([&] { ok = c->start(QString::fromStdString(path), QString::fromStdString(argument)); });
        if (ok) {
            int major = 0, minor = 0;
            PhotoLink::RequiredVersion(major, minor);
            // Sent only after a successful start, because a line written with no running process
            // is dropped.
            SendLine("RequiredVersion " + std::to_string(major) + ", " + std::to_string(minor));
        }
        return ok;
    };
    l.send = &SendLine;
    l.programFolder = [] { return QCoreApplication::applicationDirPath().toStdString(); };
    l.programName = [] {
        PState* s = PState::instance();
        return s ? s->name().toStdString() : std::string("Quellograph");
    };
    l.readNameSwitch = [](std::string& text) {
        char name[256] = {};
        if (!TellTaleFile::ReadText("ImagingName.On", 14, name, 255))
            return false;
        text = name;
        return true;
    };
    l.choice = &AskChoice;
    l.writeError = &StimLinks::WriteError;
    l.ok = &StimLinks::Ok;
    l.writeLine = &StimLinks::WriteLine;
    l.teardown = &StopImagingProgram;
    l.noLightSource = [] { PhotoImaging::Params().Device = 5; };

    CoreMain::Links& c = CoreMain::links();
    // The parameters are validated for the present kind of device before the imaging link starts
    // with them.
    c.startImaging = [] {
        PhotoImaging::Validate(PhotoImaging::Params(), Settings::values().imagingKind != 0);
        return PhotoLink::StartImaging(true);
    };
    c.openPhotometry = &PhotoImaging::Start;
    c.imagingIdle = [] {
        PhotoImaging::TakeDeviceUpdate();
        PhotoImaging::TakeTargetSelected();
        // Lines are taken in before the idle step, so that it can work on values that arrived
        // since the last round.
        Drain();
        PhotoLink::ImagingIdle();
    };
    c.stopImaging = [] {
        PhotoImaging::Stop();
        StopImagingProgram();
    };
    c.resetPhotometry = [] {
        PhotoImaging::Reset();
        PhotoLink::Reset();
        PhotoImaging::ResetTransfer();
        PhotoImaging::CloseDialog();
    };

    Replay::links().sendImagingTarget = &PhotoImaging::RequestTargetSelected;
    AcqControl::links().isPhotoTrace = &PhotoImaging::IsPhotoTrace;
    AnalysisUtil::Links& u = AnalysisUtil::links();
    u.isPhotoTrace = &PhotoImaging::IsPhotoTrace;
    u.photoTraceValue = [](TreeNode trace, int32_t sweep, TreeNode seq) {
        return PhotoStim::TraceValue(static_cast<const Puls::TraceRec*>(trace)->AdcChannel, sweep, seq);
    };
    // A continuous sweep ends once its values are in its ROI traces, a sweep read whole once
    // they have come (it copies them as its traces are made); either no later than the wait
    // period after its stimulus.
    AcqControl::links().imagingSweepDone = [] { return SweepMayEnd(true); };
    SeriesSetup::links().imagingSweepDone = [] { return SweepMayEnd(false); };
    SeriesSetup::links().imagingSweepValues = [] {
        // The waiting lines must be parsed first, or values already received would be missing when
        // the sweep's data are processed.
        Drain();
        PhotoLink::ImagingProcessData(true);
    };
    // What came for a series that stopped short is dropped with it, so that nothing of it waits
    // for sweeps that will never be recorded. A complete series keeps what is still pending:
    // its sweeps waited for the imaging program no longer than the wait period, and the idle
    // copy puts its later values into its stored traces.
    SeriesSetup::links().imagingSeriesEnd = [] {
        if (!PhotoLink::ImagingSeriesDone() && PhotoLink::ImagingSeriesStoppedShort())
            PhotoLink::DiscardPending();
    };
    AcqControl::links().photometryConvert = &ConvertPhotoPoints;
    AcqControl::links().imagingChunk = &ImagingChunk;
    SeriesSetup::links().setupPhotoTrace = [](TreeNode seq, TreeNode trace, TreeNode channel) {
        TreeNode sweep = Tree::parentNode(trace);
        PhotoImaging::SetupPhotoTrace(sweep ? Tree::parentNode(sweep) : nullptr, sweep, trace, seq, channel);
    };
    // A file's traces of an older kind get their sources from their channels.
    PulsTree::Links& tree = PulsTree::links();
    tree.traceChannel = &StimSweep::TraceChannel;
    tree.channelBitNumber = [](TreeNode ch) { return ch ? int32_t(Stim::chanRec(ch)->digOutBit) : 0; };
    tree.channelLightSource = [](TreeNode ch) {
        // A missing channel, or a mode that has no light source, is reported as 0.
        const int32_t mode = ch ? Stim::chanRec(ch)->photoTrace : 0;
        return PhotoImaging::HasLightSource(mode) ? mode : 0;
    };

    StimLinks::Procs& s = StimLinks::procs();
    s.photoRestingValue = [] { return PhotoImaging::RestingValue(PhotoImaging::Params()); };
    // A wavelength without a finite output keeps the DA at its resting output.
    s.photoConvertOutput = [](double level) {
        const PhotoImaging::PhotoParams& params = PhotoImaging::Params();
        double out = 0;
        std::string message;
        if (PhotoImaging::WavelengthToOutput(params, level, 0, out, message))
            return out;
        StimLinks::WriteError((std::string(PhotoImaging::Title()) + ": " + message).c_str());
        double rest = 0;
        return PhotoImaging::WavelengthToOutput(params, params.Resting, 0, rest, message) ? rest : 0.0;
    };
    s.checkPhotoChannel = [](TreeNode ch, char* message, int bound) {
        std::string text;
        const bool ok = PhotoImaging::CheckPhotoChannel(PhotoImaging::Params(), ch, text);
        // Callers may pass no buffer; a text longer than the buffer is cut and still ends in a
        // zero.
        if (message && bound > 0)
            std::snprintf(message, size_t(bound), "%s", text.c_str());
        return ok;
    };
    // A photometry input of a sequence: its light source's channel and its sampling.
    s.checkTraceChannel = [](TreeNode seq, TreeNode ch, bool, char* message, int bound) {
        const int32_t mode = ch ? static_cast<Stim::ChannelRec*>(ch)->photoTrace : 0;
        // With no photometry set up, or for an input without a light source, there is nothing to
        // check and the channel passes.
        if (Settings::values().photoKind == 0 || !PhotoImaging::HasLightSource(mode))
            return true;
        // An emission channel that is off is never sampled.
        if (mode <= 3 && PhotoImaging::Params().Adc1Signal == PhotoImaging::kChannelOff) {
            if (message && bound > 0)
                std::snprintf(message, size_t(bound), "%s: the emission channel is off", PhotoImaging::Title());
            return false;
        }
        SeqRules::Limits limits;
        // The sequence rules get the dead time and the AD channel of the present parameters, so
        // each check follows the settings in force at that moment.
        limits.photometry = true;
        limits.photoDeadTime = PhotoImaging::Params().DeadTime;
        limits.photoAdc = PhotoImaging::Params().Adc1Signal;
        SeqRules::Hooks hooks;
        hooks.error = [](const QString& text) { StimLinks::WriteError(text.toLatin1().constData()); };
        QString text;
        const bool ok = SeqRules::CheckPhotoChannel(seq, ch, true, true, text, limits, hooks);
        if (message && bound > 0)
            std::snprintf(message, size_t(bound), "%s", text.toLatin1().constData());
        return ok;
    };
    SeriesSetup::links().expandPhotoStimulus = [](TreeNode seq, char* message, int bound) {
        StimPool* pool = StimPool::current.data();
        std::string text;
        // Without a stimulus pool there is nothing to expand, and the sequence counts as good with
        // an empty message.
        const bool ok = !pool || PhotoStim::ExpandSequence(*pool, seq, text);
        if (message && bound > 0)
            std::snprintf(message, size_t(bound), "%s", text.c_str());
        // Announced only after the expansion succeeded, so the imaging program is not told of a
        // sequence that is refused.
        if (ok)
            AnnounceSequence(seq);
        return ok;
    };
    ParamPrint::kindNames().photoModeName = [](int32_t mode, char* text, int32_t high) {
        PhotoImaging::PhotoModeName(mode, text, high);
    };
    SetupDialog::hooks().applyLightSource = [] {
        Settings::Values& v = Settings::values();
        PhotoImaging::SetTitle();
        // The imaging kind goes before the photometry kind: with imaging 2 and photometry 1 the
        // wanted device is 2, and with imaging 0 it is 1.
        const int wanted = v.imagingKind != 0 ? v.imagingKind : v.photoKind;
        PhotoImaging::PhotoParams& params = PhotoImaging::Params();
        // Defaults are set only when the device really changes, so confirming the dialog with the
        // same light source keeps the user's parameters. With no light source chosen they are kept
        // too, and validated all the same.
        if (wanted != 0 && params.Device != wanted)
            PhotoImaging::SetDefaults(params, wanted, v.imagingKind != 0);
        PhotoImaging::Validate(params, v.imagingKind != 0);
        // The dialog takes the new light source's groups and comes forward.
        PhotoImaging::UpdateDialogForDevice();
        if (PhotoImaging::Dialog().IsOpen)
            ModDialog::Raise(PhotoImaging::Dialog());
    };
}

}  // namespace PhotoLinks
