#include "app/Blowfish.h"

namespace Blowfish {
namespace {

inline uint32_t F(const Context& c, uint32_t x)
{
    return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) + c.S[3][x & 0xFF];
}

inline uint32_t LoadLE(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

void EncipherWords(const Context& ctx, uint32_t& left, uint32_t& right)
{
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= ctx.P[i];
        r ^= F(ctx, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    const uint32_t t = l;
    l = r;
    r = t;
    r ^= ctx.P[16];
    l ^= ctx.P[17];
    left = l;
    right = r;
}

void DecipherWords(const Context& ctx, uint32_t& left, uint32_t& right)
{
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; --i) {
        l ^= ctx.P[i];
        r ^= F(ctx, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    const uint32_t t = l;
    l = r;
    r = t;
    r ^= ctx.P[1];
    l ^= ctx.P[0];
    left = l;
    right = r;
}

void EncipherBlocks(const Context& ctx, unsigned char* buf, size_t n)
{
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint32_t l = LoadLE(buf + i), r = LoadLE(buf + i + 4);
        EncipherWords(ctx, l, r);
        StoreLE(buf + i, l);
        StoreLE(buf + i + 4, r);
    }
}

void DecipherBlocks(const Context& ctx, unsigned char* buf, size_t n)
{
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint32_t l = LoadLE(buf + i), r = LoadLE(buf + i + 4);
        DecipherWords(ctx, l, r);
        StoreLE(buf + i, l);
        StoreLE(buf + i + 4, r);
    }
}

}  // namespace Blowfish
