#include "settings/Setup.h"

#include "settings/AutoName.h"
#include "settings/ConfigChooser.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsLog.h"
#include "settings/SetupAlerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <climits>

using Settings::folders;
using Settings::values;

namespace {

const QLatin1String kGetFile("GetFile");
const QLatin1String kFailed("Auto-naming failed: \r\n\r\n");

bool KeepPath(Settings::PathKey key, const QString& path)
{
    Settings::SetPath(key, path);
    return true;
}

bool SetWorkingDir(const QString& folder)
{
    if (Settings::hooks().setWorkingDir)
        return Settings::hooks().setWorkingDir(folder);
    return QDir::setCurrent(folder);
}

bool HoldsFile(const QString& folder)
{
    return !QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty();
}

void CopyDemoSets(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString full = it.next();
        const QString relative = source.relativeFilePath(full);
        const QString target = to + relative;
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else {
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(full, target); // an existing file is kept
        }
    }
}

} // namespace

namespace Settings {

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool AutoNameInFolder(QString& out, const QString& folder, const QString& extension,
                      const char* descr, int descrHigh, bool overwrite, bool allowName)
{
    out.clear();
    const Values& v = values();
    char name[256];
    for (int32_t index = 0;; ++index) {
        bool hasCounter = false;
        if (!AutoName(name, 255, v.username, int(sizeof v.username) - 1, descr, descrHigh, index,
                      allowName, hasCounter)) {
            SetupAlerts::Ok(kFailed + QString::fromLatin1(name));
            return false;
        }
        const QString candidate = JoinPath(folder, QString::fromLatin1(name) + extension);
        if (candidate.size() > kMaxPath) {
            SetupAlerts::Ok(kFailed + QStringLiteral("Path is too long (max=%1).").arg(kMaxPath));
            return false;
        }
        if (overwrite || !QFileInfo::exists(candidate)) {
            out = candidate;
            return true;
        }
        if (!hasCounter)
            return false;
        if (index == INT32_MAX) {
            SetupAlerts::Ok(kFailed + QStringLiteral("AutoName: index overflow."));
            return false;
        }
    }
}

} // namespace Settings

Setup::Setup(QObject* parent)
    : QObject(parent), m_program(dynamic_cast<SetupProgram*>(parent))
{
    Settings::InitModule();
    if (m_program)
        Settings::environment().applicationName = QCoreApplication::applicationName();
    Settings::SetDefaults(true);
    if (!m_program) // the default settings file is named after the program
        folders().settingsFile.clear();
    provisionFolders();
    m_chooser = std::make_unique<ConfigChooser>();
    QString path = folders().settingsFile;
    if (m_chooser->selectAtStart(path)) {
        folders().settingsFile = path;
        QString damage;
        if (Settings::LoadSettings(path, &damage) == Settings::LoadResult::Damaged)
            SetupAlerts::Ok(damage);
    }
}

Setup::~Setup() = default;

void Setup::useCommandLineFolder(const QString& commandLine)
{
    const QString folder = QDir::fromNativeSeparators(commandLine);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    folders().settingsFolder = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void Setup::provisionFolders()
{
    const Settings::Folders& f = folders();
    const QString programFolder = Settings::environment().programFolder;

    if (!f.dataFolder.isEmpty() && !QFileInfo::exists(f.dataFolder)) {
        QDir().mkpath(f.dataFolder);
        const QString demo = Settings::JoinPath(programFolder, QStringLiteral("DemoData/"));
        for (const QString& name : QDir(demo).entryList(QDir::Files | QDir::Hidden))
            QFile::copy(demo + name, f.dataFolder + name);
    }

    const QString& home = f.homeFolder;
    if (home.isEmpty())
        return;
    if (QFileInfo::exists(home) && HoldsFile(home))
        return;
    QDir().mkpath(home);
    for (const char* name : {"DefSolutions.sol", "DefEquations.txt"})
        QFile::copy(Settings::JoinPath(programFolder, QLatin1String(name)), home + QLatin1String(name));
    const QString demoSets = Settings::JoinPath(programFolder, QStringLiteral("DemoSets"));
    if (QFileInfo(demoSets).isDir())
        CopyDemoSets(demoSets, home);
    SetWorkingDir(home);
}

QString Setup::readDescription(const QString& fileName)
{
    const QString path = Settings::JoinPath(folders().settingsFolder, fileName);
    if (!QFileInfo(path).isFile())
        return QString();
    QSettings file(path, QSettings::IniFormat);
    return file.value(QStringLiteral("Description/comment")).toString();
}

void Setup::addWindow(const QString& name, QObject* window, std::function<void()> writeSettings)
{
    m_windows.push_back(Window{name, window, std::move(writeSettings)});
}

void Setup::writeWindowSettings()
{
    for (const Window& w : m_windows) {
        // The file selector keeps no settings of its own in the file.
        if (w.name == kGetFile || !w.window || !w.writeSettings)
            continue;
        w.writeSettings();
    }
}

void Setup::save()
{
    if (!m_program)
        return;
    m_program->setRunning(true);
    storeSettings();
    writeWindowSettings();
    m_program->snapshotSettings();
    m_program->setRunning(false);
}

void Setup::saveAs()
{
    if (!m_chooser)
        return;
    QString path = folders().settingsFile;
    if (!m_chooser->saveAs(path))
        return;
    folders().settingsFile = path;
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue(QStringLiteral("Description/comment"), m_chooser->description());
        file.sync();
        if (file.status() != QSettings::NoError)
            SettingsLog::Error(QStringLiteral("Setup.saveAs: could not write the description into %1").arg(path));
    }
    save();
}

void Setup::defSetup()
{
    // The settings file in use stays the one chosen at start or by a save under a new name.
    const QString file = folders().settingsFile;
    Settings::SetDefaults(false);
    folders().settingsFile = file;
    SettingsLog::Note(QStringLiteral(
        "All Settings have been set back to their default values.\nPlease save the Configuration and restart Quellograph."));
}

bool Setup::storeSettings() { return Settings::StoreSettings(folders().settingsFile); }

bool Setup::hasActiveAmpl() { return v().activeAmpl != kNoAmplifier; }
void Setup::setChirp(bool on) { v().chirpOn = on; }
void Setup::setPhoto(Setup::PhotoType kind) { v().photoKind = kind; }
void Setup::setImaging(Setup::PhotoType kind) { v().imagingKind = kind; }
void Setup::setLockIn(bool on) { v().lockInOn = on; }
void Setup::setScientific(bool on) { v().scientUnits = on; }
void Setup::setAutoFilter(bool on) { v().autoFilter = on; }
bool Setup::autoFilter() { return v().autoFilter; }
// Paths are kept whole as Unicode text: any folder name, any length the system allows.
bool Setup::setDataPath(const QString& path) { return KeepPath(Settings::PathKey::DataPath, path); }
bool Setup::setDataFile(const QString& path) { return KeepPath(Settings::PathKey::DataFile, path); }
bool Setup::setStimFile(const QString& path) { return KeepPath(Settings::PathKey::StimPool, path); }
bool Setup::setOnlFile(const QString& path) { return KeepPath(Settings::PathKey::OnlPool, path); }
bool Setup::setProtFile(const QString& path) { return KeepPath(Settings::PathKey::ProtPool, path); }
bool Setup::setEquaFile(const QString& path) { return KeepPath(Settings::PathKey::EquaPool, path); }
bool Setup::setSolFile(const QString& path) { return KeepPath(Settings::PathKey::SolPool, path); }
// The interface list starts at board kind 3.
void Setup::setADBoard(int index) { v().adBoard = uint8_t(index + 3); }
bool Setup::noADBoard() { return v().adBoard == kNoADBoard; }
short Setup::shownValues() { return v().shownValues; }
short Setup::shownListValues() { return v().shownListValues; }

void Setup::setBandwidth(int i, double value)
{
    if (i >= 0 && i < Settings::kSlots)
        v().digBandwidth[i] = value;
}

void Setup::setValue(int i, double value)
{
    if (i >= 0 && i < Settings::kValues)
        v().value[i] = value;
}

QString Setup::testSeries(int i)
{
    return i >= 0 && i < Settings::kTestSeries ? Settings::Text(v().testSeries[i]) : QString();
}

void Setup::setTestSeries(int i, const QString& name)
{
    if (i >= 0 && i < Settings::kTestSeries)
        Settings::SetText(v().testSeries[i], name);
}

double Setup::bandwidth(int i) { return i >= 0 && i < Settings::kSlots ? v().digBandwidth[i] : 0.0; }
uint8_t Setup::traceTcKind(int i) { return i >= 0 && i < Settings::kSlots ? v().traceTcKind[i] : 0; }
int16_t Setup::traceTcEnumerator(int i) { return i >= 0 && i < Settings::kSlots ? v().traceTcEnumerator[i] : 0; }
double Setup::value(int i) { return i >= 0 && i < Settings::kValues ? v().value[i] : 0.0; }
int32_t Setup::intSol(int i) { return i >= 0 && i < Settings::kAmplifiers ? v().intSols[i] : 0; }
int32_t Setup::extSol(int i) { return i >= 0 && i < Settings::kAmplifiers ? v().extSols[i] : 0; }

void Setup::setIntSol(int32_t value, int i)
{
    if (i >= 0 && i < Settings::kAmplifiers)
        v().intSols[i] = value;
}

void Setup::setExtSol(int32_t value, int i)
{
    if (i >= 0 && i < Settings::kAmplifiers)
        v().extSols[i] = value;
}

Settings::UserParamRec& Setup::adcTheo(int i)
{
    if (i >= 0 && i < Settings::kAdcChannels)
        return v().adcTheo[i];
    static Settings::UserParamRec scratch;
    scratch = Settings::UserParamRec{};
    return scratch;
}

QString Setup::defaultStimFile() const
{
    const int kind = m_program ? m_program->amplKind() : -1;
    const bool multi = m_program && m_program->multiAmplifier();
    const char* name = kind == 3 ? "DefPgf_Vesk.pgf" : multi ? "DefPgf_Multi.pgf" : "DefPgf_Single.pgf";
    return Settings::environment().programFolder + QStringLiteral("Setup_Protocols/") + QLatin1String(name);
}

QString Setup::defaultOnlFile() const
{
    const int kind = m_program ? m_program->amplKind() : -1;
    const bool multi = m_program && m_program->multiAmplifier();
    const char* name = kind == 3 ? "DefAna_Vesk.onl" : multi ? "DefAna_Multi.onl" : "DefAna_Single.onl";
    return Settings::environment().programFolder + QStringLiteral("Setup_Protocols/") + QLatin1String(name);
}

QString Setup::defaultProtFile() const
{
    const int kind = m_program ? m_program->amplKind() : -1;
    const char* name = kind == 3 ? "Setup_Vesk.pro" : (kind >= 0 && kind <= 4) ? "Setup_Korv5.pro" : "";
    return Settings::environment().programFolder + QStringLiteral("Setup_Protocols/") + QLatin1String(name);
}

bool Setup::makeExportFileName(QString& path, const QString& folder, const QString& extension,
                               const QByteArray& descr, bool overwrite, bool allowName)
{
    // The descriptor as the settings keep it: Latin-1, zero-terminated, 255 characters at most.
    QByteArray text = QString::fromUtf8(descr).toLatin1().left(Settings::kMaxPath);
    return Settings::AutoNameInFolder(path, folder, extension, text.constData(), text.size(), overwrite,
                                      allowName);
}

bool Setup::makeAutoName(QString& path, const QString& extension)
{
    // The data path is a folder; JoinPath keeps a path set without its final "/" inside it.
    const Settings::Values& s = values();
    return Settings::AutoNameInFolder(path, dataPath(), extension, s.nameDescr, int(sizeof s.nameDescr) - 1,
                                      false, false);
}
