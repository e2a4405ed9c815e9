// Trace import from outside files into the data file's current trace: an ASCII column
// (QG_IMPORT_KIND 1) or raw little-endian floats (2). A stored trace of a few points waits in
// a data file of this process; each input is imported over it.
#include "cmake/FuzzFile.h"
#include "base/ArrayPrims.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"
#include "trees/TraceImport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QTemporaryFile>

#include <vector>

namespace {

QString gInput;
float gTable[4][64];
// Stays null when the initialisation gives up early; the first input then stops the process
// instead of fuzzing nothing.
TreeNode gTrace = nullptr;

// Lends one of four tables. The capacity is in bytes, 64 floats * 4 = 256, and is set even when
// the index is out of range and the result is null.
float* TableBuffer(int32_t index, int64_t& capacity)
{
    capacity = sizeof(gTable[0]);
    return index >= 0 && index < 4 ? gTable[index] : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    Settings::values().maxSamplePoints = 4096;
    Settings::values().maxFileBytes = int64_t(1) << 40;
    Settings::values().shownTraces = 4;
    Settings::values().subtractLeak = false;
    Settings::values().subRefSeries = false;
    Settings::values().subtractZero = false;
    Settings::values().subTBuffers = false;
    ScratchBufferAlloc(16 * 4096);
    PulsTree::links().traceTableBuffer = &TableBuffer;
    // Takes the place of the file choice: gInput is read at each call, so an import gets the path
    // that the current input was written to.
    TraceImport::hooks().selectFile = [](const QString&, const QString&, const QString&) { return gInput; };
    TraceImport::hooks().bundleOpen = [] { return true; };
    // File and tree are never deleted, since every later import works on them.
    auto* file = new QTemporaryFile;
    if (!file->open())
        return 0;
    file->write(QByteArray(256, '\0'));
    auto* tree = new PulsTree("Pul", nullptr);
    if (!tree->newFile(file))
        return 0;
    TreeNode series = PulsTree::NewSeries(PulsTree::LastGroup(), true);
    TreeNode sweep = PulsTree::NewSweep(series, 0);
    static std::vector<float> samples(16, 9.0f);
    gTrace = PulsTree::NewTrace(sweep, 0);
    Puls::TraceRec* r = Puls::trace(gTrace);
    r->DataFormat = 2;
    r->DataFactor = r->ScaleFactor = 1.0;
    r->SampleBuffer = samples.data();
    r->BufferBytes = int32_t(samples.size() * 4);
    r->LoadedPoints = r->DataPoints = int32_t(samples.size());
    r->TraceSlot = 1;
    PulsTree::StoreTrace(gTrace, false);
    // The record lets go of the samples once they are stored. Pointer, size and loaded count are
    // cleared together, while DataPoints stays at 16, so the trace counts as stored but not
    // loaded.
    r->SampleBuffer = nullptr;
    r->BufferBytes = 0;
    r->LoadedPoints = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gTrace)
        __builtin_trap();   // the data file could not be made
    gInput = QString::fromStdString(FuzzFile(data, size, "import"));
    // Set again for each input, so that every import starts at the same trace. The trace itself is
    // not rebuilt; what one import leaves in it is there for the next.
    PulsTree::currentTrace = PulsTree::currentNode = gTrace;
    // The kind is fixed when the program is built, so each kind needs a build of its own.
    PulsTree::ImportTrace(QG_IMPORT_KIND);
    return 0;
}
