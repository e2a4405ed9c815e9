#pragma once
// The export as a user runs it from the Data menu: its switches and "Export Format" choices
// clicked, "Export" with the file dialog answered, and the wait for the core to finish.
#include "program/tests/ProgramRunKit.h"

#include "app/PState.h"
#include "export/ExportUtil.h"
#include "settings/Settings.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QFileDialog>

#include <functional>

namespace ExportRunKit {

using namespace ProgramRunKit;

// Whether a switch of the export submenus is on, as the settings hold it.
inline bool Checked(const char* key)
{
    const Settings::Values& v = Settings::values();
    const QByteArray k(key);
    if (k == "ExportMode_Traces")
        return v.exportSweep;
    if (k == "ExportMode_Stimulus")
        return v.exportStimulus;
    if (k == "ExportMode_Analysis-Graphs")
        return v.exportOnline == 1;
    if (k == "ASCIIForm_Includeheaders")
        return v.asciiHeaders;
    return false;
}

// A switch of the Data menu's export submenus turned to `on` as a user clicks it.
inline void Switch(const char* key, bool on)
{
    if (Checked(key) == on)
        return;
    const ActionPtr a = ProgramStart::program()->actionOf(key);
    ASSERT_TRUE(a && a->triggerIfEnabled()) << key;
    ASSERT_TRUE(WaitFor([key, on] { return Checked(key) == on; })) << key;
}

// A choice of the "Export Format" submenu; `done` tells when the core has taken it.
inline void Choose(const char* key, const std::function<bool()>& done)
{
    const ActionPtr a = ProgramStart::program()->actionOf(key);
    ASSERT_TRUE(a && a->triggerIfEnabled()) << key;
    ASSERT_TRUE(WaitFor(done)) << key;
}

// The "Export Format" of `format`: "ascii", "mat", or Igor as "raw", "binary" or text.
inline void Format(const char* format)
{
    const QByteArray f(format);
    if (f == "ascii")
        Choose("ExportTarget_ASCII", [] { return Settings::values().exportTarget == ExportUtil::kAscii; });
    else if (f == "mat")
        Choose("ExportTarget_MatLab", [] { return Settings::values().exportTarget == ExportUtil::kMatlab; });
    else {
        Choose("ExportTarget_IgorPro", [] { return Settings::values().exportTarget == ExportUtil::kIgor; });
        const int mode = f == "raw" ? 0 : f == "binary" ? 1 : 2;
        const char* key = mode == 0 ? "ExportTarget_Igor-AllowRawDataAccess"
                          : mode == 1 ? "ExportTarget_Igor-CreateBinaryWave"
                                      : "ExportTarget_Igor-CreateTextWave";
        Choose(key, [mode] { return Settings::values().igorMode == mode; });
    }
}

// Whether the export's file dialog was answered; outlives the answerer.
inline bool& ExportAsked()
{
    static bool asked = false;
    return asked;
}

// The export runs on the core: it has begun once the dialog was answered, and has ended when
// the core is no longer busy with it.
inline bool ExportEnded() { return ExportAsked() && !ExportUtil::state().busy && !PState::Executing(); }

// "Export" with the file dialog to be answered by `path` (or cancelled for an empty one);
// false when the menu item did not take the click.
inline bool StartExportTo(const QString& path)
{
    ExportAsked() = false;
    new Answerer([path](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d)
            return false;
        ExportAsked() = true;
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(d, "reject");
        } else {
            if (!ChooseInFileDialog(d, path))
                return false;
        }
        return true;
    });
    const ActionPtr a = ProgramStart::program()->actionOf("Data_Export");
    return a && a->triggerIfEnabled();
}

// StartExportTo, true once the export has ended. The wall time goes into `ms`.
inline bool ExportTo(const QString& path, qint64* ms = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    if (!StartExportTo(path))
        return false;
    const bool ended = WaitFor(&ExportEnded, 120000);
    if (ms)
        *ms = clock.elapsed();
    return ended;
}

}  // namespace ExportRunKit
