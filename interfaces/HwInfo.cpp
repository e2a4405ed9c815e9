#include "interfaces/HwInfo.h"

#include "acquisition/Boards.h"
#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/StimRecords.h"
#include "base/ServiceHooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>

#include <algorithm>
#include <cstring>

namespace {

QStringList names(const char* pattern, int count)
{
    QStringList l;
    for (int i = 0; i < count; ++i)
        l << QString::fromLatin1(pattern).arg(i);
    return l;
}

// Calls `f` with the amplifier number (from 1) and channels of every amplifier of a set-up
// with several.
template <class F>
void forEachAmplifier(F f)
{
    const HwInfo::Links& l = HwInfo::links();
    if (!l.amplifierChannels)
        return;
    HwInfo::AmplifierChannels c;
    for (int a = 0; l.amplifierChannels(a, c); ++a)
        f(a + 1, c);
}

const Settings::Values& setup()
{
    return Settings::values();
}

QString inputText(const char* text)
{
    return QCoreApplication::translate("HwInfo", text);
}

// The layouts hold a fixed number of amplifiers per unit; more would name channels before the
// first entry of the list. The count is cut to what fits and said once.
int clampAmplifiers(int count, int limit)
{
    if (count <= limit)
        return std::max(count, 0);
    static bool said = false;
    if (!said) {
        said = true;
        const QByteArray line =
            QStringLiteral("HwInfo: %1 amplifiers do not fit the channel layout, %2 named")
                .arg(count)
                .arg(limit)
                .toLatin1();
        ServiceHooks::Get().writeLine(line.constData());
    }
    return limit;
}

void put(QStringList& l, int index, const QString& name)
{
    if (index >= 0 && index < l.size())
        l[index] = name;
}

// Both name lists start from 16 inputs / 8 outputs when a second unit is configured.
bool twoUnits()
{
    Boards::InitModule();
    return setup().amplBoards2 > 0 || Boards::UnitCount() > 1;
}

// Byte order and width are the stream's, whatever precision the stream is set to.
void writeDouble(QDataStream& s, const uint8_t* p)
{
    quint64 v;
    std::memcpy(&v, p, 8);
    s << v;
}

void readDouble(QDataStream& s, uint8_t* p)
{
    quint64 v = 0;
    s >> v;
    std::memcpy(p, &v, 8);
}

void writeZeros(QDataStream& s, int n)
{
    static const char zeros[72] = {};
    s.writeRawData(zeros, n);
}

enum class Item : uint8_t { Raw, Bool, Int8, Int16, Double, Reserved };
struct Field {
    Item kind;
    uint16_t offset;  // in the block; for Raw and Reserved the length is `size`
    uint16_t size;
};

// The family-3 block in stream order.
constexpr Field kFamily3[] = {
    {Item::Raw, 0, 8}, {Item::Raw, 8, 16}, {Item::Raw, 24, 8}, {Item::Raw, 32, 8},
    {Item::Bool, 63, 1},
    {Item::Int8, 40, 1}, {Item::Int8, 41, 1}, {Item::Int8, 42, 1},
    {Item::Bool, 62, 1}, {Item::Bool, 64, 1}, {Item::Bool, 43, 1}, {Item::Bool, 328, 1},
    {Item::Int16, 44, 2}, {Item::Int16, 48, 2}, {Item::Int16, 50, 2}, {Item::Int16, 52, 2},
    {Item::Int16, 54, 2}, {Item::Int16, 56, 2}, {Item::Int16, 46, 2},
    {Item::Reserved, 0, 2},
    {Item::Double, 67, 8},
    {Item::Int8, 65, 1}, {Item::Int8, 66, 1},
    {Item::Bool, 116, 1}, {Item::Bool, 126, 1}, {Item::Bool, 135, 1}, {Item::Bool, 125, 1},
    {Item::Reserved, 0, 1},
    {Item::Int8, 91, 1},
    {Item::Double, 100, 8}, {Item::Double, 108, 8}, {Item::Double, 117, 8}, {Item::Double, 127, 8},
    {Item::Double, 136, 8}, {Item::Double, 145, 8}, {Item::Double, 153, 8}, {Item::Double, 161, 8},
    {Item::Double, 177, 8}, {Item::Double, 169, 8}, {Item::Double, 194, 8}, {Item::Double, 202, 8},
    {Item::Double, 210, 8}, {Item::Double, 218, 8}, {Item::Double, 226, 8}, {Item::Double, 234, 8},
    {Item::Int8, 242, 1}, {Item::Int8, 246, 1}, {Item::Int8, 245, 1},
    {Item::Bool, 243, 1},
    {Item::Int8, 281, 1},
    {Item::Bool, 282, 1}, {Item::Bool, 283, 1},
    {Item::Reserved, 0, 1},
    {Item::Double, 247, 8}, {Item::Double, 255, 8}, {Item::Double, 263, 8},
    {Item::Double, 284, 8}, {Item::Double, 293, 8}, {Item::Double, 302, 8},
    {Item::Int8, 193, 1}, {Item::Int8, 244, 1}, {Item::Int8, 279, 1}, {Item::Int8, 280, 1},
    {Item::Bool, 292, 1}, {Item::Bool, 301, 1}, {Item::Bool, 310, 1},
    {Item::Int8, 311, 1},
    {Item::Double, 83, 8}, {Item::Double, 271, 8}, {Item::Double, 92, 8},
    {Item::Double, 312, 8}, {Item::Double, 320, 8}, {Item::Double, 75, 8},
    {Item::Reserved, 0, 72},
};

constexpr int streamBytes()
{
    int n = 0;
    for (const Field& f : kFamily3)
        n += f.size;
    return n;
}
static_assert(streamBytes() == HwInfo::kFamily3StreamBytes, "the family-3 stream form is 392 bytes");

}  // namespace

namespace HwInfo {

int16_t amplifierBoards()
{
    return setup().amplBoards;
}

QVector<int16_t> inputChannelNumbers()
{
    switch (setup().activeAmpl) {
    case 1: return {6, 5, 4, 3, 2, 1, 0, 7, 14, 13, 12, 11, 10, 9, 15, 8};
    case 2: return {6, 5, 8, 7, 10, 9, 12, 11};
    default: return {};
    }
}

QVector<int16_t> outputChannelNumbers()
{
    switch (setup().activeAmpl) {
    case 1: return {3, 2, 1, 0, 7, 6, 5, 4};
    case 2: return {3, 4, 5, 6, 7, 8, 9, 10};
    default: return {};
    }
}

QStringList inputChannelNames()
{
    const Settings::Values& v = setup();
    const int n = twoUnits() ? 16 : 8;
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << inputText("AD-%1").arg(i);
    // One unit's monitors, pairs from entry `top` down: Imon-k at top - 2k, Vmon-k below it.
    auto pairs = [&l](int top, int first, int count, int number) {
        for (int k = first; k < first + count; ++k, ++number) {
            put(l, top - 2 * (k - first + 1), inputText("Imon-%1").arg(number));
            put(l, top - 2 * (k - first + 1) - 1, inputText("Vmon-%1").arg(number));
        }
    };
    if (v.activeAmpl == 1) {
        if (v.isQuadro) {
            pairs(8, 1, 3, 1);
            put(l, 0, inputText("Vmon-%1").arg(4));
            put(l, 7, inputText("Imon-%1").arg(4));
            if (n == 16) {
                pairs(16, 5, 3, 5);
                put(l, 8, inputText("Vmon-%1").arg(8));
                put(l, 15, inputText("Imon-%1").arg(8));
            }
        } else if (n == 8) {
            pairs(8, 1, clampAmplifiers(v.amplBoards, 3), 1);
            put(l, 7, inputText("Imon (active)"));
        } else {
            const int m = clampAmplifiers(v.amplBoards - v.amplBoards2, 3);
            const int second = clampAmplifiers(v.amplBoards2, 3);
            pairs(8, 1, m, 1);
            if (m >= 1)
                put(l, 7, inputText("Imon(1) (active)"));
            pairs(16, 1, second, 1);
            if (second >= 1)
                put(l, 15, inputText("Imon(2) (active)"));
        }
    } else if (v.activeAmpl == 2) {
        l.clear();
        for (int i = 0; i < 5; ++i)
            l << inputText("AD-%1").arg(i);
        for (int k = 1; k <= v.amplBoards; ++k)
            l << inputText("Vmon-%1").arg(k) << inputText("Imon-%1").arg(k);
    }
    return l;
}

QStringList outputChannelNames()
{
    const Settings::Values& v = setup();
    const int n = twoUnits() ? 8 : 4;
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << QStringLiteral("DA-%1").arg(i);
    const int b = v.amplBoards;
    if (v.activeAmpl == 1) {
        if (n == 8) {
            const int d = clampAmplifiers(v.amplBoards2, 4);
            const int first = clampAmplifiers(b - v.amplBoards2, 4);
            for (int k = 1; k <= first; ++k)
                put(l, 4 - k, QStringLiteral("Stim-%1").arg(k));
            for (int k = 1; k <= d; ++k)
                put(l, 8 - k, QStringLiteral("Stim-%1").arg(b - v.amplBoards2 + k));
        } else {
            for (int k = 1; k <= clampAmplifiers(b, 4); ++k)
                put(l, 4 - k, QStringLiteral("Stim-%1").arg(k));
        }
    } else if (v.activeAmpl == 2) {
        l = QStringList{QStringLiteral("DA-0"), QStringLiteral("DA-1"), QStringLiteral("DA-2")};
        for (int k = 1; k <= b; ++k)
            l << QStringLiteral("Stim-%1").arg(k);
    }
    return l;
}

int inputChannelCount()
{
    switch (setup().adBoard) {
    case Boards::kPlix2: Boards::InitModule(); return Boards::AdcCount();
    case Boards::kPlix3: return 2 * setup().amplBoards + 5;
    default: return 0;
    }
}

int outputChannelCount()
{
    switch (setup().adBoard) {
    case Boards::kPlix2: Boards::InitModule(); return Boards::DacCount();
    case Boards::kPlix3: return setup().amplBoards + 3;
    default: return 0;
    }
}

void writeAmpStateExtra(QDataStream& s, const AmpStateExtra* block)
{
    if (!block)
        return;
    for (const double& d : block->values)
        writeDouble(s, reinterpret_cast<const uint8_t*>(&d));
    for (bool f : block->flags)
        s << quint8(f ? 1 : 0);
    writeZeros(s, kAmpStateExtraStreamBytes - 68);
}

void readAmpStateExtra(QDataStream& s, AmpStateExtra* block)
{
    if (!block)
        return;
    AmpStateExtra r = *block;
    for (double& d : r.values)
        readDouble(s, reinterpret_cast<uint8_t*>(&d));
    for (bool& f : r.flags) {
        quint8 b = 0;
        s >> b;
        f = b != 0;
    }
    s.skipRawData(kAmpStateExtraStreamBytes - 68);
    // A short stream leaves the block as it was rather than half read.
    if (s.status() == QDataStream::Ok)
        *block = r;
}

void writeFamily3State(QDataStream& s, const Family3State* block)
{
    if (!block)
        return;
    const uint8_t* b = block->bytes;
    for (const Field& f : kFamily3) {
        switch (f.kind) {
        case Item::Raw: s.writeRawData(reinterpret_cast<const char*>(b + f.offset), f.size); break;
        case Item::Bool: s << quint8(b[f.offset] ? 1 : 0); break;
        case Item::Int8: s << quint8(b[f.offset]); break;
        case Item::Int16: {
            qint16 v;
            std::memcpy(&v, b + f.offset, 2);
            s << v;
            break;
        }
        case Item::Double: writeDouble(s, b + f.offset); break;
        case Item::Reserved: writeZeros(s, f.size); break;
        }
    }
}

void readFamily3State(QDataStream& s, Family3State* block)
{
    if (!block)
        return;
    Family3State r = *block;
    uint8_t* b = r.bytes;
    for (const Field& f : kFamily3) {
        switch (f.kind) {
        case Item::Raw: s.readRawData(reinterpret_cast<char*>(b + f.offset), f.size); break;
        case Item::Bool: {
            quint8 v = 0;
            s >> v;
            b[f.offset] = v ? 1 : 0;
            break;
        }
        case Item::Int8: s >> b[f.offset]; break;
        case Item::Int16: {
            qint16 v = 0;
            s >> v;
            std::memcpy(b + f.offset, &v, 2);
            break;
        }
        case Item::Double: readDouble(s, b + f.offset); break;
        case Item::Reserved: s.skipRawData(f.size); break;
        }
    }
    if (s.status() == QDataStream::Ok)
        *block = r;
}

Links& links()
{
    static Links l;
    return l;
}
QG_LINK_TABLE("HwInfo", &links(), amplifierChannels, isCurrentMonitor, isVoltageMonitor);

namespace {

// The two interfaces with drivers answer from their own channel layouts. Any other kind (no
// board, or one configured without a driver) keeps the board layer's idle counts, so that a
// run without hardware can still address the simulated board's channels.
bool drivenKind()
{
    const uint8_t kind = setup().adBoard;
    return kind == Boards::kPlix2 || kind == Boards::kPlix3;
}

bool layoutType()
{
    return setup().activeAmpl == 1 || setup().activeAmpl == 2;
}

// A count may reach beyond the layout's names (a PLIX 3 with several amplifier boards): those
// channels keep their plain names so that each can be chosen.
void extend(QStringList& l, const char* pattern, int count, bool translated)
{
    for (int i = l.size(); i < count; ++i)
        l << (translated ? inputText(pattern) : QString::fromLatin1(pattern)).arg(i);
}

}  // namespace

int dacCount()
{
    if (drivenKind())
        return outputChannelCount();
    Boards::InitModule();
    return Boards::DacCount();
}

int adcCount()
{
    if (drivenKind())
        return inputChannelCount();
    Boards::InitModule();
    return Boards::AdcCount();
}

QStringList dacNames()
{
    const bool layout = drivenKind() && layoutType();
    QStringList l = drivenKind() ? outputChannelNames() : names("DA-%1", dacCount());
    extend(l, "DA-%1", dacCount(), false);
    if (!layout)
        forEachAmplifier([&l](int n, const AmplifierChannels& c) {
            if (c.stimDac >= 0 && c.stimDac < l.size())
                l[c.stimDac] = QStringLiteral("Stim-%1").arg(n);
        });
    return l;
}

QStringList adcNames()
{
    const bool layout = drivenKind() && layoutType();
    QStringList l = drivenKind() ? inputChannelNames() : names("AD-%1", adcCount());
    extend(l, "AD-%1", adcCount(), true);
    if (!layout)
        forEachAmplifier([&l](int n, const AmplifierChannels& c) {
            if (c.voltageAdc >= 0 && c.voltageAdc < l.size())
                l[c.voltageAdc] = QStringLiteral("Vmon-%1").arg(n);
            if (c.currentAdc >= 0 && c.currentAdc < l.size())
                l[c.currentAdc] = QStringLiteral("Imon-%1").arg(n);
        });
    return l;
}

double minSampleInterval()
{
    Boards::InitModule();
    return Boards::BoardKind() == Boards::kPlix3 ? 1e-6 : 5e-6;
}

bool isCurrentInputChannel(int adc)
{
    if (adc < 0)
        return false;
    if (adc == Settings::values().currentIn)
        return true;
    return links().isCurrentMonitor && links().isCurrentMonitor(adc);
}

bool isVoltageInputChannel(int adc)
{
    if (adc < 0)
        return false;
    if (adc == Settings::values().voltageIn)
        return true;
    return links().isVoltageMonitor && links().isVoltageMonitor(adc);
}

bool isCurrentInput(void* channelRecord)
{
    auto* c = static_cast<Stim::ChannelRec*>(channelRecord);
    if (!c)
        return false;
    c->currentMonitor = c->adMode == Stim::AnalogInput && isCurrentInputChannel(c->adChannel);
    return c->currentMonitor;
}

bool isVoltageInput(void* channelRecord)
{
    auto* c = static_cast<Stim::ChannelRec*>(channelRecord);
    if (!c)
        return false;
    c->voltageMonitor = c->adMode == Stim::AnalogInput && isVoltageInputChannel(c->adChannel);
    return c->voltageMonitor;
}

}  // namespace HwInfo
