// Leak add-back and reference subtraction of loaded traces, the corrections after a load,
// replacing a stored trace by imported samples, and the labels of trace sources and slots.
#include "trees/TraceImport.h"

#include "base/LinkRegister.h"
#include "trees/IgorWave.h"
#include "trees/PulsTree.h"

#include "base/ArrayPrims.h"
#include "settings/Settings.h"

#include <QFile>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Puls;

namespace TraceImport {
namespace {
QString gFolders[3];   // text, binary, Igor
bool gFolderSet[3] = {false, false, false};
} // namespace

Hooks& hooks()
{
    static Hooks h;
    return h;
}
QG_LINK_TABLE("TraceImport", &hooks(),
              selectFile, bundleOpen, replaceStoredTrace, selectCurrentTrace, slotSubtractsReference,
              slotTraceBuffer, subtractTraceBuffer, multiChannel, adChannelName);

void ResetFolders()
{
    for (int i = 0; i < 3; ++i) {
        gFolders[i].clear();
        gFolderSet[i] = false;
    }
}

// Each reader keeps the data path it saw first.
static QString StartFolder(int reader)
{
    if (!gFolderSet[reader]) {
        gFolders[reader] = Settings::Path(Settings::PathKey::DataPath);
        gFolderSet[reader] = true;
    }
    return gFolders[reader];
}

} // namespace TraceImport

namespace {
PulsTree* ImportTree() { return PulsTree::instance(); }
const Settings::Values& ImportConfig() { return Settings::values(); }

// A zero-filled float block that cannot throw; empty when it cannot be had.
bool ZeroFloats(std::vector<float>& v, int64_t n)
{
    try {
        v.assign(size_t(std::max<int64_t>(n, 0)), 0.0f);
    } catch (...) {
        return false;
    }
    return true;
}
} // namespace

// ---- leak trace ----

TreeNode PulsTree::leakTraceOf(TreeNode t)
{
    if (!t)
        return nullptr;
    TreeNode sweep = parentNode(t);
    if (!sweep)
        return nullptr;
    // A lookup: the queried trace is left as it is.
    TreeNode leak = nullptr;
    for (int32_t i = 1; i <= childCount(sweep) && !leak; ++i) {
        TraceRec* r = trace(childNode(sweep, i));
        if ((r->DataKind & KindLeak) && r->TraceCount != 0)
            leak = childNode(sweep, i);
    }
    if (!leak) {
        report(QStringLiteral("Leak trace not found!"));
        return nullptr;
    }
    if (trace(leak)->LeakTraces != 0)
        report(QStringLiteral("Warning - using single leak instead of averaged leak."));
    return leak;
}

TreeNode PulsTree::LeakTraceOf(TreeNode t)
{
    return ImportTree() ? ImportTree()->leakTraceOf(t) : nullptr;
}

// Adds the sweep's leak trace to the trace's loaded samples (steps shared by the load and the
// undo of the leak subtraction).
bool PulsTree::addLeak(TreeNode t)
{
    TraceRec* r = trace(t);
    if (ImportConfig().subtractLeak || r->LeakTraces < 1 || r->LeakTraceId < 1 || (r->DataKind & KindLeak))
        return true;
    TreeNode leak = leakTraceOf(t);
    if (!leak)
        return false;
    float* leakSamples = nullptr;
    if (!loadTemp(leak, 0, leakSamples, r->LoadedPoints, r->LoadedFirst, true) || !leakSamples)
        return false;
    // The leak may hold fewer points than the trace: add only what both have.
    const int32_t n = std::min(r->LoadedPoints, trace(leak)->LoadedPoints);
    if (n < r->LoadedPoints)
        emit sigCrit(QStringLiteral("Leak trace has %1 points, trace %2: leak added to the first %1 only!")
                         .arg(trace(leak)->LoadedPoints)
                         .arg(r->LoadedPoints));
    if (n > 0)
        AddFloat(r->SampleBuffer, leakSamples, r->SampleBuffer, n);
    return true;
}

bool PulsTree::loadLeakCorrected(TreeNode t, long count, long first)
{
    if (!t || nodeIndex(t) > 32 || !loadRaw(t, count, first))
        return false;
    return addLeak(t);
}

bool PulsTree::undoLeakSubtract(TreeNode t)
{
    if (!t || !trace(t)->SampleBuffer)
        return false;
    return addLeak(t);
}

bool PulsTree::LoadLeakCorrectedTrace(TreeNode t, int64_t count, int64_t first)
{
    if (!ImportTree() || !ImportTree()->loadLeakCorrected(t, long(count), long(first)))
        return false;
    return FinishTraceLoad(t);
}

// ---- reference series and trace buffers ----

bool PulsTree::subReference(TreeNode t)
{
    if (!t)
        return false;
    if (!ImportConfig().subRefSeries)
        return true;
    if (!referenceSeries) {
        report(QStringLiteral("No reference series selected!"));
        return false;
    }
    TreeNode sweepNode = parentNode(t);
    if (!sweepNode)
        return false;
    TraceRec* r = trace(t);
    const int32_t slot = r->TraceSlot - 1;
    const auto& h = TraceImport::hooks();
    if (slot < 0 || slot > 31 || !h.slotSubtractsReference || !h.slotSubtractsReference(slot) ||
        r->LoadedFirst != 0)
        return true;

    TreeNode refSweep = nullptr;
    for (int32_t i = 1; i <= childCount(referenceSeries) && !refSweep; ++i)
        if (sweep(childNode(referenceSeries, i))->SweepCount == sweep(sweepNode)->SweepCount)
            refSweep = childNode(referenceSeries, i);
    if (!refSweep) {
        report(QStringLiteral("Corresponding sweep in reference series missing!"));
        return false;
    }
    TreeNode ref = nullptr;
    for (int32_t i = 1; i <= childCount(refSweep) && !ref; ++i)
        if (trace(childNode(refSweep, i))->TraceSlot == r->TraceSlot)
            ref = childNode(refSweep, i);
    if (!ref) {
        report(QStringLiteral("Corresponding trace in reference series missing!"));
        return false;
    }
    TraceRec* rr = trace(ref);
    std::vector<float> buffer;
    if (rr->DataPoints < 0 || !ZeroFloats(buffer, rr->DataPoints)) {
        report(QStringLiteral("No temp buffer for reference subtraction !"));
        return false;
    }
    float* savedBuffer = rr->SampleBuffer;
    const int32_t savedBytes = rr->BufferBytes;
    rr->SampleBuffer = buffer.data();
    rr->BufferBytes = int32_t(std::min<int64_t>(int64_t(buffer.size()) * 4, INT32_MAX));
    const bool loaded = loadLeakCorrected(ref, rr->DataPoints, 0);
    const int32_t refPoints = rr->LoadedPoints;
    rr->SampleBuffer = savedBuffer;
    rr->BufferBytes = savedBytes;
    if (!loaded || refPoints < r->LoadedPoints) {
        report(QStringLiteral("Trace length' not equal during reference subtraction !"));
        return false;
    }
    if (r->LoadedPoints > 0)
        SubFloat(r->SampleBuffer, buffer.data(), r->SampleBuffer, r->LoadedPoints);
    return true;
}

bool PulsTree::subTraceBuff(TreeNode t)
{
    if (!t)
        return false;
    if (!ImportConfig().subTBuffers)
        return true;
    const int32_t slot = trace(t)->TraceSlot - 1;
    const auto& h = TraceImport::hooks();
    const int32_t n = slot >= 0 && slot <= 36 && h.slotTraceBuffer ? h.slotTraceBuffer(slot) : 0;
    if (n > 0 && h.subtractTraceBuffer)
        h.subtractTraceBuffer(t, n - 1);
    return true;
}

bool PulsTree::FinishTraceLoad(TreeNode t)
{
    if (!ImportTree() || !t)
        return false;
    TraceRec* r = trace(t);
    if (ImportConfig().subtractZero && r->ZeroOffset != 0)
        subtractZeroOffset(t);
    ImportTree()->subReference(t);
    if (!FilterTraceBySlot(t))
        return false;
    ImportTree()->subTraceBuff(t);
    return true;
}

// ---- import ----

void PulsTree::ImportTrace(int32_t kind)
{
    if (ImportTree())
        ImportTree()->importTrace(kind);
}

void PulsTree::importTrace(int32_t kind)
{
    scratchBuffer();
    if (links().acquiring && links().acquiring()) {
        report(QStringLiteral("Import trace: not possible while acquiring!"));
        return;
    }
    const auto& h = TraceImport::hooks();
    if (!h.bundleOpen || !h.bundleOpen())
        return;
    if (links().bundleReadOnly && links().bundleReadOnly()) {
        report(QStringLiteral("Import trace: file is read-only!"));
        return;
    }
    TreeNode t = currentTrace;
    if (!t || currentNode != t) {
        report(QStringLiteral("Import trace: no trace selected!"));
        return;
    }
    if (trace(t)->DataPoints > ImportConfig().maxSamplePoints) {
        report(QStringLiteral("Import trace: data points larger than Max. Trace Points!"));
        return;
    }
    switch (kind) {
    case ImportText:
        importText(t, TraceImport::StartFolder(0));
        break;
    case ImportBinary:
        importBinary(t, TraceImport::StartFolder(1));
        break;
    case ImportIgor:
        importIgor(t, TraceImport::StartFolder(2));
        break;
    default:
        emit sigCrit(QStringLiteral("Import trace: unknown import format!"));
        break;
    }
    if (h.selectCurrentTrace)
        h.selectCurrentTrace();
}

static QString AskFile(const QString& title, const QString& folder, const QString& filter)
{
    const auto& h = TraceImport::hooks();
    return h.selectFile ? h.selectFile(title, folder, filter) : QString();
}

bool PulsTree::importBinary(TreeNode t, const QString& folder)
{
    const QString path = AskFile(QStringLiteral("Open Binary File"), folder,
                                 QStringLiteral("Binary Files (*.bin)"));
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("Import trace: cannot open \"%1\"!").arg(path));
        return false;
    }
    const int64_t n = trace(t)->DataPoints;
    if (file.size() < n * 4) {
        report(QStringLiteral("Import trace: \"%1\" holds %2 bytes, %3 needed!")
                   .arg(path).arg(file.size()).arg(n * 4));
        return false;
    }
    std::vector<float> values;
    if (!ZeroFloats(values, n)) {
        emit sigCrit(QStringLiteral("No temp buffer for trace import !"));
        return false;
    }
    const QByteArray bytes = file.read(n * 4);
    if (bytes.size() != n * 4) {
        report(QStringLiteral("Import trace: cannot read \"%1\"!").arg(path));
        return false;
    }
    for (int64_t i = 0; i < n; ++i) {
        quint32 w = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
        std::memcpy(&values[size_t(i)], &w, 4);
    }
    return storeImported(t, values.data());
}

bool PulsTree::importIgor(TreeNode t, const QString& folder)
{
    const QString path = AskFile(QStringLiteral("IGOR-wave"), folder, QStringLiteral("Igor Files (*.ibw)"));
    if (path.isEmpty())
        return false;
    // Whatever the reader refuses, the user learns which file it was.
    const int32_t n = trace(t)->DataPoints;
    std::vector<float> values;
    auto read = [&]() -> bool {
        if (!ZeroFloats(values, n)) {
            emit sigCrit(QStringLiteral("No temp buffer for trace import !"));
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            emit sigCrit(QStringLiteral("Error reading IGOR-wave !"));
            return false;
        }
        int32_t count = 0;
        const int32_t result = Igor::ReadBinaryWave(&file, values.data(), 1, n, count);
        if (result == Igor::kBadArguments) {
            emit sigCrit(QStringLiteral("Parameter error reading IGOR-wave !"));
            return false;
        }
        if (result == Igor::kNotFloat) {
            report(QStringLiteral("IGOR-wave is not of type 4-byte real (float) !"));
            return false;
        }
        if (result == Igor::kUnknownVersion || result == Igor::kUnknownType) {
            emit sigCrit(QStringLiteral("IGOR-wave has an unknown data format !"));
            return false;
        }
        if (result != Igor::kOk) {
            emit sigCrit(QStringLiteral("Error reading IGOR-wave !"));
            return false;
        }
        file.close();
        if (count < n) {
            report(QStringLiteral("IGOR-wave has less points than trace !"));
            return false;
        }
        return true;
    };
    if (!read()) {
        report(QStringLiteral("Import trace: cannot read \"%1\"!").arg(path));
        return false;
    }
    return storeImported(t, values.data());
}

bool PulsTree::importText(TreeNode t, const QString& folder)
{
    const QString path = AskFile(QStringLiteral("Open Ascii/Text File"), folder,
                                 QStringLiteral("Text Files (*.asc *.txt)"));
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        report(QStringLiteral("Import trace: cannot open \"%1\"!").arg(path));
        return false;
    }
    const int32_t n = trace(t)->DataPoints;
    std::vector<float> values;
    if (!ZeroFloats(values, n)) {
        emit sigCrit(QStringLiteral("No temp buffer for trace import !"));
        return false;
    }
    QTextStream in(&file);
    int32_t read = 0;
    while (read < n) {
        const QString line = in.readLine();
        if (line.isNull())
            break;
        bool ok = false;
        const float x = line.simplified().toFloat(&ok);
        if (!ok)
            break;
        values[size_t(read++)] = x;
    }
    if (read < n) {
        // Storing a partly filled trace would put zeros where data was.
        report(QStringLiteral("Import trace: \"%1\" has only %2 numeric lines, %3 needed; nothing imported!")
                   .arg(path).arg(read).arg(n));
        return false;
    }
    return storeImported(t, values.data());
}

bool PulsTree::storeImported(TreeNode t, float* values)
{
    if (!t || !values)
        return false;
    TraceRec* r = trace(t);
    float* saved = r->SampleBuffer;
    const int32_t savedBytes = r->BufferBytes;
    r->SampleBuffer = values;
    r->BufferBytes = int32_t(std::min<int64_t>(int64_t(r->DataPoints) * 4, INT32_MAX));
    r->LoadedPoints = r->DataPoints;
    r->LoadedFirst = 0;
    r->YRangeValid = 0;
    setTraceYRange(t, values, r->DataPoints);
    const bool stored = storeTrace(t, true);
    if (stored && links().resetTraceTable)
        links().resetTraceTable();
    r->SampleBuffer = saved;
    r->BufferBytes = savedBytes;
    const auto& h = TraceImport::hooks();
    if (h.replaceStoredTrace && !h.replaceStoredTrace(t))
        emit sigCrit(QStringLiteral("Bundle: error replacing trace! "));
    return stored;
}

// ---- labels and slots ----

QString PulsTree::monitorName(int32_t index)
{
    if (ImportConfig().activeAmpl == 0) {
        static const char* const kNames[] = {"I-mon", "V-mon", "I-comp", "V-cel"};
        return index >= 0 && index < 4 ? QString::fromLatin1(kNames[index]) : QStringLiteral("-");
    }
    const auto& h = TraceImport::hooks();
    if (h.multiChannel && h.multiChannel())
        return (index % 2 == 0 ? QStringLiteral("Imon-") : QStringLiteral("Vmon-")) + QString::number(index / 2 + 1);
    return index == 0 ? QStringLiteral("I-mon") : index == 1 ? QStringLiteral("V-mon") : QStringLiteral("-");
}

QString PulsTree::traceLabel(int32_t kind, int32_t index)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Trace %1").arg(index + 1);
    case 1:
        return monitorName(index);
    case 2: {
        if (index == 18 || index == 21)
            return QStringLiteral("MuxAdc");
        const auto& h = TraceImport::hooks();
        if (index >= 0 && index <= 16 && h.adChannelName)
            return h.adChannelName(index);
        return QStringLiteral("Adc-") + QString::number(index);
    }
    case 3: {
        const int32_t channels = amplifierChannels();
        if (index < channels)
            return QStringLiteral("Leak_") + monitorName(index);
        return QStringLiteral("Leak_Single-") + QString::number(index - channels + 1);
    }
    case 4:
        return index == 0 ? QStringLiteral("Dig-in (word)") : QStringLiteral("Dig-in ") + QString::number(index - 1);
    case 5:
        return QStringLiteral("Virtual-") + QString::number(index + 1);
    case 6: {
        static const char* const kNames[] = {"LockIn_CM", "LockIn_GM", "LockIn_GS", "LockIn_Real(Y)",
                                             "LockIn_Imag(Y)", "LockIn_DC", "LockIn_Avg", "LockIn_CV",
                                             "LockIn_GP", "LockIn_Admit(Y)", "LockIn_Phase",
                                             "LockIn_Real(Z)", "LockIn_Imag(Z)", "LockIn_Imp|Z|"};
        return index >= 1 && index <= 14 ? QString::fromLatin1(kNames[index - 1]) : QString();
    }
    case 7: {
        static const char* const kNames[] = {"Chirp_Avg", "Chirp_Phase", "Chirp_Admit(Y)", "Chirp_Real(Y)",
                                             "Chirp_Imag(Y)", "Chirp_Real(Z)", "Chirp_Imag(Z)", "Chirp_Imp|Z|"};
        return index >= 21 && index <= 28 ? QString::fromLatin1(kNames[index - 21]) : QString();
    }
    case 8: {
        static const char* const kNames[] = {"Photo_W1", "Photo_W2", "Photo_W3", "Photo_R", "Photo_Ca"};
        return index >= 1 && index <= 5 ? QString::fromLatin1(kNames[index - 1]) : QString();
    }
    case 9: {
        static const char* const kNames[] = {"Image_W1", "Image_W2", "Image_W3", "Image_R", "Image_Ca"};
        if (index < 0)
            return QString();
        return QString::fromLatin1(kNames[index % 5]) + QLatin1Char('_') + QString::number(index / 5 + 1);
    }
    case 10:
    case 11:
        return QString();
    default:
        return kind > 11 ? QStringLiteral("-") : QString();
    }
}

void PulsTree::TraceLabelText(int32_t kind, int32_t index, char* buffer, int32_t size)
{
    if (!buffer || size < 1)
        return;
    const QByteArray text = traceLabel(kind, index).toLatin1();
    const int32_t n = std::min<int32_t>(text.size(), size - 1);
    std::memcpy(buffer, text.constData(), size_t(n));
    buffer[n] = 0;
}

int32_t PulsTree::slotOf(int32_t kind, int32_t index, int32_t fallback)
{
    if (kind == 0 && index >= 32 && index <= 35)
        return index + 1;
    const int32_t shown = std::min<int32_t>(ImportConfig().shownTraces, Settings::kSlots - 1);
    for (int32_t s = 1; s <= shown; ++s)
        if (ImportConfig().traceTcKind[s] == kind && ImportConfig().traceTcEnumerator[s] == index)
            return s;
    for (int32_t s = 1; s <= shown; ++s)
        if (ImportConfig().traceTcKind[s] == 0 && ImportConfig().traceTcEnumerator[s] == fallback)
            return s;
    return -1;
}

int32_t PulsTree::slotOrDefault(int32_t kind, int32_t slot)
{
    const int32_t s = slotOf(kind, slot - 1, slot - 1);
    if (s > 0)
        return s;
    return slot - 1 < 37 ? slot : 1;
}

void PulsTree::slotLabelParts(int32_t slot, int32_t& kind, int32_t& indexPlus1)
{
    kind = 0;
    indexPlus1 = 0;
    if (slot < 0 || slot >= Settings::kSlots)
        return;
    kind = ImportConfig().traceTcKind[slot];
    indexPlus1 = ImportConfig().traceTcEnumerator[slot] + 1;
}

int32_t PulsTree::currentTraceIndex()
{
    return currentTrace ? nodeIndex(currentTrace) : 0;
}

bool PulsTree::slotFree(TreeNode t, int32_t slot)
{
    TreeNode sweepNode = t ? parentNode(t) : nullptr;
    if (!sweepNode)
        return true;
    for (int32_t i = 1; i <= childCount(sweepNode); ++i)
        if (trace(childNode(sweepNode, i))->TraceSlot == slot)
            return false;
    return true;
}
