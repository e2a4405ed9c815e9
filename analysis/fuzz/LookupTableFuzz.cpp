// Lookup-table files (an optional "FACTOR = f" line, then "x value" lines), which users write
// for their amplifier's telegraphs: read plain and reciprocal, and a table that loads is used
// as the measurements use it, at its ends, between its entries and beyond them.
#include "cmake/FuzzFile.h"
#include "analysis/measure/LookupTables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = FuzzFile(data, size, "table.txt");
    for (bool reciprocal : {false, true}) {
        LookupTables::LookupTable table;
        char path[256];
        std::snprintf(path, sizeof path, "%s", file.c_str());
        const bool loaded = LookupTables::LoadTable(path, int(sizeof path) - 1, table, reciprocal);
        if (table.count < -2 || table.count + 2 > LookupTables::kEntries)
            __builtin_trap();   // the index of the last interval lies outside the table
        if (!loaded)
            continue;
        for (int i = 0; i < table.count + 2; ++i)
            for (double x : {table.x[i], table.x[i] - 1, table.x[i] + 0.5}) {
                (void)LookupTables::Clamp(x, table);
                (void)LookupTables::NextRange(x, table, true);
                (void)LookupTables::NextRange(x, table, false);
            }
        (void)LookupTables::Clamp(HUGE_VAL, table);
        (void)LookupTables::Clamp(-HUGE_VAL, table);
        (void)LookupTables::Clamp(NAN, table);
    }
    return 0;
}
