// The current trace as a file of its own: the samples its display slot shows, written as ASCII
// lines, raw 4-byte floats, a stimulus template or an Igor binary wave.
#include "display/Replay.h"
#include "display/ReplayInternal.h"

#include "acquisition/TraceTable.h"
#include "app/Alert.h"
#include "base/NumberFormat.h"
#include "base/ReplacingFile.h"
#include "settings/Settings.h"
#include "trees/Bundle.h"
#include "trees/IgorWaveWriter.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace Replay {

namespace {

// Path in the local 8-bit encoding, shared by all export kinds. A zero first byte means that no
// name has been set yet.
char g_traceFileName[256] = {};

// Volts of a template for a trace stored in nano-units (data-kind bit 3).
constexpr double kTemplateFactor = 999999999.9999996;
constexpr int16_t kNanoUnitsBit = 0x08;

void IoError(const char* text)
{
    if (links().ioError)
        links().ioError(text);
    else
        Alert::IoError(text);
}

// Asks for the file; the chosen path stays the default of the next export.
bool ChooseFile(const char* defaultName, const char* title, const char* extension)
{
    // The default name is used only while no path is held. After an export to "cell.asc", a binary
    // export starts from that path and not from "trace".
    if (g_traceFileName[0] == 0)
        std::snprintf(g_traceFileName, sizeof g_traceFileName, "%s", defaultName);
    if (links().selectFile)
        return links().selectFile(g_traceFileName, int32_t(sizeof g_traceFileName), title, extension);
    return Bundle::SelectFile(g_traceFileName, int32_t(sizeof g_traceFileName), title, nullptr, extension, 0, false);
}

QString ChosenPath() { return QString::fromLocal8Bit(g_traceFileName); }

// The export replaces an earlier file of that name only once all of it is written.
void WriteWhole(const QByteArray& bytes)
{
    // Nothing is replaced until commit succeeds, so a failed write is reported without committing.
    ReplacingFile file;
    if (!file.open(ChosenPath())) {
        IoError("Error opening file");
        return;
    }
    if (!file.write(bytes) || !file.commit())
        IoError(QStringLiteral("Error writing file %1 (%2)").arg(ChosenPath(), file.errorString()).toLocal8Bit().constData());
}

void WriteAscii(const std::vector<float>& samples)
{
    QByteArray text;
    for (float v : samples) {
        // Declared inside the loop so that each sample starts with a zeroed buffer and no digits
        // of the previous one remain.
        char line[32] = {};
        AppendScientific(line, int32_t(sizeof line), double(v), 14);
        text.append(line);
        text.append("\r\n");
    }
    WriteWhole(text);
}

void WriteFloats(const std::vector<float>& samples)
{
    // Four bytes per sample with no header: 3 samples make a block of 12 bytes.
    QByteArray block(int(samples.size() * 4), '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        quint32 bits;
        std::memcpy(&bits, &samples[i], 4);
        // Fixes the byte order whatever the machine: 1.0 has the bits 0x3F800000 and is written as
        // 00 00 80 3F.
        qToLittleEndian<quint32>(bits, reinterpret_cast<uchar*>(block.data()) + 4 * i);
    }
    WriteWhole(block);
}

} // namespace

void ResetExportState() { g_traceFileName[0] = 0; }

// Copies the part of the loaded samples that lies in the X range of the trace's slot. The output
// is cleared first, so it is empty whenever false is returned.
bool VisibleSamples(TreeNode t, std::vector<float>& samples)
{
    samples.clear();
    if (!t)
        return false;
    const float* data = TraceTable::TraceData(t, true);
    const Puls::TraceRec* r = Puls::trace(t);
    const double dx = r->XInterval;
    // The interval is a divisor below, so zero, negative and non-finite values are refused here.
    if (!data || r->LoadedPoints <= 0 || !std::isfinite(dx) || dx <= 0)
        return false;
    double xMin = 0, xMax = 0;
    TraceTable::GetXRange(PulsTree::TraceSlot(t), xMin, xMax);
    // The first loaded value is sample number LoadedFirst, so positions are worked out as sample
    // numbers and turned into offsets only for the copy.
    const int64_t first = std::max<int64_t>(0, r->LoadedFirst);
    const int64_t last = first + r->LoadedPoints - 1;
    // Points on the range's ends count as inside it.
    const double lo = std::ceil(xMin / dx - 1e-9), hi = std::floor(xMax / dx + 1e-9);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return false;
    // With an interval of 0.001, a range of 0.01 to 0.02 and 15 points loaded from 0, lo is 10 and
    // hi is 20; the result runs from 10 to 14, five samples. A range starting at 0.03 gives 30
    // against 14 and therefore nothing.
    const int64_t j0 = std::max<int64_t>(first, int64_t(std::max(lo, -1.0)));
    const int64_t j1 = std::min<int64_t>(last, int64_t(std::min(hi, double(last) + 1)));
    if (j1 < j0)
        return false;
    // The end of the copy is exclusive, hence the added 1 to include sample j1.
    samples.assign(data + (j0 - first), data + (j1 - first) + 1);
    return true;
}

// Without a current trace it returns silently; the other refusals tell the user. All checks and
// the sample copy come before the file dialog, so no name is asked for when there is nothing to
// write.
void ExportTrace(int32_t kind)
{
    TreeNode t = PulsTree::CurrentTrace();
    if (!t)
        return;
    if (!Bundle::IsFileOpen()) {
        AlertOk("No open data file!");
        return;
    }
    if (PulsTree::CurrentLevel() != 4) {
        AlertOk("The selection in the Replay window is not a Trace!");
        return;
    }
    if (kind < 1 || kind > 4) {
        WriteError("unknown export format");
        return;
    }
    std::vector<float> samples;
    if (!VisibleSamples(t, samples) || samples.empty()) {
        AlertOk("There are no data to export");
        return;
    }
    const Puls::TraceRec* r = Puls::trace(t);
    switch (kind) {
    case 1:
        if (ChooseFile("trace", "ASCII Trace file", ".asc"))
            WriteAscii(samples);
        break;
    case 2:
        if (ChooseFile("trace", "binary Trace file", ".bin"))
            WriteFloats(samples);
        break;
    case 4:
        if (!ChooseFile("trace", "Template file", ".tpl"))
            break;
        // Only the copy in samples is scaled, not the trace's own data. Apart from this factor a
        // template has the same raw float layout as the binary export.
        if (r->DataKind & kNanoUnitsBit)
            for (float& v : samples)
                v = float(double(v) * kTemplateFactor);
        WriteFloats(samples);
        break;
    case 3: {
        if (!ChooseFile(Igor::AddExtension("wave").constData(), "IGOR-wave", ".ibw"))
            break;
        // The extension is applied again because the dialog may have changed the name. The result
        // goes back into the shared buffer before ChosenPath reads it, so the written file and the
        // next default agree.
        const QByteArray path = Igor::AddExtension(QByteArray(g_traceFileName));
        std::snprintf(g_traceFileName, sizeof g_traceFileName, "%s", path.constData());
        // The wave is named after the file without its last extension, cut to 32 bytes:
        // "cell.1.ibw" gives "cell.1", which then passes through LegalWaveName.
        QByteArray name = QFileInfo(ChosenPath()).completeBaseName().toLocal8Bit().left(32);
        if (!Igor::WriteTraceWave(samples.data(), int32_t(samples.size()), r->XInterval, PulsTree::traceXUnit(t),
                                  PulsTree::traceYUnit(t), Igor::LegalWaveName(name), ChosenPath(),
                                  Settings::values().igorOS == 1))
            IoError("Error writing file");
        break;
    }
    default: break;
    }
}

} // namespace Replay
