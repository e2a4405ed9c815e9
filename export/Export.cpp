#include "export/Export.h"

#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <atomic>

namespace Export {

namespace {

struct State {
    QMutex mutex;
    QString path;
    Writer writer;
};
State& state()
{
    static State s;
    return s;
}
std::atomic<bool> g_overwrite{false};
std::atomic<bool> g_fullSweep{false};
std::atomic<bool> g_overlay{false};
std::atomic<bool> g_exporting{false};

// The configured format numbers (ExportTarget_Setup) of the formats named in the refusals.
constexpr int kMetafile = 3;

void Refuse(const char* text)
{
    CoreProgram::note(QString::fromLatin1(text));
    Alert::Ok(text);
}

} // namespace

QString Path()
{
    QMutexLocker lock(&state().mutex);
    return state().path;
}

bool SetPath(const QString& path)
{
    if (path.size() > kMaxPath)
        return false;
    QMutexLocker lock(&state().mutex);
    state().path = path;
    return true;
}

bool Overwrite() { return g_overwrite; }
void SetOverwrite(bool on) { g_overwrite = on; }
bool FullSweep() { return g_fullSweep; }
void SetFullSweep(bool on) { g_fullSweep = on; }
void SetOverlayTraces(bool on) { g_overlay = on; }

void SetWriter(Writer writer)
{
    QMutexLocker lock(&state().mutex);
    state().writer = std::move(writer);
}
QG_LINK_ENTRIES("Export", state().writer);

bool StartExport()
{
    if (g_exporting.exchange(true)) {
        Refuse("Cannot export while exporting... ");
        return false;
    }
    struct Done {
        ~Done() { g_exporting = false; }
    } done;
    const Settings::Values& v = Settings::values();
    if (!v.exportSweep && v.exportOnline == 0) {
        Refuse("Neither Traces nor Analysis to export!");
        return false;
    }
    const TreeNode node = PulsTree::currentNode;
    if (!node) {
        Refuse(" ## No valid Target selected for export ## ");
        return false;
    }
    if (g_fullSweep && v.exportTarget == kMetafile) {
        Refuse("\"Export Full Sweeps\" not available for Metafile");
        return false;
    }
    if (g_fullSweep && !g_overlay) {
        Refuse("\"Export Full Sweeps\" requires \"Overlay Traces\" on.");
        return false;
    }
    Writer writer;
    QString path;
    {
        QMutexLocker lock(&state().mutex);
        writer = state().writer;
        path = state().path;
    }
    if (!writer) {
        CoreProgram::error(QStringLiteral("Export: no writer for the configured format; nothing was exported."));
        return false;
    }
    return writer(path, node, g_fullSweep, g_overwrite);
}

} // namespace Export
