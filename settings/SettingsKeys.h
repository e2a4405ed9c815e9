#pragma once
// The table of the program settings' keys: the one place that names each key,
// its memory type and its default. The defaults, the writer and the reader
// all walk it.
#include "settings/Settings.h"

#include <cstddef>

namespace Settings {

enum class Kind { Bool, I8, U8, I16, I32, I64, F64, Text };

enum KeyFlag : unsigned {
    FullOnly = 1,   // default only in the full form of SetDefaults
    CodeDefault = 2, // default given by SetDefaults' own code (paths, names, per-index values)
    StoreLowByte = 4 // written as the unsigned byte of its low 8 bits
};

struct KeyInfo {
    const char* name;  // the key; an indexed setting appends "/<index>"
    Kind kind;
    int count;         // 1 for a scalar
    int textSize;      // field size of a text
    void* (*field)(Values&); // address of the (first) entry
    double def;        // numeric default
    const char* defText;
    unsigned flags;
};

struct KeyTable {
    const KeyInfo* begin;
    const KeyInfo* end;
};
KeyTable Keys();

size_t KindSize(Kind kind);
// Address of entry index of a key.
void* EntryAddress(const KeyInfo& key, Values& v, int index);
// The key of entry index ("Name" or "Name/index").
QString EntryKey(const KeyInfo& key, int index);

// The user-parameter groups with their defaults.
struct UserParamInfo {
    const char* group; // with trailing "/"
    UserParamRec* (*record)(Values&);
    const char* title;
    const char* unitUtf8;
    double value;
    bool doShow;
    uint8_t source;
};
struct UserParamTable {
    const UserParamInfo* begin;
    const UserParamInfo* end;
};
UserParamTable NamedUserParams();

} // namespace Settings
