/*
 * Owns the process-wide settings record with its folders, environment, hooks and full path texts,
 * and hands out references to them. InitModule takes the platform folders from Qt, and SetDefaults
 * builds folders, pool paths and the user name from them, so the environment has to be filled
 * first. SetDefaults walks the key table for the plain entries and then sets in code what depends
 * on the environment or on an index. Path texts exist twice, as a fixed Latin-1 field and as a
 * full string, and Path decides which of the two counts.
 */
#include "settings/Settings.h"

#include "base/LinkRegister.h"
#include "settings/SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <cfloat>
#include <cstring>

namespace Settings {
namespace {

Values g_values{};
Folders g_folders;
Environment g_environment;
Hooks g_hooks;
bool g_initialized = false;

const char* const kYelm = "/YELM/";
const char* const kProgramFolder = "Quellograph/";

// The table gives the default of each kind as a double, which is cast to the field's own type. A
// default therefore has to lie within the range of its field, and an I64 default is exact only up
// to 2^53.
void SetNumber(Kind kind, void* p, double v)
{
    switch (kind) {
    case Kind::Bool: *static_cast<bool*>(p) = v != 0; break;
    case Kind::I8: *static_cast<int8_t*>(p) = int8_t(v); break;
    case Kind::U8: *static_cast<uint8_t*>(p) = uint8_t(v); break;
    case Kind::I16: *static_cast<int16_t*>(p) = int16_t(v); break;
    case Kind::I32: *static_cast<int32_t*>(p) = int32_t(v); break;
    case Kind::I64: *static_cast<int64_t*>(p) = int64_t(v); break;
    case Kind::F64: *static_cast<double*>(p) = v; break;
    case Kind::Text: break;
    }
}

void DefaultUserParam(UserParamRec& rec, const QString& title, const char* unitUtf8, double value,
                      bool doShow, uint8_t source)
{
    // The whole record is reset first, so fields not set below, such as LookupName, lose their old
    // content.
    rec = UserParamRec{};
    SetText(rec.Title, title);
    // The units are kept as their UTF-8 bytes in the Latin-1 field.
    SetText(rec.YUnit, QString::fromLatin1(unitUtf8));
    rec.Factor = 1.0;
    rec.Offset = 0;
    rec.Value = value;
    rec.Default = value;
    // The lowest finite double, which no ordinary Value equals.
    rec.OldValue = -DBL_MAX;
    rec.DoShow = doShow;
    rec.Source = source;
}

// Takes the last folder of the home path up to its first dot: "/home/lab.user/" is cleaned to
// "/home/lab.user", gives "lab.user" and then "lab". An empty path gives an empty name.
QString UserNameFromHome(const QString& homePath)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(homePath));
    const QString last = clean.section(QLatin1Char('/'), -1);
    return last.section(QLatin1Char('.'), 0, 0);
}

} // namespace

Values& values() { return g_values; }
Folders& folders() { return g_folders; }
Environment& environment() { return g_environment; }
Hooks& hooks() { return g_hooks; }
QG_LINK_TABLE("Settings", &hooks(),
              collectAmplSettings, updateAmplKind, copyChannelDescriptions, setWorkingDir, storeModuleBlocks,
              moduleBlocksLoaded);

void InitModule()
{
    // A second call must not overwrite environment values that the program has replaced since the
    // first.
    if (g_initialized)
        return;
    g_initialized = true;
    // Until the core's file layer supplies them, the platform folders come from Qt.
    g_environment.documentsPath = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    g_environment.homePath = QDir::homePath();
    // applicationDirPath needs an existing QCoreApplication object, so this function has to run
    // after that is created.
    g_environment.programFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

namespace {

QString g_paths[kPathKeys];

// Returns the array by reference, so that the SetText and Text templates deduce its size of 256.
char (&PathField(PathKey key))[256]
{
    Values& v = values();
    switch (key) {
    case PathKey::DataPath: return v.dataPath;
    case PathKey::DataFile: return v.dataFile;
    case PathKey::StimPool: return v.stimPool;
    case PathKey::OnlPool: return v.onlPool;
    case PathKey::ProtPool: return v.protPool;
    case PathKey::EquaPool: return v.equaPool;
    case PathKey::SolPool: break;
    }
    return v.solPool;
}

} // namespace

// Writes both forms together, which is what lets Path recognise the full text as current.
void SetPath(PathKey key, const QString& path)
{
    g_paths[int(key)] = path;
    SetText(PathField(key), path);
}

// Cuts the full text down again exactly as SetPath did and compares all 256 bytes with the field.
// For a 300-character path both hold the same first 255 characters, so the full text is returned.
// After a direct write to the field they differ, and the field wins.
QString Path(PathKey key)
{
    const char(&field)[256] = PathField(key);
    const QString& full = g_paths[int(key)];
    char mirror[256];
    SetText(mirror, full);
    return std::memcmp(mirror, field, sizeof mirror) == 0 ? full : Text(field);
}

QString PathSettingsKey(PathKey key)
{
    // The names are indexed by PathKey and have to keep its order.
    static const char* const names[kPathKeys] = {"DataPath_Setup", "DataFile_Setup", "StimPool_Setup",
                                                 "OnlPool_Setup",  "ProtPool_Setup", "EquaPool_Setup",
                                                 "SolPool_Setup"};
    return QString::fromLatin1(names[int(key)]);
}

void SetText(char* field, size_t size, const QString& text)
{
    if (!field || size == 0)
        return;
    // Clearing the whole field supplies the terminator and leaves no old bytes behind the text;
    // Path's byte comparison depends on that.
    std::memset(field, 0, size);
    const QByteArray latin = text.toLatin1();
    const size_t n = std::min(size - 1, size_t(latin.size()));
    std::memcpy(field, latin.constData(), n);
}

QString Text(const char* field, size_t size)
{
    if (!field)
        return QString();
    // The search stops at size, so a field filled to its last byte without a terminator is still
    // read within its bounds.
    const void* zero = std::memchr(field, 0, size);
    const size_t n = zero ? size_t(static_cast<const char*>(zero) - field) : size;
    return QString::fromLatin1(field, int(n));
}

void ResetRsComp()
{
    g_values.amplParams.Ampl_RsCompOvershoot = 0.02;
    g_values.amplParams.Ampl_RsCompBackoff = 0.02;
}

void SetDefaults(bool full)
{
    Values& v = g_values;
    v.header.Reserved = 0;

    for (const KeyInfo* k = Keys().begin; k != Keys().end; ++k) {
        // Without full, entries marked FullOnly keep their present value.
        if ((k->flags & FullOnly) && !full)
            continue;
        for (int i = 0; i < k->count; ++i) {
            void* p = EntryAddress(*k, v, i);
            if (k->kind == Kind::Text) {
                SetText(static_cast<char*>(p), size_t(k->textSize),
                        (k->flags & CodeDefault) ? QString() : QString::fromLatin1(k->defText));
            } else {
                SetNumber(k->kind, p, (k->flags & CodeDefault) ? 0.0 : k->def);
            }
        }
    }
    // Slot 0 gets -1, slot 1 gets 0 and slot 36 gets 35.
    for (int i = 0; i < kSlots; ++i)
        v.traceTcEnumerator[i] = int16_t(i - 1);

    // Folders: each step builds on the one before.
    const Environment& env = g_environment;
    g_folders.homeFolder = env.documentsPath + QLatin1String(kYelm) + QLatin1String(kProgramFolder);
    // A settings folder that is already set is kept; only an empty one falls back to the home
    // folder.
    if (g_folders.settingsFolder.isEmpty())
        g_folders.settingsFolder = g_folders.homeFolder;
    if (!env.applicationName.isEmpty())
        g_folders.settingsFile = g_folders.settingsFolder + env.applicationName + QLatin1String(".ini");
    const QString& home = g_folders.homeFolder;
    SetText(v.userQgPath, home);
    SetPath(PathKey::StimPool, home + QLatin1String("DefPgf.pgf"));
    SetPath(PathKey::OnlPool, home + QLatin1String("DefAna.onl"));
    SetPath(PathKey::ProtPool, home + QLatin1String("DefProt.pro"));
    SetPath(PathKey::EquaPool, home + QLatin1String("DefEquations.txt"));
    g_folders.dataFolder = env.documentsPath + QLatin1String(kYelm) + QLatin1String("Data/");
    SetPath(PathKey::DataPath, g_folders.dataFolder);
    SetPath(PathKey::DataFile, home + QLatin1String("DemoData.dat"));
    // The result is not acted upon: a missing home folder is provisioned later.
    if (g_hooks.setWorkingDir)
        g_hooks.setWorkingDir(home);
    else
        QDir::setCurrent(home);

    for (int i = 0; i < kDacChannels; ++i) {
        DacTheoRec& d = v.dacTheo[i];
        d = DacTheoRec{};
        SetText(d.Title, QStringLiteral("Dac-%1").arg(i));
        SetText(d.YUnit, QStringLiteral("V"));
        d.Factor = 1.0;
    }
    for (int i = 0; i < kAdcChannels; ++i)
        DefaultUserParam(v.adcTheo[i], QStringLiteral("Adc-%1").arg(i), "V", 1.0, false, 16);
    for (const UserParamInfo* u = NamedUserParams().begin; u != NamedUserParams().end; ++u)
        DefaultUserParam(*u->record(v), QString::fromLatin1(u->title), u->unitUtf8, u->value,
                         u->doShow, u->source);
    for (int i = 0; i < kUserParams; ++i)
        DefaultUserParam(v.userParams[i], QStringLiteral("User_%1").arg(i), "V", 0, false, 16);

    SetText(v.username, UserNameFromHome(env.homePath));
    // The first name carries no number: "TestSeries", "TestSeries1" and so on to "TestSeries7".
    for (int i = 0; i < kTestSeries; ++i)
        SetText(v.testSeries[i], i == 0 ? QStringLiteral("TestSeries") : QStringLiteral("TestSeries%1").arg(i));
    for (int i = 0; i < kValues; ++i)
        SetText(v.valueName[i], QStringLiteral("Value-%1").arg(i + 1));
    v.amplParams = AmplParams{};
    v.perfusionKind.clear();
    SetPath(PathKey::SolPool, home + QLatin1String("DefSolutions.sol"));

    if (g_hooks.copyChannelDescriptions)
        g_hooks.copyChannelDescriptions();
    // Has to come after amplParams was reset above, which would otherwise overwrite both values.
    ResetRsComp();
}

QByteArray ExportExtension()
{
    static const char* const kExtensions[] = {".asc", ".itx", ".mat", ".pic", ".inf", ".pdf"};
    const unsigned target = g_values.exportTarget;
    // ClampLoadedValues does not limit exportTarget, so this test keeps values from 6 to 255 from
    // reading past the table.
    if (target >= sizeof(kExtensions) / sizeof(kExtensions[0]))
        return QByteArray();
    return QByteArray(kExtensions[target]);
}

} // namespace Settings
