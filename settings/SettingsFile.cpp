/*
 * Moves the settings record to and from one group of an INI file through QSettings; the group is
 * named after the application. Storing lets the hooks bring outside state into the record, empties
 * the group and writes everything anew. Loading checks the file's raw bytes before QSettings opens
 * it, then reads the same keys over the present record. A field whose key is missing or does not
 * convert keeps its value, so the defaults have to be in place before a load. Limits are applied
 * after the last read and before the hooks pass the values on.
 */
#include "settings/SettingsFile.h"

#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsFileCheck.h"
#include "settings/SettingsLog.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cmath>
#include <cstring>
#include <limits>

namespace Settings {
namespace {

const char* const kLoad = "Setup.LoadSettings: ";
const char* const kStore = "Setup.StoreSettings: ";

// QSettings chooses the written form by the type inside the variant, so changing a type here
// changes what the file contains. Text gives an invalid variant; the table walk sends text entries
// to WriteText instead.
QVariant NumberVariant(Kind kind, const void* p)
{
    switch (kind) {
    case Kind::Bool: return QVariant(*static_cast<const bool*>(p));
    case Kind::I8: return QVariant::fromValue<char>(char(*static_cast<const int8_t*>(p)));
    case Kind::U8: return QVariant::fromValue<uchar>(*static_cast<const uint8_t*>(p));
    case Kind::I16: return QVariant::fromValue<short>(*static_cast<const int16_t*>(p));
    case Kind::I32: return QVariant(int(*static_cast<const int32_t*>(p)));
    case Kind::I64: return QVariant(qlonglong(*static_cast<const int64_t*>(p)));
    case Kind::F64: return QVariant(*static_cast<const double*>(p));
    case Kind::Text: break;
    }
    return QVariant();
}

// Gives the range that fits the field's type, not the range that makes sense for the setting; the
// latter is the business of kLimits. Returns false and leaves lo and hi alone for F64 and Text.
bool KindRange(Kind kind, qint64& lo, qint64& hi)
{
    switch (kind) {
    case Kind::Bool: lo = 0; hi = 1; return true;
    case Kind::I8: lo = -128; hi = 127; return true;
    case Kind::U8: lo = 0; hi = 255; return true;
    case Kind::I16: lo = -32768; hi = 32767; return true;
    case Kind::I32: lo = std::numeric_limits<int32_t>::min(); hi = std::numeric_limits<int32_t>::max(); return true;
    case Kind::I64: lo = std::numeric_limits<qint64>::min(); hi = std::numeric_limits<qint64>::max(); return true;
    default: return false;
    }
}

// Integer value of a stored number or flag; false when it does not convert.
bool ToInteger(const QVariant& value, Kind kind, qint64& out)
{
    if (value.type() == QVariant::Bool) {
        out = value.toBool() ? 1 : 0;
        return true;
    }
    // The INI format hands plain values back as strings, so this is the usual way in for numbers
    // and flags.
    if (value.type() == QVariant::String) {
        const QString text = value.toString().trimmed();
        // Flags are accepted as words in any case, or as numbers through the conversion below. A
        // flag of "2" converts too, and is then refused by the range test in ReadNumber.
        if (kind == Kind::Bool) {
            if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) { out = 1; return true; }
            if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) { out = 0; return true; }
        }
        // The whole text has to be an integer: "12" converts, while "1.5" and an empty text do
        // not.
        bool ok = false;
        out = text.toLongLong(&ok);
        return ok;
    }
    if (value.type() == QVariant::Double)
        return false; // a fraction is not a count or a code
    // Reached by variants that kept a numeric type in the file, such as the uchar and short values
    // written by NumberVariant.
    bool ok = false;
    out = value.toLongLong(&ok);
    return ok;
}

// Reads one numeric entry into p; keeps p when the key is missing or the
// value does not fit.
void ReadNumber(QSettings& s, const QString& key, Kind kind, void* p)
{
    const QVariant value = s.value(key);
    // A missing key is passed over silently, whereas a value that is present but unusable is
    // logged.
    if (!value.isValid())
        return;
    // Doubles get no range test here; the display gains are tested later in ClampLoadedValues.
    if (kind == Kind::F64) {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (ok)
            *static_cast<double*>(p) = d;
        else
            SettingsLog::Error(QLatin1String(kLoad) + key + QLatin1String(": value does not convert, kept."));
        return;
    }
    qint64 n = 0, lo = 0, hi = 0;
    KindRange(kind, lo, hi);
    if (!ToInteger(value, kind, n)) {
        SettingsLog::Error(QLatin1String(kLoad) + key + QLatin1String(": value does not convert, kept."));
        return;
    }
    // The test is made in 64 bits before the value is narrowed. 40000 for an I16 field is refused
    // and the old value kept, where a bare cast would store -25536.
    if (n < lo || n > hi) {
        SettingsLog::Error(QLatin1String(kLoad) + key + QLatin1Char(' ') + QString::number(n) +
                           QLatin1String(" out of range, kept."));
        return;
    }
    switch (kind) {
    case Kind::Bool: *static_cast<bool*>(p) = n != 0; break;
    case Kind::I8: *static_cast<int8_t*>(p) = int8_t(n); break;
    case Kind::U8: *static_cast<uint8_t*>(p) = uint8_t(n); break;
    case Kind::I16: *static_cast<int16_t*>(p) = int16_t(n); break;
    case Kind::I32: *static_cast<int32_t*>(p) = int32_t(n); break;
    case Kind::I64: *static_cast<int64_t*>(p) = int64_t(n); break;
    default: break;
    }
}

void WriteText(QSettings& s, const QString& key, const char* field, size_t size)
{
    s.setValue(key, Text(field, size));
}

// Keeps the field when the key is missing. A text longer than the field is cut by SetText without
// a log line.
void ReadText(QSettings& s, const QString& key, char* field, size_t size)
{
    const QVariant value = s.value(key);
    if (!value.isValid())
        return;
    if (!value.canConvert<QString>()) {
        SettingsLog::Error(QLatin1String(kLoad) + key + QLatin1String(": value does not convert, kept."));
        return;
    }
    SetText(field, size, value.toString());
}

// A raw block stored as one byte array; a shorter array replaces only its
// own bytes.
void ReadBlock(QSettings& s, const QString& key, uint8_t* block, size_t size)
{
    const QVariant value = s.value(key);
    if (!value.isValid())
        return;
    const QByteArray bytes = value.toByteArray();
    // Copies the smaller of the two sizes: a 10-byte array replaces the first 10 bytes of a larger
    // block, a longer array is cut, and an empty one changes nothing.
    std::memcpy(block, bytes.constData(), std::min(size, size_t(bytes.size())));
}

// Values that size buffers or index fixed tables, with their sound ranges.
struct Limit {
    // Used only to name the setting in the log line.
    const char* key;
    // The address comes back untyped, so kind has to match the real type of the field; the
    // compiler does not check it.
    void* (*field)(Values&);
    Kind kind;
    // The bounds are functions of the record, so that one limit can follow another setting.
    qint64 (*lo)(const Values&);
    qint64 (*hi)(const Values&);
};
// A lambda without captures converts to the plain function pointer that Limit holds.
#define LFLD(m) [](Values& v) -> void* { return &v.m; }
#define CONST(n) [](const Values&) -> qint64 { return n; }
// In order: a limit may depend on a value clamped before it.
const Limit kLimits[] = {
    {"MaxSamplePoints_Setup", LFLD(maxSamplePoints), Kind::I32, CONST(16382), CONST(104857600)},
    {"MaxStimPoints_Setup", LFLD(maxStimPoints), Kind::I32,
     [](const Values& v) -> qint64 { return v.maxSamplePoints; }, CONST(419430400)},
    {"MaxStimTraces_Setup", LFLD(maxStimTraces), Kind::I32, CONST(2), CONST(9)},
    {"MaxFFTSamples_Setup", LFLD(maxFFTSamples), Kind::I32, CONST(1024), CONST(262144)},
    {"OnlineSweeps_Setup", LFLD(onlineSweeps), Kind::I32, CONST(256), CONST(102400)},
    {"OnlineResults_Setup", LFLD(onlineResults), Kind::I32, CONST(8), CONST(1024)},
    {"OnlineMaxSwp_Setup", LFLD(onlineMaxSwp), Kind::I32, CONST(1),
     [](const Values& v) -> qint64 { return std::min<qint64>(10000, v.onlineSweeps); }},
    {"ShownTraces_Setup", LFLD(shownTraces), Kind::I16, CONST(4), CONST(32)},
    {"ShownValues_Setup", LFLD(shownValues), Kind::I16, CONST(0), CONST(kValues)},
    {"ShownListValues_Setup", LFLD(shownListValues), Kind::I16, CONST(4), CONST(32)},
    {"HoldOut_Setup", LFLD(holdOut), Kind::I16, CONST(0), CONST(kDacChannels - 1)},
    {"CurrentIn_Setup", LFLD(currentIn), Kind::I16, CONST(0), CONST(kAdcChannels - 1)},
    {"VoltageIn_Setup", LFLD(voltageIn), Kind::I16, CONST(0), CONST(kAdcChannels - 1)},
    {"AmplBoards_Setup", LFLD(amplBoards), Kind::I16, CONST(1), CONST(kAmplifiers)},
    // The probe selector's items and saved positions hold 16 positions per amplifier.
    {"Probes_Setup", LFLD(probes), Kind::I16, CONST(0), CONST(16)},
    {"AmplBoards2_Setup", LFLD(amplBoards2), Kind::I16, CONST(0),
     [](const Values& v) -> qint64 { return v.amplBoards; }},
};

// Brings each listed value to its nearest bound, in table order. If the file gives OnlineSweeps
// 100 and OnlineMaxSwp 5000, the first becomes 256, and the second is then held to min(10000, 256)
// = 256. In the opposite order the second would be measured against the unclamped 100.
void ClampLoadedValues(Values& v)
{
    for (const Limit& l : kLimits) {
        void* p = l.field(v);
        // Any kind other than I16 is read as an int32_t, so a table entry of another width needs
        // its own branch here and in the write below.
        const qint64 n = l.kind == Kind::I16 ? *static_cast<int16_t*>(p) : *static_cast<int32_t*>(p);
        const qint64 clamped = std::max(l.lo(v), std::min(l.hi(v), n));
        if (clamped == n)
            continue;
        if (l.kind == Kind::I16)
            *static_cast<int16_t*>(p) = int16_t(clamped);
        else
            *static_cast<int32_t*>(p) = int32_t(clamped);
        SettingsLog::Note(QLatin1String(kLoad) + QLatin1String(l.key) + QLatin1Char(' ') +
                          QString::number(n) + QLatin1String(" out of range, set to ") +
                          QString::number(clamped) + QLatin1Char('.'));
    }
    // The display gains divide the trace ranges: one that is not above 0 takes the default.
    const struct {
        const char* key;
        double* gains;
    } gains[] = {{"DispGain_Setup", v.dispGain}, {"AutoGain_Setup", v.autoGain}};
    for (const auto& g : gains) {
        for (int i = 0; i < kSlots; ++i) {
            // The comparison catches zero and negative gains, and isfinite catches infinity and
            // NaN, which a stored double can carry.
            if (std::isfinite(g.gains[i]) && g.gains[i] > 0)
                continue;
            SettingsLog::Note(QLatin1String(kLoad) + QLatin1String(g.key) + QLatin1Char('/') + QString::number(i) +
                              QLatin1Char(' ') + QString::number(g.gains[i]) +
                              QLatin1String(" out of range, set to 1."));
            g.gains[i] = 1.0;
        }
    }
}

QString UserParamGroup(const char* group) { return QString::fromLatin1(group); }

// QSettings drops the trailing slash, so the entries of channel 3 are named
// "AdcTheo_Setup/3/Title" and so on.
QString AdcGroup(int i) { return QStringLiteral("AdcTheo_Setup/%1/").arg(i); }

QString UserParamKey(int i) { return QStringLiteral("UserParam%1_Setup/").arg(i); }

} // namespace

// The group is opened relative to the one the caller has open, and endGroup has to restore that
// for the next record. The key names must stay the same as in ReadUserParam.
void WriteUserParam(QSettings& s, const QString& group, const UserParamRec& rec)
{
    s.beginGroup(group);
    WriteText(s, QStringLiteral("LookupName"), rec.LookupName, sizeof rec.LookupName);
    WriteText(s, QStringLiteral("Title"), rec.Title, sizeof rec.Title);
    WriteText(s, QStringLiteral("YUnit"), rec.YUnit, sizeof rec.YUnit);
    s.setValue(QStringLiteral("Factor"), rec.Factor);
    s.setValue(QStringLiteral("Offset"), rec.Offset);
    s.setValue(QStringLiteral("Value"), rec.Value);
    s.setValue(QStringLiteral("Default"), rec.Default);
    s.setValue(QStringLiteral("OldValue"), rec.OldValue);
    s.setValue(QStringLiteral("DoShow"), rec.DoShow);
    s.setValue(QStringLiteral("Source"), QVariant::fromValue<uchar>(rec.Source));
    s.endGroup();
}

// Each entry is read on its own, so a group with only some of its keys changes only those fields.
void ReadUserParam(QSettings& s, const QString& group, UserParamRec& rec)
{
    s.beginGroup(group);
    ReadText(s, QStringLiteral("LookupName"), rec.LookupName, sizeof rec.LookupName);
    ReadText(s, QStringLiteral("Title"), rec.Title, sizeof rec.Title);
    ReadText(s, QStringLiteral("YUnit"), rec.YUnit, sizeof rec.YUnit);
    ReadNumber(s, QStringLiteral("Factor"), Kind::F64, &rec.Factor);
    ReadNumber(s, QStringLiteral("Offset"), Kind::F64, &rec.Offset);
    ReadNumber(s, QStringLiteral("Value"), Kind::F64, &rec.Value);
    ReadNumber(s, QStringLiteral("Default"), Kind::F64, &rec.Default);
    ReadNumber(s, QStringLiteral("OldValue"), Kind::F64, &rec.OldValue);
    ReadNumber(s, QStringLiteral("DoShow"), Kind::Bool, &rec.DoShow);
    ReadNumber(s, QStringLiteral("Source"), Kind::U8, &rec.Source);
    // These two have no key in the file and are set to zero instead of keeping what the record
    // held.
    rec.Reserved1 = 0;
    rec.Reserved2 = 0;
    s.endGroup();
}

// Returns true only after QSettings has written the file without an error. The reason for a false
// result goes to the log.
bool StoreSettings(const QString& file)
{
    const QString group = environment().applicationName;
    // The group name is essential: without an open group, the remove call below would empty the
    // whole file instead of one group.
    if (group.isEmpty() || file.isEmpty()) {
        SettingsLog::Error(QLatin1String(kStore) + QLatin1String("no settings file, settings not stored."));
        return false;
    }
    // Both hooks copy state held elsewhere into the record, so they have to run before the first
    // value is written.
    if (hooks().collectAmplSettings)
        hooks().collectAmplSettings();
    if (hooks().storeModuleBlocks)
        hooks().storeModuleBlocks();
    Values& v = values();
    // Set before the table walk, so that whatever the walk takes from the header already shows the
    // new state.
    v.header.NeverStored = false;

    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(group);
    s.remove(QString()); // the group then holds exactly what follows

    for (const KeyInfo* k = Keys().begin; k != Keys().end; ++k) {
        for (int i = 0; i < k->count; ++i) {
            const void* p = EntryAddress(*k, v, i);
            const QString key = EntryKey(*k, i);
            if (k->kind == Kind::Text)
                WriteText(s, key, static_cast<const char*>(p), size_t(k->textSize));
            else if (k->flags & StoreLowByte)
                s.setValue(key, QVariant::fromValue<uchar>(uchar(*static_cast<const int32_t*>(p) & 0xFF)));
            else
                s.setValue(key, NumberVariant(k->kind, p));
        }
    }

    // The paths go in whole, not in their Latin-1 form.
    for (int k = 0; k < kPathKeys; ++k)
        s.setValue(PathSettingsKey(PathKey(k)), Path(PathKey(k)));

    // The amplifier block is encoded to bytes and stored with one key per byte,
    // "AmplParams_Setup/0" upwards. LoadSettings relies on the same encoding and numbering.
    uint8_t ampl[sizeof(AmplParams)];
    EncodeAmplParams(v.amplParams, ampl);
    for (int i = 0; i < int(sizeof ampl); ++i)
        s.setValue(QStringLiteral("AmplParams_Setup/%1").arg(i), QVariant::fromValue<uchar>(ampl[i]));

    // QSettings counts array entries from 1 in the file, so index 0 is stored as
    // "DacTheo_Setup/1/Title". As no size is given, endArray records it from the highest index
    // used.
    s.beginWriteArray(QStringLiteral("DacTheo_Setup"));
    for (int i = 0; i < kDacChannels; ++i) {
        const DacTheoRec& d = v.dacTheo[i];
        s.setArrayIndex(i);
        WriteText(s, QStringLiteral("TextBuffer"), d.TextBuffer, sizeof d.TextBuffer);
        WriteText(s, QStringLiteral("Title"), d.Title, sizeof d.Title);
        WriteText(s, QStringLiteral("YUnit"), d.YUnit, sizeof d.YUnit);
        s.setValue(QStringLiteral("Factor"), d.Factor);
        s.setValue(QStringLiteral("Offset"), d.Offset);
        s.setValue(QStringLiteral("DacMode"), QVariant::fromValue<uchar>(d.DacMode));
    }
    s.endArray();

    for (int i = 0; i < kAdcChannels; ++i)
        WriteUserParam(s, AdcGroup(i), v.adcTheo[i]);
    for (const UserParamInfo* u = NamedUserParams().begin; u != NamedUserParams().end; ++u)
        WriteUserParam(s, UserParamGroup(u->group), *u->record(v));
    for (int i = 0; i < kUserParams; ++i)
        WriteUserParam(s, UserParamKey(i), v.userParams[i]);

    s.setValue(QStringLiteral("PhotoParams_Setup"),
               QByteArray(reinterpret_cast<const char*>(v.photoParams.Bytes), sizeof v.photoParams.Bytes));
    s.setValue(QStringLiteral("LockInParams_Setup"),
               QByteArray(reinterpret_cast<const char*>(v.lockInParams.Bytes), sizeof v.lockInParams.Bytes));
    s.setValue(QStringLiteral("PerfusionKind_Setup"), v.perfusionKind);
    s.endGroup();

    // Forces the write now; otherwise it could happen after the status test, and a failure would
    // go unreported.
    s.sync();
    if (s.status() != QSettings::NoError) {
        SettingsLog::Error(QLatin1String(kStore) + QLatin1String("could not write the settings file ") +
                           file + QLatin1String(s.status() == QSettings::AccessError ? " (access error)."
                                                                                     : " (format error)."));
        return false;
    }
    return true;
}

namespace {

// A free name beside the damaged file, which keeps it for the user to look at.
QString AsideName(const QString& file)
{
    // For "a.ini" the first candidate is "a.ini.damaged", and if that is taken, "a.ini.damaged-2",
    // then "-3" and so on.
    QString aside = file + QLatin1String(".damaged");
    // exists follows a symbolic link and is false when its target is gone, so the link itself is
    // tested as well.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = file + QStringLiteral(".damaged-%1").arg(n);
    return aside;
}

// The file as it is read, or why it cannot be read safely: then it is put aside, so that
// neither this start nor the windows that keep their places in it read it again.
bool SafeToRead(const QString& file, QString* damage)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return true;   // QSettings says it cannot be read
    const QString why = SettingsFileDamage(f.readAll());
    // The file has to be closed before the rename, which some platforms refuse while it is open.
    f.close();
    if (why.isEmpty())
        return true;
    const QString aside = AsideName(file);
    // A failed rename changes only the message; the file is still not read.
    const bool moved = QFile::rename(file, aside);
    const QString line = QStringLiteral("The settings file %1 is damaged (%2). ").arg(file, why) +
                         (moved ? QStringLiteral("It is kept as %1; the default settings are used.").arg(aside)
                                : QStringLiteral("It could not be renamed; the default settings are used."));
    SettingsLog::Error(QLatin1String(kLoad) + line);
    // The caller may pass null; otherwise it receives the same sentence that was logged, without
    // the prefix.
    if (damage)
        *damage = line;
    return false;
}

} // namespace

// The record is changed only on the way to Loaded: NoSettings, Damaged and Failed all return
// before the first field is read. NoSettings covers a missing file, an empty application name and
// a group without direct keys.
LoadResult LoadSettings(const QString& file, QString* damage)
{
    const QString group = environment().applicationName;
    if (group.isEmpty() || file.isEmpty() || !QFileInfo(file).isFile())
        return LoadResult::NoSettings;
    // Has to come before the QSettings object is made, since a damaged file is moved away here and
    // must not be parsed.
    if (!SafeToRead(file, damage))
        return LoadResult::Damaged;
    QSettings s(file, QSettings::IniFormat);
    if (s.status() != QSettings::NoError) {
        SettingsLog::Error(QLatin1String(kLoad) + QLatin1String("could not read the settings file ") + file +
                           QLatin1String(", settings not loaded."));
        return LoadResult::Failed;
    }
    s.beginGroup(group);
    // childKeys lists only keys directly in the group, not those in subgroups. StoreSettings
    // writes such direct keys, for example "DataPath_Setup".
    if (s.childKeys().isEmpty())
        return LoadResult::NoSettings;

    Values& v = values();
    // An entry stored as a low byte is read back through its own kind, so a stored 44 gives an
    // int32_t of 44.
    for (const KeyInfo* k = Keys().begin; k != Keys().end; ++k) {
        for (int i = 0; i < k->count; ++i) {
            void* p = EntryAddress(*k, v, i);
            const QString key = EntryKey(*k, i);
            if (k->kind == Kind::Text)
                ReadText(s, key, static_cast<char*>(p), size_t(k->textSize));
            else
                ReadNumber(s, key, k->kind, p);
        }
    }
    // Runs after the table walk, so that SetPath has the last word on both the full text and its
    // field.
    for (int k = 0; k < kPathKeys; ++k) {
        const QVariant path = s.value(PathSettingsKey(PathKey(k)));
        if (path.isValid() && path.canConvert<QString>())
            SetPath(PathKey(k), path.toString());
    }
    v.header.Reserved = 0;
    v.printerParams.Reserved1 = 0;
    v.printerParams.Reserved2 = 0;

    uint8_t ampl[sizeof(AmplParams)];
    // The present values are encoded first, so that a byte missing from the file or out of range
    // keeps its current content when the block is decoded again.
    EncodeAmplParams(v.amplParams, ampl);
    for (int i = 0; i < int(sizeof ampl); ++i)
        ReadNumber(s, QStringLiteral("AmplParams_Setup/%1").arg(i), Kind::U8, &ampl[i]);
    DecodeAmplParams(ampl, v.amplParams);

    // Eight entries whatever size the file reports.
    s.beginReadArray(QStringLiteral("DacTheo_Setup"));
    for (int i = 0; i < kDacChannels; ++i) {
        DacTheoRec& d = v.dacTheo[i];
        s.setArrayIndex(i);
        ReadText(s, QStringLiteral("TextBuffer"), d.TextBuffer, sizeof d.TextBuffer);
        ReadText(s, QStringLiteral("Title"), d.Title, sizeof d.Title);
        ReadText(s, QStringLiteral("YUnit"), d.YUnit, sizeof d.YUnit);
        ReadNumber(s, QStringLiteral("Factor"), Kind::F64, &d.Factor);
        ReadNumber(s, QStringLiteral("Offset"), Kind::F64, &d.Offset);
        ReadNumber(s, QStringLiteral("DacMode"), Kind::U8, &d.DacMode);
    }
    s.endArray();

    for (int i = 0; i < kAdcChannels; ++i)
        ReadUserParam(s, AdcGroup(i), v.adcTheo[i]);
    for (const UserParamInfo* u = NamedUserParams().begin; u != NamedUserParams().end; ++u)
        ReadUserParam(s, UserParamGroup(u->group), *u->record(v));
    for (int i = 0; i < kUserParams; ++i)
        ReadUserParam(s, UserParamKey(i), v.userParams[i]);

    ReadBlock(s, QStringLiteral("PhotoParams_Setup"), v.photoParams.Bytes, sizeof v.photoParams.Bytes);
    ReadBlock(s, QStringLiteral("LockInParams_Setup"), v.lockInParams.Bytes, sizeof v.lockInParams.Bytes);
    const QVariant perfusion = s.value(QStringLiteral("PerfusionKind_Setup"));
    // This text is a QString in the record, so it is neither cut nor reduced to Latin-1.
    if (perfusion.isValid())
        v.perfusionKind = perfusion.toString();
    s.endGroup();

    // Runs after all reads, because some bounds depend on other loaded values, and before the
    // hooks, so that they see the clamped values.
    ClampLoadedValues(v);
    // The amplifier family follows from activeAmpl and amplVersion, which the load may just have
    // changed.
    if (hooks().updateAmplKind)
        hooks().updateAmplKind();
    // Modules that work on copies take over the loaded blocks here. Without this,
    // storeModuleBlocks would put their old copies over the loaded ones at the next store.
    if (hooks().moduleBlocksLoaded)
        hooks().moduleBlocksLoaded();
    return LoadResult::Loaded;
}

} // namespace Settings
