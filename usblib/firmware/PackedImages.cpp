#include "usblib/firmware/PackedImages.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace firmware {
namespace {

// ---- code tree ------------------------------------------------------------

constexpr int kNone = -1;

struct Node {
    int child[2] = {kNone, kNone}; // left (bit 0), right (bit 1)
    int value = kNone;             // byte value of a leaf
    int parent = kNone;
    uint32_t weight = 0;
};

// The tree a decoder builds from the table of an image.
class DecodeTree {
public:
    DecodeTree() : nodes(1) {}

    // Adds the code of one entry; false when the table is no prefix code: a
    // code defined twice, one ending on an inner node or running through a leaf.
    bool Add(int value, unsigned bits, const uint8_t* code)
    {
        int node = 0;
        for (unsigned i = 0; i < bits; ++i) {
            const int b = (code[i / 8] >> (i % 8)) & 1;
            const int next = nodes[static_cast<size_t>(node)].child[b];
            if (i + 1 == bits) {
                if (next != kNone)
                    return false;
                Node leaf;
                leaf.value = value;
                nodes.push_back(leaf);
                nodes[static_cast<size_t>(node)].child[b] = static_cast<int>(nodes.size() - 1);
                return true;
            }
            if (next == kNone) {
                nodes.emplace_back();
                nodes[static_cast<size_t>(node)].child[b] = static_cast<int>(nodes.size() - 1);
                node = static_cast<int>(nodes.size() - 1);
            } else if (nodes[static_cast<size_t>(next)].value != kNone) {
                return false;
            } else {
                node = next;
            }
        }
        return true;
    }

    // Follows one branch; the leaf's value when one is reached, -1 while inside
    // the tree, -2 for a branch the table never defined.
    int Step(int bit)
    {
        const int next = nodes[static_cast<size_t>(at)].child[bit];
        if (next == kNone)
            return -2;
        if (nodes[static_cast<size_t>(next)].value != kNone) {
            at = 0;
            return nodes[static_cast<size_t>(next)].value;
        }
        at = next;
        return -1;
    }

private:
    std::vector<Node> nodes;
    int at = 0;
};

uint32_t Be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutBe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The header and table of an image, read field by field from either source.
template <class Source> bool ReadTable(Source& in, uint32_t& length, DecodeTree& tree)
{
    uint8_t header[4];
    if (!in.Read(header, 4) || Be32(header) != kHuffmanMagic)
        return false;
    if (!in.Read(header, 4))
        return false;
    const uint32_t entries = Be32(header);
    if (!in.Read(header, 4))
        return false;
    length = Be32(header);
    if (entries > 256)
        return false;
    int previous = -1;
    for (uint32_t e = 0; e < entries; ++e) {
        uint8_t value = 0, bits = 0;
        uint8_t code[32];
        if (!in.Read(&value, 1) || !in.Read(&bits, 1) || !in.Read(code, (bits + 7u) / 8u))
            return false;
        // Entries come in ascending byte value, each value once. Only the one
        // value of a single-valued source has a code of no bits.
        if (value <= previous || (bits == 0 && entries != 1))
            return false;
        previous = value;
        if (bits > 0 && !tree.Add(value, bits, code))
            return false;
    }
    return true;
}

// Reads fields of an image in memory. A field must leave at least one byte
// after it: the code stream follows the table.
struct BufferSource {
    const uint8_t* data;
    size_t length;
    size_t at = 0;

    bool Read(uint8_t* to, size_t n)
    {
        if (at + n >= length)
            return false;
        std::memcpy(to, data + at, n);
        at += n;
        return true;
    }
};

struct FileSource {
    FILE* file;
    bool Read(uint8_t* to, size_t n) { return std::fread(to, 1, n, file) == n; }
};

// ---- code building --------------------------------------------------------

struct Code {
    uint8_t bits = 0;
    std::array<uint8_t, 32> code{};
};

// Builds the codes of the byte values counted; false for an empty source.
bool BuildCodes(const std::array<uint32_t, 256>& counts, std::array<Code, 256>& codes, unsigned& entries)
{
    std::vector<Node> nodes;
    std::array<int, 256> slots;
    slots.fill(kNone);
    int leafOf[256];
    for (int v = 0; v < 256; ++v) {
        leafOf[v] = kNone;
        if (counts[static_cast<size_t>(v)] == 0)
            continue;
        Node leaf;
        leaf.value = v;
        leaf.weight = counts[static_cast<size_t>(v)];
        nodes.push_back(leaf);
        leafOf[v] = static_cast<int>(nodes.size() - 1);
        slots[static_cast<size_t>(v)] = leafOf[v];
    }
    entries = static_cast<unsigned>(nodes.size());
    if (entries == 0)
        return false;
    // Occupied slots by ascending weight, empty ones last.
    auto lighter = [&nodes](int a, int b) {
        if (a == kNone || b == kNone)
            return b == kNone && a != kNone;
        return nodes[static_cast<size_t>(a)].weight < nodes[static_cast<size_t>(b)].weight;
    };
    std::stable_sort(slots.begin(), slots.end(), lighter);
    for (unsigned join = 1; join < entries; ++join) {
        Node inner;
        inner.child[0] = slots[0];
        inner.child[1] = slots[1];
        inner.weight = nodes[static_cast<size_t>(slots[0])].weight + nodes[static_cast<size_t>(slots[1])].weight;
        nodes.push_back(inner);
        const int id = static_cast<int>(nodes.size() - 1);
        nodes[static_cast<size_t>(slots[0])].parent = id;
        nodes[static_cast<size_t>(slots[1])].parent = id;
        slots[0] = id;
        slots[1] = kNone;
        std::stable_sort(slots.begin(), slots.begin() + entries, lighter);
    }
    // A code is the path from the root; walk it upwards, then turn it round.
    // A lone value would get a code of no bits and an empty code stream, an
    // image no reader can take back: give it the one-bit code 0 instead.
    if (entries == 1) {
        for (int v = 0; v < 256; ++v)
            if (leafOf[v] != kNone)
                codes[static_cast<size_t>(v)].bits = 1;
        return true;
    }
    for (int v = 0; v < 256; ++v) {
        if (leafOf[v] == kNone)
            continue;
        uint8_t path[256];
        unsigned depth = 0;
        for (int n = leafOf[v]; nodes[static_cast<size_t>(n)].parent != kNone; n = nodes[static_cast<size_t>(n)].parent)
            path[depth++] = nodes[static_cast<size_t>(nodes[static_cast<size_t>(n)].parent)].child[1] == n ? 1 : 0;
        Code& c = codes[static_cast<size_t>(v)];
        c.bits = static_cast<uint8_t>(depth);
        for (unsigned i = 0; i < depth; ++i)
            if (path[depth - 1 - i])
                c.code[i / 8] = static_cast<uint8_t>(c.code[i / 8] | (1u << (i % 8)));
    }
    return true;
}

// Writes header, table and code stream to a byte sink.
template <class Sink> class Encoder {
public:
    Encoder(Sink& sink, const std::array<Code, 256>& codes) : sink(sink), codes(codes) {}

    bool Header(const std::array<uint32_t, 256>& counts, unsigned entries, uint32_t length)
    {
        uint8_t h[12];
        PutBe32(h, kHuffmanMagic);
        PutBe32(h + 4, entries);
        PutBe32(h + 8, length);
        if (!sink.Put(h, sizeof h))
            return false;
        for (int v = 0; v < 256; ++v) {
            if (counts[static_cast<size_t>(v)] == 0)
                continue;
            const Code& c = codes[static_cast<size_t>(v)];
            const uint8_t head[2] = {static_cast<uint8_t>(v), c.bits};
            if (!sink.Put(head, 2) || !sink.Put(c.code.data(), (c.bits + 7u) / 8u))
                return false;
        }
        return true;
    }

    bool Byte(uint8_t value)
    {
        const Code& c = codes[value];
        for (unsigned i = 0; i < c.bits; ++i) {
            if ((c.code[i / 8] >> (i % 8)) & 1)
                pending = static_cast<uint8_t>(pending | (1u << used));
            if (++used == 8 && !Flush())
                return false;
        }
        return true;
    }

    bool Finish() { return used == 0 || Flush(); }

private:
    bool Flush()
    {
        const bool ok = sink.Put(&pending, 1);
        pending = 0;
        used = 0;
        return ok;
    }

    Sink& sink;
    const std::array<Code, 256>& codes;
    uint8_t pending = 0;
    unsigned used = 0;
};

struct VectorSink {
    std::vector<uint8_t> bytes;
    bool Put(const uint8_t* p, size_t n)
    {
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
};

struct FileSink {
    FILE* file;
    bool Put(const uint8_t* p, size_t n) { return std::fwrite(p, 1, n, file) == n; }
};

// Decodes the code stream until L values are out. next(byte) gives the next
// stream byte (false at the end); emit(value) takes a value (false on failure).
// 0 when all L came out; 1 for a cut stream, an undefined branch or a failed emit.
template <class Next, class Emit> int DecodeStream(DecodeTree& tree, uint32_t total, Next next, Emit emit)
{
    uint32_t produced = 0;
    uint8_t byte = 0;
    while (produced < total) {
        if (!next(byte))
            return 1;
        for (int bit = 0; bit < 8 && produced < total; ++bit) {
            const int v = tree.Step((byte >> bit) & 1);
            if (v == -2)
                return 1;
            if (v >= 0) {
                if (!emit(static_cast<uint8_t>(v)))
                    return 1;
                ++produced;
            }
        }
    }
    return 0;
}

} // namespace

int HuffmanDecodeBuffer(const char* data, unsigned length, char** out, unsigned* outLength)
{
    if (!out || !outLength)
        return 1;
    *out = nullptr;
    *outLength = 0;
    if (!data)
        return 1;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    BufferSource in{bytes, length};
    uint32_t total = 0;
    try {
        DecodeTree tree;
        if (!ReadTable(in, total, tree))
            return 1;
        // Every code is at least one bit long, so each remaining byte holds at
        // most 8 values: a larger L is a damaged header, refused before a
        // buffer of that size is made.
        if (total > 8ull * (length - in.at))
            return 1;
        if (total == 0)
            return 0;
        char* buffer = static_cast<char*>(std::malloc(total));
        if (!buffer)
            return 1;
        size_t at = in.at;
        uint32_t produced = 0;
        const int result = DecodeStream(
            tree, total,
            [&](uint8_t& b) {
                if (at >= length)
                    return false;
                b = bytes[at++];
                return true;
            },
            [&](uint8_t v) {
                buffer[produced++] = static_cast<char>(v);
                return true;
            });
        if (result != 0) {
            std::free(buffer);
            return 1;
        }
        *out = buffer;
        *outLength = produced;
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

int HuffmanDecodeFile(FILE* in, FILE* out)
{
    if (!in || !out)
        return 1;
    try {
        FileSource source{in};
        uint32_t total = 0;
        DecodeTree tree;
        if (!ReadTable(source, total, tree))
            return 1;
        return DecodeStream(
            tree, total,
            [in](uint8_t& b) {
                const int c = std::getc(in);
                b = static_cast<uint8_t>(c);
                return c != EOF;
            },
            [out](uint8_t v) { return std::putc(v, out) != EOF; });
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

int HuffmanEncodeBuffer(const unsigned char* data, unsigned length, char** out, unsigned* outLength)
{
    if (!out || !outLength)
        return 1;
    *out = nullptr;
    *outLength = 0;
    if (!data)
        return 1;
    std::array<uint32_t, 256> counts{};
    for (unsigned i = 0; i < length; ++i)
        ++counts[data[i]];
    try {
        std::array<Code, 256> codes{};
        unsigned entries = 0;
        if (!BuildCodes(counts, codes, entries))
            return 1;
        VectorSink sink;
        Encoder<VectorSink> encoder(sink, codes);
        encoder.Header(counts, entries, length);
        for (unsigned i = 0; i < length; ++i)
            encoder.Byte(data[i]);
        encoder.Finish();
        char* buffer = static_cast<char*>(std::malloc(sink.bytes.size()));
        if (!buffer)
            return 1;
        std::memcpy(buffer, sink.bytes.data(), sink.bytes.size());
        *out = buffer;
        *outLength = static_cast<unsigned>(sink.bytes.size());
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

int HuffmanEncodeFile(FILE* in, FILE* out)
{
    if (!in || !out)
        return 1;
    std::array<uint32_t, 256> counts{};
    uint64_t length = 0;
    for (int c; (c = std::getc(in)) != EOF; ++length)
        ++counts[static_cast<uint8_t>(c)];
    // L is a 32-bit field.
    if (std::ferror(in) || length > UINT32_MAX || std::fseek(in, 0, SEEK_SET) != 0)
        return 1;
    try {
        std::array<Code, 256> codes{};
        unsigned entries = 0;
        if (!BuildCodes(counts, codes, entries))
            return 1;
        FileSink sink{out};
        Encoder<FileSink> encoder(sink, codes);
        if (!encoder.Header(counts, entries, static_cast<uint32_t>(length)))
            return 1;
        uint64_t again = 0;
        for (int c; again < length && (c = std::getc(in)) != EOF; ++again)
            if (!encoder.Byte(static_cast<uint8_t>(c)))
                return 1;
        // A source that changed between the passes would not match its table.
        if (again != length || std::getc(in) != EOF)
            return 1;
        return encoder.Finish() ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

int GunzipBuffer(const unsigned char* data, int length, char** out, unsigned* outLength)
{
    if (!out || !outLength)
        return Z_STREAM_ERROR;
    *out = nullptr;
    *outLength = 0;
    if (!data || length < 0)
        return Z_STREAM_ERROR;
    char* buffer = static_cast<char*>(std::malloc(kGunzipCapacity));
    if (!buffer)
        return Z_MEM_ERROR;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // 16 on top of the window size: the gzip wrapper only.
    int result = inflateInit2(&zs, 16 + MAX_WBITS);
    if (result != Z_OK) {
        std::free(buffer);
        return result;
    }
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(length);
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = kGunzipCapacity;
    result = inflate(&zs, Z_NO_FLUSH);
    const unsigned produced = static_cast<unsigned>(zs.total_out);
    inflateEnd(&zs);
    if (result == Z_NEED_DICT)
        result = Z_DATA_ERROR;
    if (result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
        std::free(buffer);
        return result;
    }
    // A cut stream or one longer than the space counts as read: what was inflated is the image.
    if (char* fitted = static_cast<char*>(std::realloc(buffer, produced > 0 ? produced : 1)))
        buffer = fitted;
    *out = buffer;
    *outLength = produced;
    return 0;
}

} // namespace firmware
