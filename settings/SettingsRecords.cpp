#include "settings/SettingsRecords.h"

#include <QSysInfo>
#include <utility>
#include <cstring>

namespace Settings {
namespace {

// The multi-byte fields of AmplParams; every other byte is copied as it is.
struct WideField {
    size_t offset;
    size_t width;
};
constexpr WideField kWideFields[] = {
    {0, 8}, {8, 8}, {16, 8}, {24, 8}, {32, 8}, {40, 8}, {48, 8}, {56, 8},
    {64, 4},
    {128, 8},
    {136, 2}, {138, 2}, {140, 2}, {142, 2}, {144, 2},
    {152, 8}, {160, 8},
};

// Turns the wide fields between host order and little-endian in place.
void SwapWideFields(uint8_t* bytes)
{
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        return;
    for (const WideField& f : kWideFields) {
        uint8_t* p = bytes + f.offset;
        for (size_t i = 0; i < f.width / 2; ++i)
            std::swap(p[i], p[f.width - 1 - i]);
    }
}

} // namespace

void EncodeAmplParams(const AmplParams& params, uint8_t out[sizeof(AmplParams)])
{
    std::memcpy(out, &params, sizeof(AmplParams));
    SwapWideFields(out);
}

void DecodeAmplParams(const uint8_t in[sizeof(AmplParams)], AmplParams& params)
{
    uint8_t bytes[sizeof(AmplParams)];
    std::memcpy(bytes, in, sizeof bytes);
    SwapWideFields(bytes);
    std::memcpy(&params, bytes, sizeof bytes);
}

} // namespace Settings
