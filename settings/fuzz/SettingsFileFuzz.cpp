// The settings file: read into the settings record, whatever the user or another program left
// in it; what is read must stay inside the limits that size the program's buffers.
#include "cmake/FuzzFile.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLog.h"

#include <QtCore/QFile>
#include <QtCore/QString>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Settings::InitModule();
    Settings::environment().documentsPath = QStringLiteral("/nonexistent/Docs");
    Settings::environment().homePath = QStringLiteral("/nonexistent/home");
    Settings::environment().applicationName = QStringLiteral("QUELLOGRAPH");
    Settings::hooks() = Settings::Hooks{};
    Settings::hooks().setWorkingDir = [](const QString&) { return true; };
    SettingsLog::SetSink([](SettingsLog::Level, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Settings::SetDefaults(true);
    const QString file = QString::fromStdString(FuzzFile(data, size, "settings.ini"));
    if (Settings::LoadSettings(file) == Settings::LoadResult::Damaged)
        QFile::remove(file + QStringLiteral(".damaged"));   // kept aside: the next input's is again

    const Settings::Values& v = Settings::values();
    if (v.maxSamplePoints < 16382 || v.maxSamplePoints > 104857600 || v.maxStimPoints < v.maxSamplePoints ||
        v.shownTraces < 4 || v.shownTraces > 32 || v.currentIn < 0 || v.currentIn > 15)
        __builtin_trap();   // a limit the buffers are sized by was not kept
    return 0;
}
