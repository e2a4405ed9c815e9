#pragma once
// The amplifier settings block as the amplifier-state records of a data file carry it: 400
// stored bytes, each field at its stored byte position, followed in memory by two doubles
// that the stream does not hold. The amplifier layer gives the fields their meaning; the
// board layer only streams them (Boards::ReadAmplSettings and Boards::WriteAmplSettings).
#include <cstddef>
#include <cstdint>

struct AmplSettingsBlock {
    char tag[8];              // 0
    double reals1[24];        // 8 .. 199
    uint8_t raw1[8];          // 200
    int16_t shorts1[9];       // 208 .. 225
    uint8_t bytes1[24];       // 226 .. 249
    uint8_t reserved1;        // 250
    uint8_t bytes2[13];       // 251 .. 263
    double reals2[2];         // 264 .. 279
    uint8_t bytes3[4];        // 280 .. 283
    uint8_t reserved2;        // 284
    uint8_t bytes4[10];       // 285 .. 294
    uint8_t reserved3;        // 295
    double reals3[6];         // 296 .. 343
    uint8_t raw2[16];         // 344 .. 359
    double real4;             // 360
    uint8_t bytes5[4];        // 368 .. 371
    int16_t short2;           // 372
    uint8_t reserved4[2];     // 374
    double reals5[3];         // 376 .. 399
    // In memory only: kept beside the doubles at 80 and 88 while the boolean at 371 is set.
    double memoryOnly[2];     // 400, 408

    // A field by its stored byte position (for the fixed positions the readers name).
    uint8_t& ByteAt(int position) { return reinterpret_cast<uint8_t*>(this)[position]; }
    double& RealAt(int position) { return *reinterpret_cast<double*>(reinterpret_cast<uint8_t*>(this) + position); }
};

constexpr int32_t kAmplSettingsStoredBytes = 400;

static_assert(sizeof(AmplSettingsBlock) == 416, "AmplSettingsBlock size");
static_assert(offsetof(AmplSettingsBlock, reals1) == 8, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, raw1) == 200, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, shorts1) == 208, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, bytes1) == 226, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, reserved1) == 250, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, bytes2) == 251, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, reals2) == 264, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, bytes3) == 280, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, reserved2) == 284, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, bytes4) == 285, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, reserved3) == 295, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, reals3) == 296, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, raw2) == 344, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, real4) == 360, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, bytes5) == 368, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, short2) == 372, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, reserved4) == 374, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, reals5) == 376, "AmplSettingsBlock layout");
static_assert(offsetof(AmplSettingsBlock, memoryOnly) == 400, "AmplSettingsBlock layout");
