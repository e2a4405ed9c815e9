#include "usblib/HardwareInfo.h"

#include <algorithm>
#include <cstdio>

namespace {

// Lists end at the first value that is not positive; a device whose list never
// ends is not asked past this many entries.
constexpr int kMaxListEntries = 1024;

template <typename Get>
std::vector<int> List(Get get)
{
    std::vector<int> out;
    for (int i = 0; i < kMaxListEntries; ++i) {
        const int v = get(i);
        if (v <= 0)
            break;
        out.push_back(v);
    }
    return out;
}

std::vector<int> LargestOnly(std::vector<int> list, bool reduce)
{
    if (reduce && !list.empty())
        return {*std::max_element(list.begin(), list.end())};
    return list;
}

} // namespace

CHWInfo::~CHWInfo() = default;

std::vector<int> CHWInfo::GetSampleRates()
{
    return List([this](int i) { return GetSampleRateByIndex(i); });
}

std::vector<int> CHWInfo::GetVoltageRangesInMicroVolt()
{
    auto list = List([this](int i) { return GetVoltageRangeInMicroVoltByIndex(i); });
    return LargestOnly(std::move(list), UsesLargestVoltageRangeOnly());
}

std::vector<int> CHWInfo::GetVoltageRangesInMilliVolt()
{
    auto list = List([this](int i) { return GetVoltageRangeInMilliVoltByIndex(i); });
    return LargestOnly(std::move(list), UsesLargestVoltageRangeOnly());
}

std::vector<std::string> CHWInfo::GetVoltageRangeTexts()
{
    std::vector<std::string> out;
    for (int c : GetVoltageRangesInMicroVolt()) {
        const float mv = float(c) / 1000.0f;
        char text[96];
        std::snprintf(text, sizeof text, "%+.1f to %+.1f mV", double(-mv), double(mv));
        out.emplace_back(text);
    }
    return out;
}

std::vector<std::pair<int, std::string>> CHWInfo::GetVoltageRanges()
{
    const std::vector<int> values = GetVoltageRangesInMicroVolt();
    const std::vector<std::string> texts = GetVoltageRangeTexts();
    std::vector<std::pair<int, std::string>> out;
    for (size_t i = 0; i < values.size() && i < texts.size(); ++i)
        out.emplace_back(values[i], texts[i]);
    return out;
}

bool CHWInfo::HasSeveralVoltageRanges() { return GetVoltageRangesInMicroVolt().size() >= 2; }
