#pragma once
// What leak and reference correction and trace import need of higher modules (the bundle,
// the file selector, the trace-properties window, the trace buffers, the amplifier model).
// Filled at start-up; unset entries answer neutrally.
#include "trees/TreeNode.h"

#include <QString>
#include <cstdint>

namespace TraceImport {

struct Hooks {
    // The file-selection service: a file to open, empty when cancelled.
    QString (*selectFile)(const QString& title, const QString& folder, const QString& filter) = nullptr;
    bool (*bundleOpen)() = nullptr;
    // Rewrites the trace's stored record in the data file's tree part; false on failure.
    bool (*replaceStoredTrace)(TreeNode trace) = nullptr;
    // The core's trace table selects the current trace again after an import.
    void (*selectCurrentTrace)() = nullptr;
    // Trace-properties window: the reference-subtraction switch and the trace-buffer number
    // (0 none) of a 0-based slot.
    bool (*slotSubtractsReference)(int32_t slot) = nullptr;
    int32_t (*slotTraceBuffer)(int32_t slot) = nullptr;
    // Subtracts trace buffer 0..3 from the trace's loaded samples.
    void (*subtractTraceBuffer)(TreeNode trace, int32_t buffer) = nullptr;
    // Amplifier model: a multi-channel amplifier is active; the name of AD channel 0..16.
    bool (*multiChannel)() = nullptr;
    QString (*adChannelName)(int32_t index) = nullptr;
};
Hooks& hooks();

// The start folders of the three readers, taken from the data path when each is first used.
void ResetFolders();

} // namespace TraceImport
