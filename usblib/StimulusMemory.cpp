/*
 * Turns a stimulus pattern, given as amplitude and duration pairs with loop markers, into the
 * memory format of the connected device and sends it to a channel. PulvarPrepareData scales the
 * amplitudes and picks an encoder by PulvarLayoutOf; PulvarSendPreparedData then picks a transfer
 * by PulvarSendPathOf, so both choices follow the product id in the USB descriptor. Encoders
 * append to vectors, and the result is copied into malloc memory that the caller gives back to
 * PulvarFreePreparedData. PulvarSendRawWords goes the other way first: it decodes 16-bit words
 * into a pattern and sends that through the same two steps.
 */
#include "usblib/StimulusMemory.h"

#include "usblib/OvikUsbApi.h"
#include "usblib/StimulusTransforms.h"
#include "usblib/UsbBytes.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"
#include "usblib/VendorRequest.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace pulvarproducts;

namespace {

// Reads the ids from the cached USB device descriptor: vendor at offset 8, product at 10, release
// at 12. Both outputs are filled for a foreign vendor too, but stay untouched when h is no device
// or has no descriptor, so callers set them to 0 beforehand.
bool IsOurs(void* h, uint16_t* product, uint16_t* release)
{
    if (!hal_IsObject(h, kHalDevice))
        return false;
    const HalHandle* d = static_cast<HalHandle*>(h);
    if (!d->hasDescriptor)
        return false;
    *product = usbbytes::Le16(d->descriptor + 10);
    *release = usbbytes::Le16(d->descriptor + 12);
    return usbbytes::Le16(d->descriptor + 8) == OvikVendorId;
}

// Half-open range: first is included, first + n is not. The sum is computed as int, so a range
// near 65535 doesn't wrap.
bool InRange(uint16_t product, uint16_t first, uint16_t n) { return product >= first && product < first + n; }

// A pair with a non-zero duration is a phase to play. With duration 0 the pair is a loop marker:
// amplitude 0 opens a loop, any other amplitude closes it and is its repeat count. So (0,0)
// (100,200) (3,0) plays 100 for 200 three times.
bool IsPhase(const PulvarPattern& p, int i) { return p.durations[i] != 0; }
bool IsBegin(const PulvarPattern& p, int i) { return p.durations[i] == 0 && p.amplitudes[i] == 0; }

// Unbalanced or too deeply nested loops would play a different stimulus than
// the one asked for: refuse them before anything is encoded.
uint32_t CheckLoops(const PulvarPattern& p, int maxDepth)
{
    int depth = 0;
    for (int i = 0; i < p.count; ++i) {
        if (IsPhase(p, i))
            continue;
        // With maxDepth 10, ten loops may be open at once and the eleventh begin is refused. At an
        // end marker the old depth is tested before it is lowered, so an end without a begin is
        // caught at once.
        if (IsBegin(p, i)) {
            if (++depth > maxDepth)
                return pulvarstatus::kLoopOverflow;
        } else if (depth-- == 0) {
            return pulvarstatus::kLoopUnderrun;
        }
    }
    // A depth above 0 here means that a begin marker was never closed.
    return depth == 0 ? 0 : usbstatus::kBadArgument;
}

uint32_t CheckPattern(const PulvarPattern& p)
{
    // Null arrays are accepted for an empty pattern. The sync array isn't checked, since a null
    // one means sync value 0 for each phase.
    if (p.count < 0 || (p.count > 0 && (!p.amplitudes || !p.durations)))
        return usbstatus::kBadArgument;
    return 0;
}

// ---- unrolling and the 16-bit words ----------------------------------------------

struct Expander {
    // Held by reference, so the pattern must outlive the expander.
    const PulvarPattern& p;
    const PulvarCodeParams* code;
    // Null when no words are wanted; code is read just when this is set.
    std::vector<uint16_t>* words;
    PulvarFlat* flat;
    // Counts phases over all rounds, whether or not they are stored; Walk compares it before and
    // after a round to spot an empty body.
    size_t emitted = 0;

    uint32_t Phase(int i)
    {
        ++emitted;
        if (flat) {
            // Tested for each phase because a few nested loops with large counts could otherwise
            // fill the memory.
            if (flat->amplitudes.size() >= kPulvarMaxUnrolled)
                return pulvarstatus::kMemoryExceeded;
            flat->amplitudes.push_back(p.amplitudes[i]);
            flat->sync.push_back(p.sync ? p.sync[i] : 0);
            flat->durations.push_back(p.durations[i]);
        }
        if (!words)
            return 0;
        uint32_t st = 0;
        // The amplitude word by itself already covers the first 20 of the duration. The code is
        // pushed before its status is looked at, so after a failure the last word in the list is
        // not usable.
        words->push_back(PulvarWords16Code(p.amplitudes[i], *code, &st));
        if (st != 0)
            return st;
        const uint64_t d = p.durations[i];
        if (d > 20) {
            // What is left goes into time words: bit 15 set, a unit in bits 10 and 11, a count in
            // the low 10 bits. A duration of 50060 leaves 50040, which becomes 0x8402 (2 times
            // 20000) and 0x81F6 (502 times 20). A rest below 20 is dropped.
            uint64_t r = d - 20;
            // 1024 units of 20000000000, one more than the 10-bit count can hold. Each such block
            // is written as 0x8C00 with an empty count field, and the remainder then fits the four
            // counts below.
            constexpr uint64_t kFull = 20480000000000ull;
            for (uint64_t n = r / kFull; n > 0; --n) {
                if (words->size() >= kPulvarMaxUnrolled)
                    return pulvarstatus::kMemoryExceeded;
                words->push_back(0x8C00);
            }
            r %= kFull;
            const uint64_t counts[4] = {r / 20000000000ull, (r % 20000000000ull) / 20000000ull,
                                        (r % 20000000ull) / 20000ull, (r % 20000ull) / 20ull};
            const uint16_t units[4] = {0x8C00, 0x8800, 0x8400, 0x8000};
            for (int k = 0; k < 4; ++k)
                if (counts[k] != 0)
                    words->push_back(static_cast<uint16_t>(units[k] | counts[k]));
        }
        return words->size() > kPulvarMaxUnrolled ? pulvarstatus::kMemoryExceeded : 0;
    }

    // Emits the entries from index from up to, but not including, to. Phases outside loops are
    // emitted directly; a loop body is skipped until its end marker is found and is then walked
    // recursively once per round. The recursion is as deep as the loops are nested, which
    // PulvarExpandPattern limits through CheckLoops beforehand.
    uint32_t Walk(int from, int to)
    {
        int bodyStart = -1, nested = 0;
        for (int i = from; i < to; ++i) {
            if (IsPhase(p, i)) {
                if (bodyStart < 0)
                    if (uint32_t st = Phase(i))
                        return st;
                continue;
            }
            if (IsBegin(p, i)) {
                if (bodyStart < 0)
                    bodyStart = i + 1;
                else
                    ++nested;
                // Inner begins are just counted here, so that the end marker that matches the
                // outer loop can be recognised. The inner loops are unrolled later, when the
                // recursive call walks the body.
                continue;
            }
            if (nested > 0) {
                --nested;
                continue;
            }
            if (bodyStart < 0)
                continue;
            // A negative repeat count gives no rounds at all, so the body is left out.
            for (int r = 0; r < p.amplitudes[i]; ++r) {
                const size_t before = emitted;
                if (uint32_t st = Walk(bodyStart, i))
                    return st;
                if (emitted == before)
                    break; // a body without phases: further rounds add nothing
            }
            // Marks the loop as finished, so that following phases are emitted directly again.
            bodyStart = -1;
        }
        return 0;
    }
};

// ---- 32-bit words ------------------------------------------------------------------

uint32_t Words32Code(int amplitude, const PulvarCodeParams& c, uint32_t* code)
{
    // The division truncates towards zero, and a resolution of 0 gives code 0 instead of a
    // division fault.
    const int64_t q = c.resolution ? amplitude / c.resolution : 0;
    switch (c.destination) {
    case 0:
    case 1:
        // Offset binary: zero sits at 32768. An amplitude of -5000 at resolution 1000 gives -5 and
        // so code 32763. Values outside 16 bits are refused, as they would run into the time
        // field.
        if (q + 32768 < 0 || q + 32768 > 65535)
            return usbstatus::kBadArgument;
        *code = static_cast<uint32_t>(q + 32768);
        return 0;
    case 3:
    case 4:
        // Plain unsigned code, so any amplitude that scales to a negative value is refused.
        if (q < 0 || q > 65535)
            return usbstatus::kBadArgument;
        *code = static_cast<uint32_t>(q);
        return 0;
    case 2:
    case 5:
        *code = static_cast<uint32_t>(amplitude) & 0xFFFF;
        return 0;
    default:
        *code = 0;
        return 0;
    }
}

// Codes for the compact format. Destination 0 is cut to full scale instead of refused, then stored
// as 16-bit two's complement: -5 becomes 0xFFFB. It divides by the resolution without a test and
// relies on PulvarPrepareData having turned away 0.
uint32_t CompactCode(int amplitude, const PulvarCodeParams& c)
{
    switch (c.destination) {
    case 0: {
        const int64_t a = amplitude;
        int64_t q;
        if (a > c.range || a < -int64_t(c.range))
            q = (c.range / c.resolution) * (a < 0 ? -1 : 1);
        else
            q = a / c.resolution;
        return static_cast<uint32_t>(q) & 0xFFFF;
    }
    case 2:
    case 5:
        return static_cast<uint32_t>(amplitude) & 0xFFFF;
    default:
        return 0;
    }
}

// One open loop during encoding. start is the index of the first word of its body, depth the
// number of inner loops open right now, and deepest the highest value depth has reached.
struct LoopFrame {
    size_t start;
    int depth = 0;
    int deepest = 0;
};

constexpr int kWords32LoopStack = 10;

// Keeps loops as loop words instead of unrolling them. Both 32-bit formats share the loop
// bookkeeping; compact selects the word layout and a fixed time unit of 10, in which case unit is
// not read.
uint32_t EncodeLoops32(const PulvarPattern& p, const PulvarCodeParams& c, uint32_t unit, bool compact,
                       std::vector<uint32_t>& words)
{
    if (uint32_t st = CheckPattern(p))
        return st;
    // Must come before the main loop, which takes the top of the stack at each end marker without
    // testing for an empty stack.
    if (uint32_t st = CheckLoops(p, kWords32LoopStack))
        return st;
    std::vector<LoopFrame> stack;
    for (int i = 0; i < p.count; ++i) {
        if (words.size() > kPulvarMaxUnrolled)
            return pulvarstatus::kMemoryExceeded;
        const uint64_t d = p.durations[i];
        if (d != 0) {
            if (!compact) {
                uint32_t code = 0;
                if (uint32_t st = Words32Code(p.amplitudes[i], c, &code))
                    return st;
                // Bit 26 switches a word to steps of 1000 units; the 10-bit field at bit 16 holds
                // the count minus one. With unit 20, a duration of 50060 gives 2 long steps
                // (40000) and 503 short ones (10060), stored as 1 and 502. A phase shorter than
                // one unit yields no word.
                const uint64_t big = 1000ull * unit;
                uint64_t longs = d / big;
                const uint64_t shorts = (d % big) / unit;
                // Checked ahead of the loop below, since one huge duration could push far more
                // words than the limit before the next test at the top of the outer loop.
                if (longs / 1023 > kPulvarMaxUnrolled)
                    return pulvarstatus::kMemoryExceeded;
                while (longs > 0) {
                    const uint64_t n = std::min<uint64_t>(longs, 1023);
                    words.push_back(code | static_cast<uint32_t>((n - 1) << 16) | (1u << 26));
                    longs -= n;
                }
                if (shorts > 0)
                    words.push_back(code | static_cast<uint32_t>((shorts - 1) << 16));
            } else {
                const uint32_t code = CompactCode(p.amplitudes[i], c);
                const uint64_t ticks = d / 10;
                if (ticks == 0)
                    continue;
                // The limit is 4095, not 4096: 4096 ticks would store 0x0FFF in the time field,
                // which is the mark that introduces the two-word form. A duration of 50000 is 5000
                // ticks and becomes that mark with the code, then 0x40001388.
                if (ticks <= 4095) {
                    words.push_back(code | static_cast<uint32_t>((ticks - 1) << 16));
                } else {
                    // The long form holds 27 bits of ticks; more would wrap to a shorter phase.
                    if (ticks > 0x07FFFFFF)
                        return usbstatus::kBadArgument;
                    words.push_back(0x0FFF0000u | code);
                    words.push_back(0x40000000u | static_cast<uint32_t>(ticks));
                }
            }
            continue;
        }
        if (p.amplitudes[i] == 0) {
            // Each loop that is still open gains one inner level. This must happen before the new
            // frame is pushed, or the new loop would count itself.
            for (LoopFrame& f : stack) {
                ++f.depth;
                f.deepest = std::max(f.deepest, f.depth);
            }
            stack.push_back({words.size()});
            continue;
        }
        const LoopFrame f = stack.back();
        stack.pop_back();
        for (LoopFrame& o : stack)
            --o.depth;
        // Counts the words of the body, including the closing words of inner loops, because those
        // were pushed after start was recorded.
        const uint32_t length = static_cast<uint32_t>(words.size() - f.start);
        const int n = p.amplitudes[i];
        // The one-word form has 2 bits for the inner nesting, 10 for the count and 16 for the
        // length, hence these limits. Two body words played 3 times without inner loops give
        // 0x10030002; in the two-word form they give 0x20000002 and 0x30000003.
        if (compact && length <= 0xFFFF && f.deepest <= 3 && n >= 1 && n <= 1023) {
            words.push_back(0x10000000u | (uint32_t(f.deepest) << 26) | (uint32_t(n) << 16) | length);
        } else {
            words.push_back(0x20000000u | length);
            // A count of -1 is stored as 0.
            words.push_back(0x30000000u | (n == -1 ? 0u : static_cast<uint32_t>(n) & 0x0FFFFFFF));
        }
    }
    return 0;
}

// ---- Aerim40 entries --------------------------------------------------------------

constexpr int kAerimStack = 100;

// Copies the entries from the inner loop's target to the last entry, so that
// an outer loop ending on the same entry repeats the inner loop's last round.
void DuplicateLoopTail(std::vector<uint32_t>& w, uint32_t target)
{
    // An entry is four words: ticks, amplitude code, sync value and loop word. The loop word holds
    // the target entry from bit 8 up and the repeats minus one in the low 8 bits.
    const size_t entries = w.size() / 4;
    const uint32_t copied = static_cast<uint32_t>(entries - target);
    for (size_t e = target; e < entries; ++e) {
        uint32_t loop = w[4 * e + 3];
        // A copied loop must jump within the copy, so its target moves by the number of copied
        // entries. A low byte of 0 means no repeat, and such a word is stored as 0.
        loop = (loop & 0xFF) ? (((loop >> 8) + copied) << 8) | (loop & 0xFF) : 0;
        w.push_back(w[4 * e]);
        w.push_back(w[4 * e + 1]);
        w.push_back(w[4 * e + 2]);
        w.push_back(loop);
    }
}

// ---- transfer ---------------------------------------------------------------------

uint32_t WriteChunks(void* h, uint32_t reg, const uint32_t* words, uint32_t count)
{
    // Every chunk goes to the same register address; just the read position in words moves on. A
    // count of 0 writes nothing and succeeds.
    for (uint32_t at = 0; at < count; at += 200) {
        const uint32_t n = std::min<uint32_t>(200, count - at);
        // A failed chunk leaves a corrupt stimulus: stop and report it.
        if (uint32_t st = OvikUsb_WriteRegister(h, static_cast<int>(reg), words + at, static_cast<int>(n)))
            return st;
    }
    return 0;
}

uint32_t RegisterAddresses(void* h, uint16_t product, int channel, PULVAR_DestinationEnum dest, uint32_t* data,
                           uint32_t* clear)
{
    const uint32_t ch = static_cast<uint32_t>(channel);
    // Destination 2 uses the second register of each channel's pair; all others use the first.
    const uint32_t d2 = dest == 2 ? 1 : 0;
    if (product == kCompactLoops) {
        uint32_t hs = 0;
        if (uint32_t st = PULVAR50x_GetHeadstage(h, &hs))
            return st;
        // Headstage 1, channel 2 and destination 2 give base 0xD000, data register 0xDF34 and
        // clear register 0xDEAC.
        const uint32_t base = hs * 0x4000 + 0x9000;
        *data = base + 0x0F20 + 8 * ch + 4 * d2;
        *clear = base + 0x0E0C + 64 * ch + 32 * d2;
        return 0;
    }
    if (InRange(product, kUnit20ComputedFirst, 3)) {
        uint32_t hs = 0;
        const uint32_t st = PULVAR50x_GetHeadstage(h, &hs);
        uint32_t base, used, g;
        // Without a usable headstage number the channel alone selects the bank, three channels to
        // each. Otherwise the channel is taken modulo 6 within its headstage. Channel 10 on the
        // first route and channel 4 of headstage 1 on the second both end at base 0xE000 with k =
        // 1, so data register 0xEF28.
        if (st != 0 || hs > 1) {
            g = ch / 3;
            static const uint32_t kBases[4] = {0x9000, 0xA000, 0xD000, 0xE000};
            if (g > 3) // nothing to write to: never report that as success
                return st != 0 ? st : usbstatus::kBadArgument;
            base = kBases[g];
            used = ch;
        } else {
            used = ch % 6;
            g = used / 3;
            base = 0x9000 + hs * 0x4000 + g * 0x1000;
        }
        const uint32_t k = used - 3 * g;
        *data = base + 0x0F20 + 8 * k + 4 * d2;
        *clear = base + 0x020C + 64 * k + 32 * d2;
        return 0;
    }
    if (uint32_t st = PULVAR50x_GetStimMEMDest_RegisterAddress(h, ch, dest, data))
        return st;
    return PULVAR50x_GetStimMEMClear_RegisterAddress(h, ch, dest, clear);
}

uint32_t SendRegister(void* h, uint16_t product, int channel, const unsigned char* data, int size,
                      PULVAR_DestinationEnum dest, bool clear)
{
    uint32_t dataReg = 0, clearReg = 0;
    if (uint32_t st = RegisterAddresses(h, product, channel, dest, &dataReg, &clearReg))
        return st;
    // Clearing comes before the data, or it would wipe what was just written. With size 0 this is
    // the only write.
    if (clear) {
        const uint32_t zero = 0;
        if (uint32_t st = OvikUsb_WriteRegister(h, static_cast<int>(clearReg), &zero, 1))
            return st;
    }
    // Counts whole 32-bit words; up to three bytes left over at the end are not sent.
    const uint32_t n = static_cast<uint32_t>(size) / 4;
    std::vector<uint32_t> words(n);
    for (uint32_t k = 0; k < n; ++k)
        words[k] = usbbytes::Le32(data + 4 * k);
    return WriteChunks(h, dataReg, words.data(), n);
}

uint32_t SendTimeSlot(void* h, int channel, const unsigned char* data, int size, bool clear)
{
    // This path writes entries from index 0 on and has no way to add to existing ones, so
    // appending is refused.
    if (!clear)
        return pulvarstatus::kCombination;
    uint32_t slot = 0, available = 0, reg8 = 0;
    if (uint32_t st = PULVAR50x_GetHeadstage(h, &slot))
        return st;
    if (uint32_t st = PULVAR50x_GetAvailableMemory(h, &available))
        return st;
    // Bit 0x100 of register 8 moves all addresses used here up by 0x4000. If the register can't be
    // read, the bit counts as clear.
    const uint32_t base = (OvikUsb_ReadRegister(h, 8, &reg8, 1) == 0 && (reg8 & 0x100)) ? 0x4000 : 0;
    const uint32_t c = (static_cast<uint32_t>(channel) & 1) << 24;
    auto write = [&](uint32_t addr, uint32_t value) {
        return OvikUsb_WriteRegisterTimeSlot(h, static_cast<int>(addr), &value, 1, slot);
    };
    // Here size is a number of 16-byte entries, not of bytes. The buffer has to hold one more
    // 32-bit word behind them, which is read at the end.
    const uint32_t entries = static_cast<uint32_t>(size);
    for (uint32_t k = 0; k < entries; ++k) {
        const uint32_t w0 = usbbytes::Le32(data + 16 * k), w1 = usbbytes::Le32(data + 16 * k + 4);
        const uint32_t w2 = usbbytes::Le32(data + 16 * k + 8), w3 = usbbytes::Le32(data + 16 * k + 12);
        const uint32_t kk = (k & 0xFF) << 16;
        // The register takes ticks minus one, so 65536 still fits 16 bits. The closing entry has 0
        // ticks and stays 0 instead of wrapping.
        const uint32_t ticks = w0 ? w0 - 1 : 0;
        if (ticks > 0xFFFF)
            return usbstatus::kBadArgument;
        if (uint32_t st = write(base + 0x93F0, kk | c | ticks))
            return st;
        // Just the low 4 bits of the sync value survive the shift; they share the register with
        // entry index, channel bit and amplitude code.
        if (uint32_t st = write(base + 0x93F1, (w2 << 28) | kk | c | (w1 & 0xFFFF)))
            return st;
        if (uint32_t st = write(base + 0x93F4, kk + c + w3))
            return st;
        if (k + 1 > available)
            return pulvarstatus::kOutOfRange;
    }
    // The index of the last entry is written after all entries have gone through, so an early
    // return leaves this register as it was.
    if (uint32_t st = write(base + 0x93F2, c + (entries - 1)))
        return st;
    return write(base + 0x93F3, c + usbbytes::Le32(data + 16 * entries));
}

uint32_t SendEp0Chunked(void* h, int channel, const unsigned char* data, int size, PULVAR_DestinationEnum dest,
                        bool clear)
{
    const uint16_t value = dest == 4 ? 19 : 21;
    uint32_t st = 0;
    // The second condition allows one pass for size 0, so that an empty transfer still carries the
    // clear flag to the device. A size of 600 goes out as 256, 256 and 88 bytes.
    for (int at = 0; at < size || (at == 0 && size == 0); at += 256) {
        const int n = std::min(256, size - at);
        // The clear flag is the top bit of the index and is set on the first chunk alone; on later
        // ones it would erase the chunks already sent.
        const uint16_t index = static_cast<uint16_t>(channel + ((clear && at == 0) ? 0x8000 : 0));
        st = hal_VendorRequestOut(static_cast<HalHandle*>(h), kPulvarRequest, value, index, n ? data + at : nullptr,
                                  static_cast<uint32_t>(n));
        if (st != 0 || size == 0)
            return st; // stop at a failed chunk rather than leave a corrupt stimulus behind it
    }
    return st;
}

uint32_t SendBulk(void* h, int channel, const unsigned char* data, int size, PULVAR_DestinationEnum dest, bool clear)
{
    const int ep = PulvarFindBulkOutEndpoint(h);
    HalHandle* pipe = nullptr;
    uint32_t st = hal_OpenPipe(static_cast<HalHandle*>(h), static_cast<uint8_t>(ep < 0 ? 0 : ep), &pipe);
    // A missing endpoint is reported even if opening address 0 happened to succeed; the pipe is
    // then closed like any other.
    if (ep < 0 && st == 0)
        st = usbstatus::kNotFound;
    if (st != 0) {
        hal_ClosePipe(&pipe);
        return st;
    }
    const uint32_t words = static_cast<uint32_t>(size) / 2;
    // 6 header bytes plus room for 2000 words. The header holds the request value, the channel
    // with the clear flag, and the number of valid words.
    std::vector<uint8_t> packet(4006);
    uint32_t at = 0;
    do {
        const uint32_t n = std::min<uint32_t>(2000, words - at);
        // The packet always goes out at its full length, so a short last block would otherwise
        // carry words of the block before. 2500 words are sent as 2000 and then 500 followed by
        // zeros.
        std::fill(packet.begin(), packet.end(), 0);
        usbbytes::Put16(packet.data(), dest <= 1 ? 19 : 21);
        usbbytes::Put16(packet.data() + 2, static_cast<uint16_t>(channel + ((clear && at == 0) ? 0x8000 : 0)));
        usbbytes::Put16(packet.data() + 4, static_cast<uint16_t>(n));
        std::memcpy(packet.data() + 6, data + 2 * at, 2 * n);
        st = hal_WritePipe(pipe, packet.data(), 4006, nullptr);
        // Since the test comes at the end, an empty buffer still sends one packet with count 0,
        // which is how a bare clear reaches the device.
        at += n;
    } while (st == 0 && at < words);
    hal_ClosePipe(&pipe);
    return st;
}

template <typename T>
bool ReleaseInto(const std::vector<T>& v, T** out)
{
    // An output the caller didn't ask for counts as success, so callers can pass optional pointers
    // without testing them.
    if (!out)
        return true;
    *out = PulvarRelease(v);
    return *out != nullptr || v.empty();
}

} // namespace

template <typename T>
T* PulvarRelease(const std::vector<T>& v)
{
    // Callers free with PulvarFreePreparedData (free()), so the arrays come from malloc.
    T* p = static_cast<T*>(std::malloc(std::max<size_t>(1, v.size()) * sizeof(T)));
    // At least one element is allocated, so an empty list also yields a pointer that can be freed,
    // and null means that memory ran out.
    if (p && !v.empty())
        std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}
// The template body is in this .cpp file, so other source files can link just to the element types
// instantiated here. A new type needs its own line.
template int* PulvarRelease(const std::vector<int>&);
template uint64_t* PulvarRelease(const std::vector<uint64_t>&);
template uint32_t* PulvarRelease(const std::vector<uint32_t>&);
template unsigned char* PulvarRelease(const std::vector<unsigned char>&);

// Maps the product id to a memory format and its time unit. Foreign vendors, unknown products and
// handles that are no device get 16-bit words with unit 20. unit may be null.
PulvarMemoryLayout PulvarLayoutOf(void* h, uint32_t* unit)
{
    uint16_t product = 0, release = 0;
    uint32_t u = 20;
    PulvarMemoryLayout layout = PulvarMemoryLayout::Words16;
    if (IsOurs(h, &product, &release)) {
        if (product == kPlix3) {
            layout = PulvarMemoryLayout::Words32;
            u = 1;
        } else if (product == kUnit1000) {
            layout = PulvarMemoryLayout::Words32;
            u = 1000;
        } else if (InRange(product, kUnit20AskedFirst, 6) || InRange(product, kUnit20ComputedFirst, 3)) {
            layout = PulvarMemoryLayout::Words32;
        } else if (product == kCompactLoops) {
            layout = PulvarMemoryLayout::Words32Loops;
            u = 10;
        } else if (product == kAerim40) {
            layout = PulvarMemoryLayout::Aerim40Entries;
        }
    }
    if (unit)
        *unit = u;
    return layout;
}

// The order of the tests matters: the register and time-slot paths are settled before size is
// looked at, which is needed because size counts entries, not bytes, for the time-slot format.
PulvarSendPath PulvarSendPathOf(void* h, uint32_t size)
{
    uint16_t product = 0, release = 0;
    const bool ours = IsOurs(h, &product, &release);
    if (!hal_IsObject(h, kHalDevice) || !static_cast<HalHandle*>(h)->hasDescriptor)
        return PulvarSendPath::Bulk;
    if (!ours) {
        product = usbbytes::Le16(static_cast<HalHandle*>(h)->descriptor + 10);
        release = usbbytes::Le16(static_cast<HalHandle*>(h)->descriptor + 12);
    }
    const PulvarMemoryLayout layout = PulvarLayoutOf(h, nullptr);
    // kUnit1000 uses 32-bit words like the others but is kept off the register path, so it goes on
    // to the tests below.
    if (ours && product != kUnit1000 &&
        (layout == PulvarMemoryLayout::Words32 || layout == PulvarMemoryLayout::Words32Loops))
        return PulvarSendPath::Register;
    if (ours && layout == PulvarMemoryLayout::Aerim40Entries)
        return PulvarSendPath::TimeSlot;
    if (InRange(product, kEp0ChunkedFirst, 16))
        return PulvarSendPath::Ep0Chunked;
    // Up to 64 bytes can go in one control request for these products; a larger buffer falls
    // through to bulk. The product block also needs the top bit of the release number.
    if (product == kEp0Always || (size <= 64 && product == kEp0Small) ||
        (size <= 64 && InRange(product, kEp0SmallBlockFirst, 16) && (release & 0x8000)))
        return PulvarSendPath::Ep0Single;
    return PulvarSendPath::Bulk;
}

// True for products from kUnit20AskedFirst up to, but not including, kOlderBelow, and false for
// any other vendor.
bool PulvarIsOlderProduct(void* h)
{
    uint16_t product = 0, release = 0;
    return IsOurs(h, &product, &release) && product >= kUnit20AskedFirst && product < kOlderBelow;
}

// Scales one amplitude to a sign-magnitude code. With 15 DAC bits and resolution 1000, -5000
// becomes magnitude 5 with sign bit 0x4000, so 0x4005. status is written on failure only, so the
// caller has to set it to 0 first.
uint16_t PulvarWords16Code(int amplitude, const PulvarCodeParams& c, uint32_t* status)
{
    switch (c.destination) {
    case 0:
    case 1: {
        // Amplitudes beyond the range are cut to full scale. The 64-bit type keeps the negation
        // from overflowing.
        const int64_t a = std::clamp<int64_t>(amplitude, -int64_t(c.range), c.range);
        const int64_t q = a / c.resolution;
        uint64_t code;
        if (q < 0) {
            const uint64_t sign = (c.dacBits > 0 && c.dacBits <= 32) ? (uint64_t(1) << (c.dacBits - 1)) : 0;
            code = static_cast<uint64_t>(-q) | sign;
        } else {
            code = static_cast<uint64_t>(q);
        }
        code &= 0xFFFF;
        // Bit 15 marks a time word: such a code would play a different stimulus.
        if ((code & 0x8000) && status)
            *status = usbstatus::kBadArgument;
        return static_cast<uint16_t>(code & 0x7FFF);
    }
    case 2:
    case 5:
        return static_cast<uint16_t>(amplitude);
    default:
        return 0;
    }
}

uint64_t PulvarDecodeTimeWord(uint16_t word)
{
    static const uint64_t kUnits[4] = {20, 20000, 20000000, 20000000000ull};
    // Bits 10 and 11 select the unit and the low 10 bits the count, so 0x8402 is 2 times 20000, or
    // 40000.
    return uint64_t(word & 0x3FF) * kUnits[(word >> 10) & 3];
}

// Reverses PulvarWords16Code up to rounding: 0x4005 with 15 bits and resolution 1000 gives -5000
// again. If dacBits is outside 1 to 16, the whole word is read as a positive number.
int PulvarDecodeSignMagnitude(uint16_t word, uint32_t dacBits, int resolution)
{
    const uint32_t sign = (dacBits > 0 && dacBits <= 16) ? (1u << (dacBits - 1)) : 0;
    const int magnitude = static_cast<int>(word & (sign ? sign - 1 : 0xFFFF));
    return ((word & sign) ? -magnitude : magnitude) * resolution;
}

uint32_t PulvarExpandPattern(const PulvarPattern& p, const PulvarCodeParams* code, std::vector<uint16_t>* words,
                             PulvarFlat* flat)
{
    // Goes first because CheckLoops reads the arrays. Results are appended to the vectors, and
    // after a failure these keep what was added up to that point.
    if (uint32_t st = CheckPattern(p))
        return st;
    if (uint32_t st = CheckLoops(p, kPulvarMaxLoopDepth))
        return st;
    // Without code parameters the words output is switched off, as Phase would follow a null
    // pointer.
    Expander e{p, code, code ? words : nullptr, flat};
    return e.Walk(0, p.count);
}

uint32_t PulvarEncodeWords32(const PulvarPattern& p, const PulvarCodeParams& code, uint32_t unit,
                             std::vector<uint32_t>& words)
{
    // A unit of 0 is raised to 1 because the encoder divides by it.
    return EncodeLoops32(p, code, unit ? unit : 1, false, words);
}

uint32_t PulvarEncodeCompactLoops(const PulvarPattern& p, const PulvarCodeParams& code, std::vector<uint32_t>& words)
{
    return EncodeLoops32(p, code, 10, true, words);
}

uint32_t PulvarEncodeAerim40(const PulvarPattern& p, PULVAR_DestinationEnum destination, int resolution,
                             uint32_t timeResolutionNs, uint32_t trailer, std::vector<uint32_t>& w)
{
    // Every return goes through here, so even a failed encoding ends with a zero entry and the
    // trailer word, and the list has at least one entry.
    auto finish = [&](uint32_t st) {
        for (int k = 0; k < 4; ++k)
            w.push_back(0);
        w.push_back(trailer);
        return st;
    };
    if (uint32_t st = CheckPattern(p))
        return finish(st);
    const uint32_t tick = timeResolutionNs / 1000;
    if (tick == 0 || resolution == 0) // a tick of 0 us would divide by zero
        return finish(usbstatus::kInvalidParameter);
    // Holds, for each open loop, the index of the entry its body starts with.
    std::vector<uint32_t> stack;
    for (int i = 0; i < p.count; ++i) {
        if (w.size() / 4 > kPulvarMaxUnrolled)
            return finish(pulvarstatus::kMemoryExceeded);
        const uint64_t d = p.durations[i];
        if (d != 0) {
            const uint64_t ticks = d / tick;
            if (ticks > 0xFFFFFFFFull)
                return finish(usbstatus::kBadArgument);
            if (ticks == 0)
                continue; // an entry of 0 ticks would read as the end of the pattern
            const int64_t code = p.amplitudes[i] / resolution;
            // The amplitude field is 16 bits wide: a current outside its signed
            // range would wrap, a large negative one into a positive pulse.
            const bool signedCurrent = destination == 1 || destination == 6 || destination == 10 || destination == 11;
            // These destinations accept both signed and unsigned 16-bit values, hence the wider
            // range from -32768 to 65535.
            const bool rawSideband = destination >= 7 && destination <= 9;
            if ((destination == 4 && (code < 0 || code > 65535)) ||
                (signedCurrent && (code < -32768 || code > 32767)) ||
                (rawSideband && (code < -32768 || code > 65535)))
                return finish(usbstatus::kBadArgument);
            const uint32_t sync = p.sync ? static_cast<uint32_t>(p.sync[i]) : 0;
            if (ticks <= 65536) {
                w.insert(w.end(), {static_cast<uint32_t>(ticks), static_cast<uint32_t>(code), sync, 0});
            } else {
                // A long phase becomes an entry of 65536 ticks that loops to itself, plus one for
                // the rest. 200000 ticks give 3 rounds, stored as 2, and a rest of 3392. More than
                // 256 rounds don't fit the 8-bit repeat field.
                const uint64_t reps = ticks >> 16;
                if (reps > 256)
                    return finish(pulvarstatus::kLoopCount);
                const uint32_t own = static_cast<uint32_t>(w.size() / 4);
                w.insert(w.end(), {65536u, static_cast<uint32_t>(code), sync,
                                   (own << 8) | static_cast<uint32_t>(reps - 1)});
                if (ticks & 0xFFFF)
                    w.insert(w.end(), {static_cast<uint32_t>(ticks & 0xFFFF), static_cast<uint32_t>(code), sync, 0});
            }
            continue;
        }
        if (p.amplitudes[i] == 0) {
            // Allows 99 open loops; the hundredth begin is refused.
            if (stack.size() + 1 >= kAerimStack)
                return finish(pulvarstatus::kLoopOverflow);
            stack.push_back(static_cast<uint32_t>(w.size() / 4));
            continue;
        }
        if (stack.empty())
            return finish(pulvarstatus::kLoopUnderrun);
        const int n = p.amplitudes[i];
        if (n < 1 || n > 256)
            return finish(pulvarstatus::kLoopCount);
        const uint32_t b = stack.back();
        stack.pop_back();
        // Also makes sure that the list has a last entry before the code below changes it.
        if (w.size() / 4 <= b)
            continue; // an empty body plays nothing, however often
        const uint32_t loopWord = (b << 8) | static_cast<uint32_t>(n - 1);
        uint32_t& last = w[w.size() - 1];
        // An entry has room for one loop word. If the last one doesn't repeat yet, it can take
        // this loop directly.
        if ((last & 0xFF) == 0) {
            last = loopWord;
        } else {
            // The inner loop gives up one round, which is then written out as a copy whose last
            // entry carries the outer loop. With A, then B three times, all twice: B keeps 2
            // rounds, and a copied B jumps back to A.
            last -= 1;
            DuplicateLoopTail(w, last >> 8);
            // Indexed anew because the copying may have moved the vector's memory, which leaves
            // the reference last invalid.
            w[w.size() - 1] = loopWord;
        }
    }
    if (!stack.empty())
        return finish(usbstatus::kBadArgument);
    return finish(0);
}

extern "C" {

uint32_t PULVAR50x_Aerim40PULVARPrepareDataSync(void*, const int* amplitudes, const int* sync,
                                               const uint64_t* durations, int count,
                                               PULVAR_DestinationEnum destination, uint32_t, int, int resolution,
                                               uint32_t timeResolutionNs, uint32_t trailer, unsigned char** data,
                                               int* size)
{
    // A pattern that is not there, or no outputs to hand the encoded entries back in: refused
    // before anything is made.
    if (count < 0 || (count > 0 && (!amplitudes || !durations)) || !data || !size)
        return usbstatus::kInvalidParameter;
    *data = nullptr;
    *size = 0;
    std::vector<uint32_t> w;
    const uint32_t st =
        PulvarEncodeAerim40({amplitudes, sync, durations, count}, destination, resolution, timeResolutionNs, trailer, w);
    *size = static_cast<int>(w.size() / 4);
    // The size set above counts entries including the closing zero entry, but not the trailer. One
    // short phase gives 9 words, so size 2 and a buffer of 36 bytes. The buffer is handed out even
    // when st is a failure.
    std::vector<unsigned char> bytes(w.size() * 4);
    for (size_t k = 0; k < w.size(); ++k)
        usbbytes::Put32(bytes.data() + 4 * k, w[k]);
    if (!ReleaseInto(bytes, data))
        return usbstatus::kOutOfMemory;
    return st;
}

uint32_t PulvarPrepareData(void* h, int channel, const int* amplitudes, const int* syncValues,
                           const uint64_t* durations, int count, PULVAR_DestinationEnum destination, uint32_t trailer,
                           unsigned char** data, int* size, int** flatAmplitudes, int** flatSync,
                           uint64_t** flatDurations, int* flatCount)
{
    // Cleared before any check, so a caller can free all outputs after every kind of failure.
    for (void** out : {reinterpret_cast<void**>(data), reinterpret_cast<void**>(flatAmplitudes),
                       reinterpret_cast<void**>(flatSync), reinterpret_cast<void**>(flatDurations)})
        if (out)
            *out = nullptr;
    if (size)
        *size = 0;
    if (flatCount)
        *flatCount = 0;
    // A pattern that is not there, or one asked for in neither form (the device's words, the
    // flat lists): the call's arguments are missing.
    const bool flatAsked = flatAmplitudes && flatDurations && flatCount;
    if (count < 0 || (count > 0 && (!amplitudes || !durations || (!flatAsked && (!data || !size)))))
        return usbstatus::kInvalidParameter;
    const PulvarPattern p{amplitudes, syncValues, durations, count};

    // Comes before anything that needs the device, so the unrolled lists can be had with a null
    // handle. flatSync is optional.
    if (flatAsked) {
        PulvarFlat flat;
        if (uint32_t st = PulvarExpandPattern(p, nullptr, nullptr, &flat))
            return st;
        if (!ReleaseInto(flat.amplitudes, flatAmplitudes) || !ReleaseInto(flat.durations, flatDurations) ||
            !ReleaseInto(flat.sync, flatSync)) {
            // Frees the lists that were already copied, so the caller gets either all of them or
            // none.
            PulvarFreePreparedData(nullptr, flatAmplitudes, flatSync, flatDurations);
            return usbstatus::kOutOfMemory;
        }
        *flatCount = static_cast<int>(flat.amplitudes.size());
    }
    if (!h)
        return 0;

    PulvarCodeParams c;
    c.destination = destination;
    if (PULVAR50x_GetDacResolution(h, &c.dacBits) != 0)
        c.dacBits = 15;
    const uint32_t ch = static_cast<uint32_t>(channel);
    int range = 0, resolution = 0;
    switch (destination) {
    case 0:
    case 3:
        (void)PULVAR50x_GetVoltageRangeAndResolutionInMicroVolt(h, ch, &range, &resolution);
        break;
    case 2:
    case 5:
        // These values are sent unscaled; 1 just lets them pass the test for a missing resolution
        // below.
        resolution = 1;
        break;
    default:
        if (destination <= 11)
            (void)PULVAR50x_GetCurrentRangeAndResolutionInNanoAmp(h, ch, &range, &resolution);
        else
            resolution = 1;
    }
    // The statuses of the range queries are ignored, so a resolution still at 0 is the sign that
    // they gave nothing to scale with. Unrolled lists made above stay with the caller.
    if (resolution == 0)
        return usbstatus::kInvalidParameter;
    c.range = range;
    c.resolution = resolution;

    uint32_t unit = 20;
    const PulvarMemoryLayout layout = PulvarLayoutOf(h, &unit);
    if (layout != PulvarMemoryLayout::Words16 && (!data || !size))
        return 0;
    // Copies the words into a malloc buffer and reports its size in bytes. The encoder's status is
    // passed on together with whatever was encoded.
    auto words32Out = [&](const std::vector<uint32_t>& w, uint32_t st) {
        std::vector<unsigned char> bytes(w.size() * 4);
        for (size_t k = 0; k < w.size(); ++k)
            usbbytes::Put32(bytes.data() + 4 * k, w[k]);
        if (!ReleaseInto(bytes, data))
            return usbstatus::kOutOfMemory;
        *size = static_cast<int>(bytes.size());
        return st;
    };
    switch (layout) {
    case PulvarMemoryLayout::Words32: {
        std::vector<uint32_t> w;
        const uint32_t st = PulvarEncodeWords32(p, c, unit, w);
        return words32Out(w, st);
    }
    case PulvarMemoryLayout::Words32Loops: {
        std::vector<uint32_t> w;
        const uint32_t st = PulvarEncodeCompactLoops(p, c, w);
        return words32Out(w, st);
    }
    case PulvarMemoryLayout::Aerim40Entries: {
        uint32_t timeRes = 0, boost = 0;
        if (uint32_t st = PULVAR50x_GetTimeResolutionInNanoSeconds(h, &timeRes))
            return st;
        if (timeRes == 0)
            return usbstatus::kInvalidParameter;
        if (uint32_t st = PULVAR50x_GetBoostPreTime(h, &boost))
            return st;
        const PulvarAerimArgs a{h, p, destination, c.dacBits, range, resolution, timeRes, boost, trailer};
        *size = 0;
        // Destinations 0, 2, 3 and 5 have no entry format on this device and end in the default
        // case.
        switch (destination) {
        case 1: return PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitch(a, data, size);
        case 4: return PulvarAerim40PrepareDataNoBoost(a, data, size);
        case 6: return PULVAR50x_Aerim40PULVARPrepareDataWithBoostAndGndSwitchSync(a, data, size);
        case 7:
        case 8:
        case 9:
            return PULVAR50x_Aerim40PULVARPrepareDataSync(h, amplitudes, syncValues, durations, count, destination,
                                                          c.dacBits, range, resolution, timeRes, trailer, data, size);
        case 10: return PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitch(a, data, size);
        case 11: return PULVAR50x_Aerim40PULVARPrepareDataWithAlwaysBoostAndGndSwitchSync(a, data, size);
        default: return pulvarstatus::kDestination;
        }
    }
    case PulvarMemoryLayout::Words16:
        break;
    }
    if (!data || !size)
        return 0;
    std::vector<uint16_t> w;
    const uint32_t st = PulvarExpandPattern(p, &c, &w, nullptr);
    std::vector<unsigned char> bytes(w.size() * 2);
    for (size_t k = 0; k < w.size(); ++k)
        usbbytes::Put16(bytes.data() + 2 * k, w[k]);
    if (!ReleaseInto(bytes, data))
        return usbstatus::kOutOfMemory;
    *size = static_cast<int>(bytes.size());
    return st;
}

uint32_t PulvarSendPreparedData(void* h, int channel, const unsigned char* data, int size,
                                PULVAR_DestinationEnum destination, bool clearFirst)
{
    if (size < 0 || (size > 0 && !data))
        return usbstatus::kBadArgument;
    // Must come before the product id is read, as that treats h as a device handle.
    if (!hal_IsObject(h, kHalDevice))
        return usbstatus::kInvalidParameter;
    const uint16_t product = usbbytes::Le16(static_cast<HalHandle*>(h)->descriptor + 10);
    switch (PulvarSendPathOf(h, static_cast<uint32_t>(size))) {
    case PulvarSendPath::Register:
        return SendRegister(h, product, channel, data, size, destination, clearFirst);
    case PulvarSendPath::TimeSlot:
        return SendTimeSlot(h, channel, data, size, clearFirst);
    case PulvarSendPath::Ep0Chunked:
        return SendEp0Chunked(h, channel, data, size, destination, clearFirst);
    case PulvarSendPath::Ep0Single:
        // One request carries the whole buffer, so the clear flag in the top bit of the index
        // needs no special case for later chunks.
        return hal_VendorRequestOut(static_cast<HalHandle*>(h), kPulvarRequest, destination <= 1 ? 19 : 21,
                                    static_cast<uint16_t>(channel | (clearFirst ? 0x8000 : 0)), data,
                                    static_cast<uint32_t>(size));
    case PulvarSendPath::Bulk:
        break;
    }
    return SendBulk(h, channel, data, size, destination, clearFirst);
}

uint32_t PulvarAppendPreparedData(void* h, int channel, const unsigned char* data, int size,
                                  PULVAR_DestinationEnum destination)
{
    return PulvarSendPreparedData(h, channel, data, size, destination, false);
}

uint32_t PulvarClearAndSendPreparedData(void* h, int channel, const unsigned char* data, int size,
                                        PULVAR_DestinationEnum destination)
{
    return PulvarSendPreparedData(h, channel, data, size, destination, true);
}

void PulvarFreePreparedData(unsigned char** data, int** amplitudes, int** sync, uint64_t** durations)
{
    for (void** p : {reinterpret_cast<void**>(data), reinterpret_cast<void**>(amplitudes),
                     reinterpret_cast<void**>(sync), reinterpret_cast<void**>(durations)}) {
        // Setting the pointer to null makes a second call on the same variables harmless. The
        // arrays must come from malloc, as those of PulvarRelease do.
        if (p && *p) {
            std::free(*p);
            *p = nullptr;
        }
    }
}

uint32_t PulvarSendRawWords(void* h, int channel, const uint16_t* words, const uint64_t* durations, int count,
                            PULVAR_DestinationEnum destination)
{
    if (count < 0 || (count > 0 && !words))
        return usbstatus::kBadArgument;
    uint32_t dacBits = 15;
    if (PULVAR50x_GetDacResolution(h, &dacBits) != 0)
        dacBits = 15;
    int range = 0, resolution = 0;
    // Destinations above 1 need no scale, because their words are taken as they are or as 0.
    if (destination <= 1) {
        const uint32_t ch = static_cast<uint32_t>(channel);
        if (destination == 0)
            (void)PULVAR50x_GetVoltageRangeAndResolutionInMicroVolt(h, ch, &range, &resolution);
        else
            (void)PULVAR50x_GetCurrentRangeAndResolutionInNanoAmp(h, ch, &range, &resolution);
    }
    std::vector<int> amplitudes;
    std::vector<uint64_t> lengths;
    for (int i = 0; i < count; ++i) {
        const uint16_t word = words[i];
        // With durations given, each word is an amplitude, and a duration of 0 turns the pair into
        // a loop marker. Without them, bit 15 marks a time word that lengthens the phase before
        // it: 0x4005, 0x8402 decodes to one phase of 20 + 40000 = 40020. A time word with no phase
        // before it is skipped.
        if (durations || !(word & 0x8000)) {
            int a = 0;
            if (destination <= 1)
                a = PulvarDecodeSignMagnitude(word, dacBits, resolution);
            else if (destination == 2 || destination == 5)
                a = word;
            amplitudes.push_back(a);
            lengths.push_back(durations ? durations[i] : 20);
        } else if (!lengths.empty()) {
            lengths.back() += PulvarDecodeTimeWord(word);
        }
    }
    unsigned char* data = nullptr;
    int size = 0;
    // Encoding the decoded pattern again lets 16-bit words reach devices that use another memory
    // format.
    uint32_t st = PulvarPrepareData(h, channel, amplitudes.data(), nullptr, lengths.data(),
                                    static_cast<int>(amplitudes.size()), destination, 0, &data, &size, nullptr,
                                    nullptr, nullptr, nullptr);
    if (st == 0)
        st = PulvarClearAndSendPreparedData(h, channel, data, size, destination);
    PulvarFreePreparedData(&data, nullptr, nullptr, nullptr);
    return st;
}

} // extern "C"
