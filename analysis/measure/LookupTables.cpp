/*
 * Keeps the piecewise tables that turn a telegraphed reading into a value: one for the current
 * gain, one for each AD channel and one for each DA channel. They sit in one static state, filled
 * from built-in lists or from text files. SetUpTables picks a file name for each table from the
 * settings, loads them all and ends in Publish, which copies DA tables and gains to the stimulus
 * and amplifier modules. Those modules hold copies, so a table changed through a returned
 * reference reaches them after the next Publish. Clamp and NextRange work on the stored values.
 */
#include "analysis/measure/LookupTables.h"

#include "acquisition/AmplLink.h"
#include "acquisition/StimLinks.h"
#include "app/FileSelect.h"
#include "app/IOFiles.h"
#include "base/NumberParse.h"
#include "settings/Settings.h"

#include <QtCore/QByteArray>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

namespace LookupTables {

namespace {

constexpr int kLineLimit = 127;
constexpr double kReciprocalScale = 1e9;

// The scratch table takes the reads and writes made for a channel out of range; folder owns the
// text DefaultFolder hands out.
struct State {
    LookupTable gain;
    LookupTable ad[kAdTables];
    LookupTable da[kDaTables];
    LookupTable scratch;
    char adNames[kAdTables][256] = {};
    std::string folder;
    bool initialised = false;
};

State& S()
{
    static State s;
    return s;
}

// The reciprocal form folds scale and inversion into one number: a gain of 0.5 at scale 1e9 is
// stored as 1 / (1e9 * 0.5) = 2e-9. Neither factor may be zero there, which ReadTable checks
// before it calls.
double Stored(double value, double scale, bool reciprocal) { return reciprocal ? 1 / (scale * value) : value * scale; }

struct Entry {
    double x, value;
};

void Build(LookupTable& t, double scale, bool reciprocal, std::initializer_list<Entry> entries)
{
    t.scale = scale;
    int i = 0;
    for (const Entry& e : entries) {
        t.x[i] = e.x;
        t.value[i] = Stored(e.value, scale, reciprocal);
        ++i;
    }
    // The count is the index of the last range, not the number of entries: 11 entries bound 10
    // ranges, numbered 0 to 9, so it becomes 9. Loops over entries therefore run to count + 1,
    // loops over ranges to count.
    t.count = i - 2;
}

void BuildKorv2Gain(LookupTable& t)
{
    Build(t, 1e9, true,
          {{9.5, 0.5}, {7, 1}, {5, 2}, {3, 5}, {1, 10}, {-1, 20}, {-3, 50}, {-5.1, 100}, {-7, 200}, {-9.5, 500},
           {-12, 1000}});
}

void BuildAxonGain(LookupTable& t)
{
    Build(t, 1e9, true,
          {{6.3, 500}, {5.8, 200}, {5.3, 100}, {4.8, 50}, {4.3, 20}, {3.8, 10}, {3.3, 5}, {2.8, 2}, {2.3, 1},
           {1.8, 0.5}, {1.3, 0.2}, {0.8, 0.1}, {-10, 0.05}});
    t.valid = 1;
}

void BuildAxonBandwidth(LookupTable& t)
{
    Build(t, 1, false, {{9, 50000}, {7, 10000}, {5, 5000}, {3, 2000}, {-10, 1000}});
    t.valid = 1;
}

void Refuse(const char* text)
{
    StimLinks::Beep();
    StimLinks::Ok(text);
}

const char* FileNamePart(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* colon = std::strrchr(path, ':');
    const char* cut = std::max(slash, colon);
    return cut ? cut + 1 : path;
}

// Opens for reading; notFound tells a missing file from other failures.
std::FILE* Open(const char* path, bool& notFound)
{
    // Cleared first so that the test below sees the error of this fopen and not an older one. An
    // empty path is not tried and counts as not found.
    errno = 0;
    std::FILE* f = path[0] ? std::fopen(path, "r") : nullptr;
    notFound = !f && (!path[0] || errno == ENOENT || errno == ENOTDIR);
    return f;
}

// One line without its end; false at the end of the file. A read error sets failed.
bool ReadLine(std::FILE* f, std::string& line, bool& failed)
{
    line.clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            return true;
        line.push_back(char(c));
    }
    failed = std::ferror(f) != 0;
    // A last line without a newline is still delivered; the call after it reports the end. Text
    // gathered before a read error is dropped.
    return !line.empty() && !failed;
}

bool OnlyBlanks(const char* text)
{
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

void ConversionError(int line)
{
    Refuse(("Loading table: conversion error in line " + std::to_string(line)).c_str());
}

// Reads the lines of an opened table file into the table; the result of the load.
bool ReadTable(std::FILE* f, LookupTable& table, bool reciprocal)
{
    // A FACTOR in the first line replaces this default. With FACTOR = 1e6, a value of 2 is stored
    // as 2e6, or as 5e-7 in a reciprocal table.
    double scale = reciprocal ? kReciprocalScale : 1;
    int entries = 0;
    bool ok = true;
    std::string line;
    bool failed = false;
    for (int number = 1;; ++number) {
        if (!ReadLine(f, line, failed)) {
            if (failed) {
                StimLinks::IoError("Error reading Lookup Table");
                ok = false;
            }
            break;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // An entirely empty line ends the table, so text may follow it in the file. A line of
        // spaces, or one that holds just a comment, is skipped further down and reading goes on.
        if (line.empty())
            break;
        // Measured before the comment is cut off, so a long remark can also exceed the limit.
        if (line.size() > size_t(kLineLimit)) {
            ConversionError(number);
            ok = false;
            break;
        }
        if (line[0] == '\n')
            line[0] = ' ';
        const size_t comment = line.find(';');
        if (comment != std::string::npos)
            line.erase(comment);
        const char* text = line.c_str();
        const int32_t bound = int32_t(line.size()) + 1;
        if (number == 1 && line.size() >= 6) {
            std::string head = line.substr(0, 6);
            std::transform(head.begin(), head.end(), head.begin(), [](char c) { return char(std::toupper(c)); });
            if (head == "FACTOR") {
                size_t p = 6;
                while (p < line.size() && line[p] == ' ')
                    ++p;
                double factor = 0;
                int32_t pos = int32_t(p) + 1;
                if (p >= line.size() || line[p] != '=' || !ReadRealAt(text, bound, &pos, &factor)) {
                    Refuse("Loading table: error while converting \"FACTOR\"!");
                    // Reading goes on after a bad factor, so that errors in later lines are
                    // reported too, but the load as a whole fails.
                    ok = false;
                } else {
                    scale = factor;
                    table.scale = factor;
                }
                continue;
            }
        }
        if (OnlyBlanks(text))
            continue;
        int32_t pos = 0;
        double x = 0, value = 0;
        // A reciprocal table holds 1 / value: a zero has no place in it.
        if (!ReadRealAt(text, bound, &pos, &x) || !ReadRealAt(text, bound, &pos, &value) ||
            (reciprocal && (value == 0 || scale == 0))) {
            ConversionError(number);
            ok = false;
            break;
        }
        table.x[entries] = x;
        table.value[entries] = Stored(value, scale, reciprocal);
        ++entries;
        // Tested after the store: the entry that fills the last slot is kept, the loop stops
        // before it could write past the arrays, and the load still counts as successful.
        if (entries == kEntries) {
            Refuse("Loading stopped: there are too many entries for the lookup table (max. is 59) !");
            break;
        }
    }
    // Set on failure too. No entry gives -2 and a single one -1, both of which Usable rejects; two
    // entries give 0, one range.
    table.count = entries - 2;
    if (entries < 2) {
        Refuse("At least 2 ranges needed!");
        return false;
    }
    return ok;
}

// Guards the loops that index up to count + 1, and holds for contents whatever the valid flag
// says.
bool Usable(const LookupTable& t) { return t.count >= 0 && t.count + 2 <= kEntries; }

}  // namespace

void InitModule()
{
    if (S().initialised)
        return;
    // The flag makes later calls do nothing, so tables already loaded survive a repeated
    // initialisation.
    S().initialised = true;
    ResetModule();
}

void ResetModule()
{
    State& s = S();
    s.gain = LookupTable();
    s.gain.scale = kReciprocalScale;
    for (LookupTable& t : s.ad)
        t = LookupTable();
    for (LookupTable& t : s.da)
        t = LookupTable();
    std::memset(s.adNames, 0, sizeof s.adNames);
}

LookupTable& CurrentGain() { return S().gain; }

// Never fails: a channel out of range gets an emptied scratch table. Da shares it, so such a
// reference loses its contents at the next bad channel of either kind.
LookupTable& Ad(int channel)
{
    if (channel < 0 || channel >= kAdTables) {
        S().scratch = LookupTable();
        return S().scratch;
    }
    return S().ad[channel];
}

LookupTable& Da(int channel)
{
    if (channel < 0 || channel >= kDaTables) {
        S().scratch = LookupTable();
        return S().scratch;
    }
    return S().da[channel];
}

// One id covers all three kinds: -1 is the gain, 0 and up the AD channels, -2 and down the DA
// channels, so -2 is DA 0 and -3 is DA 1. Any other id gives null.
LookupTable* TableOf(int id)
{
    if (id == -1)
        return &CurrentGain();
    if (id >= 0 && id < kAdTables)
        return &S().ad[id];
    if (id <= -2 && id > -2 - kDaTables)
        return &S().da[-2 - id];
    return nullptr;
}

const char* DefaultFolder()
{
    State& s = S();
    // The returned pointer lasts until the next call, which assigns the string anew; callers here
    // copy it at once.
    s.folder = IOFiles::appDir().toLocal8Bit().toStdString() + "LookupTables/";
    return s.folder.c_str();
}

// The high argument is the last index of path, not its size. A file missing at the given path is
// looked for by its bare name in the default folder, and path is then cut to that name. Other open
// errors do not lead to the fallback.
bool LoadTable(char* path, int high, LookupTable& table, bool reciprocal)
{
    bool notFound = false;
    std::FILE* f = Open(path, notFound);
    if (!f && notFound) {
        const std::string name = FileNamePart(path);
        const std::string fallback = DefaultFolder() + name;
        f = name.empty() ? nullptr : Open(fallback.c_str(), notFound);
        if (f && high > 0)
            std::snprintf(path, size_t(high) + 1, "%s", name.c_str());
    }
    if (!f) {
        StimLinks::IoError("Error loading Lookup Table");
        // When no file opens, the flag alone is cleared and the entries stay as they were.
        // ReadTable, by contrast, writes into the table as it goes.
        table.valid = 0;
        return false;
    }
    const bool ok = ReadTable(f, table, reciprocal);
    std::fclose(f);
    table.valid = ok ? 1 : 0;
    return ok;
}

void LoadNamedTable(const char* name, LookupTable& table, bool reciprocal)
{
    table.valid = 0;
    if (!name || !name[0])
        return;
    // A local copy, since LoadTable may shorten the path it gets; the settings text behind name
    // stays as it is.
    char path[256];
    std::snprintf(path, sizeof path, "%s", name);
    const bool ok = LoadTable(path, int(sizeof path) - 1, table, reciprocal);
    const std::string line = std::string(ok ? "table loaded: " : "table NOT loaded: ") + "\"" + name + "\".  ";
    StimLinks::WriteLine(line.c_str());
}

bool ChooseAndLoad(const char* title, char* path, int high, LookupTable& table, bool reciprocal)
{
    std::string start = path ? path : "";
    if (start.empty() || start.find('/') == std::string::npos)
        start = DefaultFolder() + std::string(FileNamePart(start.c_str()));
    // Asks again after each failed load, starting from the file just chosen, until one loads or
    // the user cancels. Cancelling returns false without a Publish.
    for (;;) {
        char chosen[1024];
        std::snprintf(chosen, sizeof chosen, "%s", start.c_str());
        if (!FileSelect::SelectFile(chosen, int(sizeof chosen), "", 0, FileSelect::OpenFile, title))
            return false;
        // Taken before the load, so that the caller gets the full path even if LoadTable shortens
        // chosen.
        start = chosen;
        if (!LoadTable(chosen, int(sizeof chosen) - 1, table, reciprocal))
            continue;
        if (path && high > 0)
            std::snprintf(path, size_t(high) + 1, "%s", start.c_str());
        Publish();
        return true;
    }
}

// With rebuild, the amplifier type first sets gain name, source and built-in entries. Then the
// names are gathered, every table is loaded and the result is published once at the end.
void SetUpTables(bool rebuild)
{
    State& s = S();
    Settings::Values& v = Settings::values();
    if (rebuild) {
        const int type = v.activeAmpl;
        if (type == 8) {
            std::snprintf(v.iGain.LookupName, sizeof v.iGain.LookupName, "IGainTable_KORV2");
            v.iGain.Source = 16;
            BuildKorv2Gain(s.gain);
        } else if (type == 9) {
            std::snprintf(v.iGain.LookupName, sizeof v.iGain.LookupName, "IGainTable_Axon200A");
            v.iGain.Source = 3;
            std::snprintf(v.bandwidth.LookupName, sizeof v.bandwidth.LookupName, "BandwidthTable_Axon200A");
            v.bandwidth.Source = 4;
            BuildAxonGain(s.gain);
            BuildAxonBandwidth(s.ad[4]);
        } else {
            v.iGain.LookupName[0] = 0;
            v.iGain.Source = type <= 7 ? 17 : 16;
        }
    }
    // Later assignments win: the fixed parameters come first, then the user parameters, then the
    // channels' own names, and last the current input's name is blanked. Channels left without a
    // name get their table marked invalid by LoadNamedTable.
    std::memset(s.adNames, 0, sizeof s.adNames);
    const auto assign = [&](const Settings::UserParamRec& r) {
        if (r.Source < kAdTables && r.LookupName[0])
            std::memcpy(s.adNames[r.Source], r.LookupName, sizeof s.adNames[0]);
    };
    for (const Settings::UserParamRec* r :
         {&v.iGain, &v.cSlow, &v.rSeries, &v.gLeak, &v.cellPotential, &v.temperature, &v.rsValue, &v.pipettePressure,
          &v.rmsNoise, &v.pipetteResistance, &v.sealResistance, &v.bandwidth, &v.lockInExtPhase})
        assign(*r);
    for (const Settings::UserParamRec& r : v.userParams)
        assign(r);
    for (int n = 0; n < kAdTables; ++n)
        if (v.adcTheo[n].LookupName[0])
            std::memcpy(s.adNames[n], v.adcTheo[n].LookupName, sizeof s.adNames[0]);
    // The current input is scaled by the gain, never by a table of its own.
    if (v.currentIn >= 0 && v.currentIn < kAdTables)
        s.adNames[v.currentIn][0] = 0;
    for (int n = 0; n < kAdTables; ++n) {
        // The names were copied as 256 raw bytes, so the last byte is forced to zero in case a
        // field was filled to its end.
        s.adNames[n][255] = 0;
        LoadNamedTable(s.adNames[n], s.ad[n], false);
    }
    for (int n = 0; n < kDaTables; ++n) {
        if (v.dacTheo[n].DacMode == 1) {
            char name[257];
            std::memcpy(name, v.dacTheo[n].TextBuffer, 256);
            name[256] = 0;
            LoadNamedTable(name, s.da[n], false);
        } else {
            s.da[n].valid = 0;
        }
    }
    char gainName[257];
    std::memcpy(gainName, v.iGain.LookupName, 256);
    gainName[256] = 0;
    // If this file cannot be opened, entries built above remain in the table, and Publish still
    // passes them on because it goes by the count.
    LoadNamedTable(gainName, s.gain, true);
    Publish();
}

// Limits x to the span of the stored values, so for the gain table x must be a reciprocal too.
// With the KORV2 entries the span is 1e-12 to 2e-9, and 5e-9 becomes 2e-9. An unusable table
// leaves x as it is.
double Clamp(double x, const LookupTable& t)
{
    if (!Usable(t))
        return x;
    double lo = DBL_MAX, hi = 0;
    for (int i = 0; i <= t.count + 1; ++i) {
        lo = std::min(lo, t.value[i]);
        hi = std::max(hi, t.value[i]);
    }
    return x < lo ? lo : x > hi ? hi : x;
}

double NextRange(double x, const LookupTable& t, bool up)
{
    if (!Usable(t))
        return x;
    // The 10 % shift moves x off its own entry, so that the neighbouring range is found. In the
    // KORV2 table 1e-9 going up looks for 1.1e-9, between 1e-9 and 2e-9, and gives 2e-9; going
    // down it looks for 9e-10 and gives 5e-10.
    const double target = up ? 1.1 * x : 0.9 * x;
    double lowest = DBL_MAX, highest = 0;
    for (int i = 0; i <= t.count; ++i) {
        const double l = std::min(t.value[i], t.value[i + 1]);
        const double u = std::max(t.value[i], t.value[i + 1]);
        if (l <= target && target <= u)
            return up ? u : l;
        lowest = std::min(lowest, l);
        highest = std::max(highest, u);
    }
    // No range holds the target, as when x already sits at an end: the outermost value in that
    // direction is returned, so stepping stops there.
    return up ? highest : lowest;
}

void Publish()
{
    State& s = S();
    for (int n = 0; n < kDaTables; ++n) {
        StimLinks::LookupTable& out = StimLinks::Lookup(n);
        const LookupTable& in = s.da[n];
        // A DA table must have loaded and have a usable count. The gain table below is judged by
        // its count alone.
        out.valid = in.valid != 0 && Usable(in);
        out.count = Usable(in) ? in.count : 0;
        // Bounded by both array sizes, as the two modules define their own.
        for (int i = 0; i < kEntries && i < StimLinks::kLookupPairs; ++i) {
            out.threshold[i] = in.x[i];
            out.value[i] = in.value[i];
        }
    }
    AmplLink::Vars& a = AmplLink::vars();
    const int entries = Usable(s.gain) ? s.gain.count + 2 : 0;
    a.gainTableOn = entries > 0;
    a.gainTableCount = std::min(entries, int(AmplLink::kGainTableSize));
    // The table keeps 1 / gain; the I/O control's gain entry and its unit read gains (V/A).
    for (int i = 0; i < a.gainTableCount; ++i)
        a.gainTable[i] = s.gain.value[i] != 0 ? 1 / s.gain.value[i] : 0;
}

}  // namespace LookupTables
