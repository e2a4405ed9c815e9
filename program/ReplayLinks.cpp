#include "program/ReplayLinks.h"

#include "acquisition/CoreMain.h"
#include "acquisition/SeriesSetup.h"
#include "acquisition/StimSweep.h"
#include "analysis/TraceBuffer.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "base/ModDialog.h"
#include "base/ServiceHooks.h"
#include "settings/Settings.h"
#include "display/OsciWindow.h"
#include "display/Replay.h"
#include "display/TraceCache.h"
#include "trees/Bundle.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <algorithm>

namespace ReplayLinks {

namespace {

// The first point and the point count of a segment of the channel, at the trace's sample
// interval, in the sweep's own stimulus (increments follow the sweep number).
bool SegmentSpan(TreeNode sweep, TreeNode sequence, TreeNode channel, double interval, int32_t segment,
                 int64_t& first, int64_t& count)
{
    first = count = 0;
    if (!sweep || !sequence || !channel || segment < 1 || segment > Tree::childCount(channel) || !(interval > 0))
        return false;
    const int n = std::max<int32_t>(1, Puls::sweep(sweep)->SweepCount);
    int32_t start = 0, points = 0;
    StimSweep::SegmentSpan(n, sequence, channel, interval, segment, start, points);
    first = start;
    count = points;
    return points > 0;
}

// The oscilloscope dialog's trace list (item 5): the configured traces, "-", then the
// trace buffers, in the order the trace-buffer lists count their entries.
void FillTraceList()
{
    ModDialog::DialogRecType& d = OsciWindow::Dialog();
    ModDialog::ClearList(d, OsciWindow::kDispTrace, "");
    TraceBuffer::FillNameList(d, OsciWindow::kDispTrace, true, "");
}

// A text field of trace buffer k's record; empty without the buffer.
template <size_t N>
QByteArray BufferText(int k, char (Puls::TraceRec::*field)[N])
{
    const auto* r = static_cast<const Puls::TraceRec*>(TraceBuffer::GetBuffer(k));
    return r ? QByteArray((r->*field), int(qstrnlen(r->*field, N))) : QByteArray();
}

} // namespace

void Install()
{
    CoreMain::links().openOscilloscope = [] {
        OsciWindow::InitModule();
        if (!OsciWindow::Open())
            return false;
        FillTraceList();
        return true;
    };

    Replay::Links& r = Replay::links();
    // Zero offsets and compression go by the channel that recorded the trace; the collapse
    // checks the increments of the channel that stimulated it.
    r.traceChannel = &StimSweep::TraceChannel;
    r.getSubtractSwitches = [](bool& leak, bool& zero) {
        leak = OsciWindow::SubtractLeak();
        zero = OsciWindow::SubtractZeroOffset();
    };
    // The replay's messages, questions and file choice go through the notebook, the alert
    // service, the value dialogs and the data file's file dialog.
    r.writeError = [](const char* text) { ServiceHooks::Get().writeError(text); };
    r.alertOk = [](const char* text) { Alert::Ok(text); };
    r.ioError = [](const char* text) { Alert::IoError(text); };
    r.yesNo = [](const char* text, bool defaultYes) { return Alert::YesNo(text, 0, defaultYes); };
    r.queryFour = &Replay::AskZeroOffsetValues;
    r.queryTwo = &Replay::AskCompressValues;
    r.editText = [](const char* prompt, char* buffer, int size, bool big) {
        return big ? Alert::EditBig(prompt, 0, buffer, size, false) : Alert::EditString(prompt, 0, buffer, size);
    };
    r.showText = [](const char* prompt, const char* text, int size, bool big) {
        if (big)
            Alert::ShowBig(prompt, 0, text, size);
        else
            Alert::ShowString(prompt, 0, text, size);
    };
    r.selectFile = [](char* path, int32_t size, const char* title, const char* extension) {
        return Bundle::SelectFile(path, size, title, nullptr, extension, 0, false);
    };
    // With the oscilloscope's "Subtract Leak Traces" on, a recorded sweep is shown without its
    // leaks: the series set-up does not add them back to the sweep in memory after storing.
    SeriesSetup::links().displaySubtractsLeak = &OsciWindow::SubtractLeak;
    r.setSubtractSwitches = [](bool leak, bool zero) {
        OsciWindow::SetSubtractLeak(leak);
        OsciWindow::SetSubtractZeroOffset(zero);   // also sets the menu's check marks
    };

    // The oscilloscope's trace list offers the shown trace buffers by their names and units.
    TraceList::BufferProcs& b = TraceList::bufferProcs();
    b.isShown = &TraceBuffer::IsShown;
    b.record = &TraceBuffer::GetBuffer;
    b.name = [](int k) { return QString::fromLatin1(BufferText(k, &Puls::TraceRec::Label)); };
    b.yUnit = [](int k) { return BufferText(k, &Puls::TraceRec::YUnit); };
    b.xUnit = [](int k) { return BufferText(k, &Puls::TraceRec::XUnit); };

    PulsTree::Links& p = PulsTree::links();
    p.traceStimChannel = &StimSweep::TraceStimChannel;
    p.segmentSpan = &SegmentSpan;
}

} // namespace ReplayLinks
