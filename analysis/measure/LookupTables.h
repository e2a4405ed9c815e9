#pragma once
// The piecewise tables that turn a channel voltage into a physical value: the current-gain
// table of the amplifier's gain telegraph (reciprocal: it holds 1 / gain), one table per AD
// channel (telegraph inputs such as a bandwidth) and one per DA channel (DA scaling by
// lookup). Built in for the two amplifiers read through telegraphs, or read from text files
// of an optional "FACTOR = f" line and 2 to 60 lines "x value" (";" starts a comment). The
// default place of table files is the folder "LookupTables/" below the application folder.
// Core thread only.
#include <cstdint>

namespace LookupTables {

constexpr int kEntries = 60;
constexpr int kAdTables = 16;
constexpr int kDaTables = 8;

struct LookupTable {
    double scale = 1;
    double x[kEntries] = {};
    double value[kEntries] = {};  // value × scale, or 1 / (scale × value) for a reciprocal table
    int32_t count = -2;           // entries − 2: the index of the last interval
    uint8_t valid = 0;            // the last load from a file succeeded
};

void InitModule();
// Back to empty tables (the start of a run).
void ResetModule();

LookupTable& CurrentGain();
LookupTable& Ad(int channel);  // 0..15; any other channel: a scratch table
LookupTable& Da(int channel);  // 0..7
// The table the Configuration window names: -1 the current-gain table, 0..15 an AD table,
// -2 - n DA table n; null for any other number.
LookupTable* TableOf(int id);

// Fills every table from the configuration; with rebuild the built-in tables of the active
// amplifier are made first.
void SetUpTables(bool rebuild);
// Reads a table file into the table; its valid byte is the result. A path not found is
// tried again in the default place, and then path (of `high` + 1 bytes) becomes the bare
// file name.
bool LoadTable(char* path, int high, LookupTable& table, bool reciprocal);
// valid := 0; with a non-empty name the load, and a notebook line telling whether it loaded.
void LoadNamedTable(const char* name, LookupTable& table, bool reciprocal);
// Asks for a table file until one loads; path in and out. False when cancelled.
bool ChooseAndLoad(const char* title, char* path, int high, LookupTable& table, bool reciprocal);

// x limited to the range of the table's values; a table of fewer than 2 entries answers x.
double Clamp(double x, const LookupTable& table);
// The next table value above (up) or below x; a table of fewer than 2 entries answers x.
double NextRange(double x, const LookupTable& table, bool up);

// The folder of table files below the application folder, with its trailing separator.
const char* DefaultFolder();

// Where the tables go: the stimulus generator's DA tables and the amplifier's current-gain
// table copy (used by ChooseAndLoad and SetUpTables after every change).
void Publish();

}  // namespace LookupTables
