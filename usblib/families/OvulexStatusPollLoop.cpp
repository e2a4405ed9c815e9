/*
 * Tracks whether a movement or a table command is still running, using the status reports of a
 * polled endpoint. Run marks an operation, sends its command and sleeps in short steps until the
 * mark is cleared. A report, a cancel request taken on a tick, or the end of polling clears it,
 * and each leaves a result first. The two operations have separate state, so they can overlap on
 * one loop. The exported functions look the loop pointer up in a registry before using it.
 */
#include "usblib/families/OvulexStatusPollLoop.h"

#include "usblib/LiveObjects.h"
#include "usblib/StatusSharing.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/FamilyConventions.h"

#include <new>

namespace {

// Exported calls accept a loop only while it is listed here, so a null, foreign or destroyed
// pointer is turned down without being dereferenced.
LiveObjects<COvulexStatusPollLoop> g_loops;

// Byte offsets in a status report; the outcome takes two bytes, 2 and 3.
constexpr uint32_t kMovementEndedAt = 0, kOutcomeAt = 2, kTableEndedAt = 32;

// The byte at `at`, 0 when the report is too short to hold it.
uint8_t ByteAt(const uint8_t* bytes, uint32_t length, uint32_t at) { return at < length ? bytes[at] : 0; }

void ReportThunk(void* self, const uint8_t* bytes, uint32_t length)
{
    static_cast<COvulexStatusPollLoop*>(self)->OnReport(bytes, length);
}

void TickThunk(void* self) { static_cast<COvulexStatusPollLoop*>(self)->OnTick(); }

} // namespace

COvulexStatusPollLoop::COvulexStatusPollLoop(void* context, OvulexReportFunction report)
    : Report(report), Context(context), Core(std::make_unique<CUsbStatusPollLoop>())
{
    Core->SetCallbacks(ReportThunk, TickThunk, this);
}

// Polling has to end while the members its callbacks use still exist.
COvulexStatusPollLoop::~COvulexStatusPollLoop() { Stop(); }

void COvulexStatusPollLoop::SetReportCallback(void* context, OvulexReportFunction report)
{
    std::lock_guard<std::mutex> g(CallbackLock);
    Report = report;
    Context = context;
}

int COvulexStatusPollLoop::Start(void* device) { return Core->StartForDevice(device, ovulex::kStatusEndpoint); }

// An operation that has already ended keeps its result; only one still in progress gets
// kPollStopped.
void COvulexStatusPollLoop::Stop()
{
    Core->Stop();
    // No report can end them any more: whoever waits learns that polling stopped.
    for (OperationState* s : {&Movement, &Table})
        if (s->inProgress.load())
            End(*s, ovulex::kPollStopped);
}

// The result must be stored before the mark is cleared: Run reads it as soon as it sees 0 and
// would otherwise return a stale one.
void COvulexStatusPollLoop::End(OperationState& s, uint32_t result)
{
    s.result.store(result);
    s.inProgress.store(0);
}

void COvulexStatusPollLoop::OnReport(const uint8_t* bytes, uint32_t length)
{
    if (ByteAt(bytes, length, kMovementEndedAt) == 1) {
        // Low byte first: bytes 0x05 0x01 give 0x0105, reported as kDeviceError + 261. An outcome
        // of 0 is success and gets no offset.
        const uint32_t outcome =
            ByteAt(bytes, length, kOutcomeAt) | uint32_t(ByteAt(bytes, length, kOutcomeAt + 1)) << 8;
        End(Movement, outcome == 0 ? 0 : ovulex::kDeviceError + outcome);
    }
    // Tested apart from the movement, since one report can end both. The table's end carries no
    // outcome here, so it counts as success.
    if (ByteAt(bytes, length, kTableEndedAt) == 1)
        End(Table, 0);
    // The pair is copied under the lock, so function and context belong together, and called after
    // it is released, so the callback may itself call SetReportCallback without a deadlock. A
    // replaced callback can still get the report being handled.
    OvulexReportFunction report;
    void* context;
    {
        std::lock_guard<std::mutex> g(CallbackLock);
        report = Report;
        context = Context;
    }
    if (report)
        report(context, length, const_cast<uint8_t*>(bytes));
}

void COvulexStatusPollLoop::TakeCancel(OperationState& s, uint32_t canceled, uint32_t canceledAndStopped)
{
    // Taken whole: a request made while this one is handled waits for the next tick.
    const int32_t request = s.cancel.exchange(0);
    if (request == 0)
        return;
    // Request 1 is a plain cancel and 2 a cancel with stop. Here they differ only in the result
    // the waiter gets; no command is sent to the instrument.
    if (request == 1)
        s.result.store(canceled);
    else if (request == 2)
        s.result.store(canceledAndStopped);
    s.inProgress.store(0);
}

void COvulexStatusPollLoop::OnTick()
{
    TakeCancel(Movement, ovulex::kMovementCanceled, ovulex::kMovementCanceledAndStopped);
    TakeCancel(Table, ovulex::kTableCanceled, ovulex::kTableCanceledAndStopped);
}

uint32_t COvulexStatusPollLoop::Run(Operation op, int32_t timeoutMs, const std::function<uint32_t()>& send)
{
    OperationState& s = State(op);
    // Marked before sending, because the end report can arrive before send() returns. Marking
    // afterwards would overwrite that end and leave the wait without one.
    s.inProgress.store(1);
    const uint32_t st = send();
    if (st != 0) {
        // Nothing started: no report will come to end it.
        s.inProgress.store(0);
        return st;
    }
    // The operation stays marked; the caller learns of its end through InProgress and Result.
    if (timeoutMs == 0)
        return 0;
    const uint64_t start = family::TickMs();
    while (s.inProgress.load()) {
        // A negative timeout skips this test and waits without limit. On a timeout the mark is
        // left set, as the instrument may still be working; a later report, cancel or stop clears
        // it.
        if (timeoutMs > 0 && static_cast<uint32_t>(family::TickMs() - start) >= static_cast<uint32_t>(timeoutMs))
            return op == Operation::Movement ? ovulex::kMovementTimeout : ovulex::kTableTimeout;
        family::SleepMs(ovulex::kPollMs);
    }
    return s.result.load();
}

COvulexStatusPollLoop* OvulexFindLoop(void* loop) { return g_loops.Find(loop); }

namespace {

uint32_t Cancel(void* loop, COvulexStatusPollLoop::Operation op, int32_t request)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    // Only files the request. The waiter is let go at the next tick, so this returns before the
    // operation is marked as ended.
    l->RequestCancel(op, request);
    return 0;
}

uint8_t InProgress(void* loop, COvulexStatusPollLoop::Operation op)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    // An unknown loop reads as not in progress, the same answer as an idle one.
    return l && l->InProgress(op) ? 1 : 0;
}

void Mark(void* loop, COvulexStatusPollLoop::Operation op)
{
    if (COvulexStatusPollLoop* l = OvulexFindLoop(loop))
        l->MarkInProgress(op);
}

uint32_t ResultOf(void* loop, COvulexStatusPollLoop::Operation op)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    // Here an unknown loop does show, as an invalid-parameter code in place of a result.
    return l ? l->Result(op) : usbstatus::kInvalidParameter;
}

} // namespace

extern "C" {

void* Ovulex_CreateLoop(void* context, OvulexReportFunction report)
{
    // An exception must not cross the C interface, so running out of memory comes back as null.
    try {
        return g_loops.Add(new COvulexStatusPollLoop(context, report));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

uint32_t Ovulex_DestroyLoop(void* loop)
{
    // Removing the entry first means that a second destroy of the same pointer finds nothing and
    // returns 0 instead of deleting twice.
    if (!g_loops.Remove(loop))
        return 0;
    delete static_cast<COvulexStatusPollLoop*>(loop); // stops polling first
    return 0;
}

uint32_t Ovulex_Init(void* loop, void* context, OvulexReportFunction report)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    l->SetReportCallback(context, report);
    return 0;
}

uint32_t Ovulex_StartPoll(void* loop, void* handle)
{
    COvulexStatusPollLoop* l = OvulexFindLoop(loop);
    if (!l)
        return usbstatus::kInvalidParameter;
    return static_cast<uint32_t>(l->Start(handle));
}

uint32_t Ovulex_StopPoll(void* loop)
{
    // Stopping an unknown loop counts as done, whereas starting one is an error.
    if (COvulexStatusPollLoop* l = OvulexFindLoop(loop))
        l->Stop();
    return 0;
}

uint32_t Ovulex_CancelPoolLoop(void* loop) { return Cancel(loop, COvulexStatusPollLoop::Operation::Movement, 1); }

uint32_t Ovulex_CancelPoolLoopAndStopMovement(void* loop)
{
    return Cancel(loop, COvulexStatusPollLoop::Operation::Movement, 2);
}

uint8_t Ovulex_GetInMovement(void* loop) { return InProgress(loop, COvulexStatusPollLoop::Operation::Movement); }
void Ovulex_SetInMovement(void* loop) { Mark(loop, COvulexStatusPollLoop::Operation::Movement); }
uint32_t Ovulex_GetMovementError(void* loop) { return ResultOf(loop, COvulexStatusPollLoop::Operation::Movement); }
uint8_t Ovulex_GetInTable(void* loop) { return InProgress(loop, COvulexStatusPollLoop::Operation::Table); }
void Ovulex_SetInTable(void* loop) { Mark(loop, COvulexStatusPollLoop::Operation::Table); }
uint32_t Ovulex_GetTableError(void* loop) { return ResultOf(loop, COvulexStatusPollLoop::Operation::Table); }

} // extern "C"
