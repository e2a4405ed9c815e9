#pragma once
// The fuzz targets' entries in the replay executable, each under a name of its own; the table
// ends with a row of nulls.
#include <cstddef>
#include <cstdint>

struct FuzzReplayTarget {
    const char* name;
    int (*one)(const uint8_t* data, size_t size);
    int (*initialize)(int* argc, char*** argv);   // null when the target has none
};
extern const FuzzReplayTarget kFuzzReplayTargets[];
