/*
 * Keeps one process-wide buffer and its byte size in two file-local variables that change
 * together. Capacity() goes through Buffer() first, so that asking for the size also triggers the
 * allocation on first use. Allocate frees the old block before it asks for a new one, so earlier
 * pointers go stale and contents are lost.
 */
#include "trees/RawScratch.h"

#include "settings/Settings.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace RawScratch {
namespace {
uint8_t* g_buffer = nullptr;
int64_t g_capacity = 0;

template <typename T> T Saturate(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v);
    // Limits are compared as doubles before the cast, since casting an out-of-range double is
    // undefined; 40000.0 gives 32767 for int16_t.
    if (r <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(r);
}
} // namespace

bool Allocate(int64_t bytes)
{
    Release();
    if (bytes <= 0)
        return false;
    g_buffer = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    g_capacity = g_buffer ? bytes : 0;
    return g_buffer != nullptr;
}

void Release()
{
    std::free(g_buffer);
    g_buffer = nullptr;
    g_capacity = 0;
}

uint8_t* Buffer()
{
    if (!g_buffer)
        Allocate(16 * int64_t(std::max(Settings::values().maxSamplePoints, 1)));
    return g_buffer;
}

int64_t Capacity()
{
    Buffer();
    return g_capacity;
}

int16_t ToInt16(double v) { return Saturate<int16_t>(v); }
int32_t ToInt32(double v) { return Saturate<int32_t>(v); }

} // namespace RawScratch
