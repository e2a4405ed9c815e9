#pragma once
// The host side of an automated instrument's status reports. The instrument
// runs a movement or a clamp-amplifier table by itself and reports its end on
// interrupt IN endpoint 0x81; this loop receives those reports (through the
// core's shared status poll), keeps the state of the one movement and the one
// table that may be in progress, turns cancel requests into results on the
// poll thread's tick, and lets a blocking command wait for its operation.
//
// Report layout read here: byte 0 = 1 ends the movement, bytes 2-3 its outcome
// (0 success, n the device's error 0xA0110000 + n), byte 32 = 1 ends the table.
// A shorter report counts its missing bytes as 0; nothing past the transfer is
// read. Every report, with or without news, goes to the report callback.
//
// The report and tick handlers are bound to the core loop when the loop is
// made, so a loop whose owner never calls Init still sees the instrument's
// reports. Flags, results and requests are shared between the caller's and the
// poll thread and are atomics; a result is always stored before its flag
// clears, so a waiter that sees the flag clear reads the result that ended it.

#include "usblib/OvikUsbExport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class CUsbStatusPollLoop;

// Codes of the loop's own results.
namespace ovulex {
constexpr uint32_t kMovementTimeout = 0xA0111001;
constexpr uint32_t kMovementCanceled = 0xA0111002;
constexpr uint32_t kMovementCanceledAndStopped = 0xA0111003;
constexpr uint32_t kTableTimeout = 0xA0112001;
constexpr uint32_t kTableCanceled = 0xA0112002;
constexpr uint32_t kTableCanceledAndStopped = 0xA0112003;
constexpr uint32_t kPollStopped = 0xE0100600;
constexpr uint32_t kDeviceError = 0xA0110000; // + the instrument's outcome
constexpr uint32_t kStatusEndpoint = 0x81;
constexpr uint32_t kPollMs = 10;
} // namespace ovulex

using OvulexReportFunction = void (*)(void* context, uint32_t length, uint8_t* bytes);

class OVIKUSB_API COvulexStatusPollLoop {
public:
    enum class Operation { Movement, Table };

    COvulexStatusPollLoop(void* context, OvulexReportFunction report);
    COvulexStatusPollLoop(const COvulexStatusPollLoop&) = delete;
    COvulexStatusPollLoop& operator=(const COvulexStatusPollLoop&) = delete;
    virtual ~COvulexStatusPollLoop();

    void SetReportCallback(void* context, OvulexReportFunction report);
    // 0 when started, 1 when it already runs.
    int Start(void* device);
    // Ends the poll thread; an operation still in progress then ends with kPollStopped.
    void Stop();

    bool InProgress(Operation op) const { return State(op).inProgress.load() != 0; }
    void MarkInProgress(Operation op) { State(op).inProgress.store(1); }
    uint32_t Result(Operation op) const { return State(op).result.load(); }
    void RequestCancel(Operation op, int32_t request) { State(op).cancel.store(request); }

    // The waiting rule of every command that starts an operation: mark it in
    // progress, send (a failed send clears the mark again and is answered),
    // answer 0 at once for timeout 0, else poll the mark every 10 ms on the
    // families' clock until it clears (negative timeout: however long) or the
    // timeout has passed while it is still set (the timeout code; the
    // operation goes on). Otherwise the operation's result.
    uint32_t Run(Operation op, int32_t timeoutMs, const std::function<uint32_t()>& send);

    // The handlers the core loop calls on its thread (public for the core's binding).
    void OnReport(const uint8_t* bytes, uint32_t length);
    void OnTick();

private:
    struct OperationState {
        std::atomic<uint8_t> inProgress{0};
        std::atomic<uint32_t> result{0};
        std::atomic<int32_t> cancel{0};
    };
    OperationState& State(Operation op) { return op == Operation::Movement ? Movement : Table; }
    const OperationState& State(Operation op) const { return op == Operation::Movement ? Movement : Table; }
    void TakeCancel(OperationState& s, uint32_t canceled, uint32_t canceledAndStopped);
    static void End(OperationState& s, uint32_t result);

    OperationState Movement;
    OperationState Table;
    std::mutex CallbackLock; // callback and context change together
    OvulexReportFunction Report = nullptr;
    void* Context = nullptr;
    std::unique_ptr<CUsbStatusPollLoop> Core;
};

extern "C" {
OVIKUSB_API void* Ovulex_CreateLoop(void* context, OvulexReportFunction report);
OVIKUSB_API uint32_t Ovulex_DestroyLoop(void* loop);
OVIKUSB_API uint32_t Ovulex_Init(void* loop, void* context, OvulexReportFunction report);
OVIKUSB_API uint32_t Ovulex_StartPoll(void* loop, void* handle);
OVIKUSB_API uint32_t Ovulex_StopPoll(void* loop);
OVIKUSB_API uint32_t Ovulex_CancelPoolLoop(void* loop);
OVIKUSB_API uint32_t Ovulex_CancelPoolLoopAndStopMovement(void* loop);
OVIKUSB_API uint8_t Ovulex_GetInMovement(void* loop);
OVIKUSB_API void Ovulex_SetInMovement(void* loop);
OVIKUSB_API uint32_t Ovulex_GetMovementError(void* loop);
OVIKUSB_API uint8_t Ovulex_GetInTable(void* loop);
OVIKUSB_API void Ovulex_SetInTable(void* loop);
OVIKUSB_API uint32_t Ovulex_GetTableError(void* loop);
}

// The live loop behind a pointer given back by a caller; null for a null,
// stale or foreign pointer.
COvulexStatusPollLoop* OvulexFindLoop(void* loop);
