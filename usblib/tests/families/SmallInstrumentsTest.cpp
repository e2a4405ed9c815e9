// The small instruments of the range: the programmable-gain amplifier, the
// radio-controlled devices link, the Drazomet stimulator, the Ruzel_Gen
// generator, the Tolvane path measurement and the Nevrast instrument. One
// request table per family, written from the instruments' command lists and
// checked against the simulated driver's request log, then the encodings read
// back, the refusals, and the classes on and off a connection.
#include "UsbSimFixture.h"
#include "WireBytes.h"
#include "families/OvulexSim.h"

#include "usblib/DeviceList.h"
#include "usblib/UsbStatus.h"
#include "usblib/families/DrazometStimulator.h"
#include "usblib/families/FamilyConventions.h"
#include "usblib/families/NevrastDevice.h"
#include "usblib/families/PgaDevice.h"
#include "usblib/families/RadioControledDevices.h"
#include "usblib/families/RuzelGenDevice.h"
#include "usblib/families/TolvaneDevice.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

namespace {

// The first code stands for a command that cannot be sent: the tests expect it from unconnected
// objects and from refused arguments alike. The second is what the simulated device reports for a
// command made to fail.
constexpr uint32_t kSmallNoHandle = 0xE0100300, kSmallDeviceError = 0xA0110042;

// An instrument that logs requests 0x27, 0x65 and 0x4A, answers reads from a
// script (or with 0xA0, 0xA1, ...), and can be made to fail a command.
class SmallInstruments : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        // The device carries a product id of the amplifier's kind, yet the handler below serves
        // the request codes of the other families too. The exports can therefore all be tried on
        // this one handle.
        path = AddDevice("small", OvikVendorId, FirstProductOf(family::DeviceKindOf("CPgaDevice")));
        sim.SetVendorHandler(path, [this](const platform::UsbDriverSim::Request& req, uint8_t* data,
                                          uint32_t* returned) -> std::optional<uint32_t> {
            // Byte 4 of the setup is the request code. For other codes the handler declines by
            // returning no status.
            const uint8_t code = req.setup[4];
            if (code != 0x27 && code != 0x65 && code != 0x4A)
                return std::nullopt;
            // Bytes 5 and 6 hold the command value, low byte first: 01 06 is 0x601.
            const uint16_t value = uint16_t(req.setup[5] | req.setup[6] << 8);
            // answers and failing are shared with Answer and Fail, which take the same lock.
            std::lock_guard<std::mutex> g(m);
            // Failure is decided by the value alone, for reads and writes alike, and comes before
            // any scripted answer.
            if (failing.count(value))
                return usbstatus::kStall;
            // Bit 0x80 of this byte marks a read. A write is accepted in full by reporting the
            // length it asked for.
            if (!(req.setup[2] & 0x80)) {
                *returned = req.length;
                return 0u;
            }
            // Without a script the bytes count up from 0xA0, so a 4-byte read gives the word
            // 0xA3A2A1A0.
            Bytes bytes;
            if (auto a = answers.find(value); a != answers.end())
                bytes = a->second;
            else
                for (uint32_t i = 0; i < req.length; ++i)
                    bytes.push_back(uint8_t(0xA0 + i));
            *returned = std::min<uint32_t>(uint32_t(bytes.size()), req.length);
            // The copy is cut to the requested length, so a long script cannot overrun the
            // caller's buffer; a short one produces a short read.
            std::copy(bytes.begin(), bytes.begin() + *returned, data);
            return 0u;
        });
        dev = Open(path);
    }
    void TearDown() override
    {
        if (dev)
            hal_CloseDevice(&dev);
        UsbSimTest::TearDown();
    }
    // Scripts the read of one command value. A later call for the same value replaces the bytes,
    // and the script stays in force for repeated reads.
    void Answer(uint16_t value, Bytes bytes)
    {
        std::lock_guard<std::mutex> g(m);
        answers[value] = std::move(bytes);
    }
    // Makes a command value fail for the rest of the test; nothing takes it out of the set again.
    // The handler answers with a stall, and the code stored in the simulator is what the library
    // then reports.
    void Fail(uint16_t value)
    {
        {
            // The inner block releases m before the simulator is called. The simulator calls the
            // handler, which takes m itself, so Fail does not enter it with the lock held.
            std::lock_guard<std::mutex> g(m);
            failing.insert(value);
        }
        sim.SetLastUsbError(path, kSmallDeviceError);
    }

    std::string path;
    HalHandle* dev = nullptr;
    std::mutex m;
    // Keyed by the command value without its request code, so commands of two families with equal
    // values would share a script.
    std::map<uint16_t, Bytes> answers;
    std::set<uint16_t> failing;
};

// One line of the request table: a call to make and the request it must cause. For a read, length
// is the size asked for and data stays empty.
struct SmallRow {
    const char* name;
    std::function<uint32_t()> call;
    uint8_t request;
    bool in;
    uint16_t value, index;
    uint32_t length;
    Bytes data; // OUT: the bytes sent
};

SmallRow SmallGet(const char* name, std::function<uint32_t()> call, uint8_t request, uint16_t value, uint16_t index,
                  uint32_t length)
{
    return {name, std::move(call), request, true, value, index, length, {}};
}
SmallRow SmallSet(const char* name, std::function<uint32_t()> call, uint8_t request, uint16_t value, uint16_t index,
                  Bytes data)
{
    // The length is taken before data is moved into the row; a moved-from vector could no longer
    // give it.
    const uint32_t length = uint32_t(data.size());
    return {name, std::move(call), request, false, value, index, length, std::move(data)};
}

// Low byte first, so 0x1234 becomes 34 12.
Bytes SmallLe16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

TEST_F(SmallInstruments, EveryExportSendsItsOneRequest)
{
    void* h = dev;
    // Targets for the getters in the table. Their contents are not checked here;
    // RecordsReadBackAsTheyWereWritten looks at the decoding.
    uint32_t u = 0, u2 = 0, u3 = 0, u4 = 0;
    uint16_t s = 0;
    int i1 = 0, i2 = 0, i3 = 0, i4 = 0;
    char c[6] = {};
    uint16_t names[16] = {};
    // Rows with count 2 must leave the third word, 0xFFFF, out of their bytes.
    const uint16_t words[3] = {0x0102, 0x0304, 0xFFFF};
    // These are the three codes the fixture's handler accepts.
    constexpr uint8_t kPga = 0x27, kRadio = 0x65, kCmd = 0x4A;
    // Arguments are narrowed to their field: gain word 0x10005 goes out as 05 00, index 0x10004 as
    // 4. A frequency in whole thousands is sent as kHz, 20000 as 20; others go out as they are
    // with bit 31 set, so 1500 becomes 0x800005DC. The DAC offset index is twice the second
    // argument plus the first, in 16 bits: (1, 3) gives 7 and (1, 0x8000) gives 0x10001, cut to 1.
    // The clock record is sent last argument first. A count of 0 is valid and sends a request
    // without data, even from a null array.
    const std::vector<SmallRow> rows = {
        // Programmable-gain amplifier.
        SmallSet("PGA_SetGain", [&] { return PGA_SetGain(h, 3, 500, 0x1234, 0x10005); }, kPga, 1, 3,
                 {0xF4, 0x01, 0x00, 0x00, 0x34, 0x12, 0x05, 0x00}),
        SmallSet("PGA_SetGain takes the channel's low 16 bits", [&] { return PGA_SetGain(h, 0x10007, 1, 2, 3); }, kPga,
                 1, 7, Cat(Le32(1), Cat(SmallLe16(2), SmallLe16(3)))),
        SmallSet("PGA_ApplyGains", [&] { return PGA_ApplyGains(h); }, kPga, 2, 0, {}),
        SmallSet("PGA_DefineNumFreqRanges", [&] { return PGA_DefineNumFreqRanges(h, 0x01020304); }, kPga, 33, 0,
                 Le32(0x01020304)),
        SmallSet("PGA_DefineFrequencyRange", [&] { return PGA_DefineFrequencyRange(h, 1, 20000, 1500, 7, 8); }, kPga,
                 34, 1,
                 {0x14, 0x00, 0x00, 0x00, 0xDC, 0x05, 0x00, 0x80, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}),
        SmallSet("PGA_DefineFrequencyRange with bit 31 and 0",
                 [&] { return PGA_DefineFrequencyRange(h, 2, 0x80000001, 0, 0xFFFFFFFF, 0); }, kPga, 34, 2,
                 Cat(Cat(Le32(0x80000001), Le32(0)), Cat(Le32(0xFFFFFFFF), Le32(0)))),
        SmallSet("PGA_DefineNumAmplifications", [&] { return PGA_DefineNumAmplifications(h, 5); }, kPga, 35, 0,
                 Le32(5)),
        SmallSet("PGA_DefineAmplification", [&] { return PGA_DefineAmplification(h, 4, 0x11223344, 0xABCD5566, 7); },
                 kPga, 36, 4, {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x07, 0x00}),
        SmallGet("PGA_GetNumFreqRanges", [&] { return PGA_GetNumFreqRanges(h, &u); }, kPga, 129, 0, 4),
        SmallGet("PGA_GetFrequencyRange", [&] { return PGA_GetFrequencyRange(h, 6, &u, &u2, &u3, &u4); }, kPga, 130,
                 6, 16),
        SmallGet("PGA_GetNumAmplifications", [&] { return PGA_GetNumAmplifications(h, &u); }, kPga, 131, 0, 4),
        SmallGet("PGA_GetAmplification", [&] { return PGA_GetAmplification(h, 9, &u, &u2, &u3); }, kPga, 132, 9, 8),
        SmallGet("PGA_GetGain", [&] { return PGA_GetGain(h, 2, &u, &u2, &u3); }, kPga, 133, 2, 8),
        // Radio-controlled devices.
        SmallGet("HasRadioControl", [&] { return RadioControledDevices_HasRadioControl(h, &s); }, kRadio, 1, 0, 2),
        SmallGet("GetDeviceNames", [&] { return RadioControledDevices_GetDeviceNames(h, 16, names, &u); }, kRadio, 2,
                 0, 32),
        SmallSet("ConnectDevice", [&] { return RadioControledDevices_ConnectDevice(h, 0x0102); }, kRadio, 3, 0,
                 {0x02, 0x01}),
        SmallSet("ConnectDevice takes the low 16 bits", [&] { return RadioControledDevices_ConnectDevice(h, 0x50102); },
                 kRadio, 3, 0, {0x02, 0x01}),
        SmallSet("DisConnectDevice", [&] { return RadioControledDevices_DisConnectDevice(h); }, kRadio, 4, 0, {}),
        SmallGet("StillConnected", [&] { return RadioControledDevices_StillConnected(h, &s); }, kRadio, 5, 0, 2),
        SmallSet("SetFrequency", [&] { return RadioControledDevices_SetFrequency(h, 0x12345); }, kRadio, 6, 0,
                 {0x45, 0x23}),
        SmallGet("GetFrequency", [&] { return RadioControledDevices_GetFrequency(h, &s); }, kRadio, 7, 0, 2),
        // Drazomet stimulator.
        SmallGet("GetPulseform", [&] { return DrazometStimulator_GetPulseform(h, 2, &i1, &i2, &i3, &i4); }, kCmd,
                 0x601, 2, 16),
        SmallSet("SetPulseform", [&] { return DrazometStimulator_SetPulseform(h, 2, -1, 0, 1, 2); }, kCmd, 0x601, 2,
                 {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}),
        SmallGet("GetMaxPower", [&] { return DrazometStimulator_GetMaxPower(h, 1, &u); }, kCmd, 0x603, 1, 4),
        SmallSet("SetMaxPower", [&] { return DrazometStimulator_SetMaxPower(h, 1, -2); }, kCmd, 0x603, 1,
                 Le32(0xFFFFFFFE)),
        SmallGet("GetMaxVoltage", [&] { return DrazometStimulator_GetMaxVoltage(h, 3, &u); }, kCmd, 0x604, 3, 4),
        SmallSet("SetMaxVoltage", [&] { return DrazometStimulator_SetMaxVoltage(h, 3, 1000); }, kCmd, 0x604, 3,
                 Le32(1000)),
        SmallGet("GetCheckVoltage", [&] { return DrazometStimulator_GetCheckVoltage(h, 0, &u); }, kCmd, 0x606, 0, 4),
        SmallSet("SetCheckVoltage", [&] { return DrazometStimulator_SetCheckVoltage(h, 0x10004, 5); }, kCmd, 0x606, 4,
                 Le32(5)),
        SmallGet("GetVoltage", [&] { return DrazometStimulator_GetVoltage(h, 5, &u); }, kCmd, 0x607, 5, 4),
        SmallGet("GetDACOffset", [&] { return DrazometStimulator_GetDACOffset(h, 1, 3, &u); }, kCmd, 0x608, 7, 4),
        SmallSet("SetDACOffset", [&] { return DrazometStimulator_SetDACOffset(h, 0, 2, 0x1234); }, kCmd, 0x608, 4,
                 Le32(0x1234)),
        SmallSet("SetDACOffset wraps its index", [&] { return DrazometStimulator_SetDACOffset(h, 1, 0x8000, 0); },
                 kCmd, 0x608, 1, Le32(0)),
        SmallGet("GetRTC", [&] { return DrazometStimulator_GetRTC(h, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]); },
                 kCmd, 0x609, 0, 6),
        SmallSet("SetRTC", [&] { return DrazometStimulator_SetRTC(h, 1, 2, 3, 4, 5, 6); }, kCmd, 0x609, 0,
                 {6, 5, 4, 3, 2, 1}),
        SmallSet("SetRTC sends low bytes", [&] { return DrazometStimulator_SetRTC(h, 0x101, 0, 0, 0, 0, -1); }, kCmd,
                 0x609, 0, {0xFF, 0, 0, 0, 0, 1}),
        SmallGet("GetStimulatorStatus", [&] { return DrazometStimulator_GetStimulatorStatus(h, &i1, &i2, &i3); },
                 kCmd, 0x610, 0, 12),
        SmallGet("GetCurrentFactor", [&] { return DrazometStimulator_GetCurrentFactor(h, 2, &u); }, kCmd, 0x611, 2, 4),
        SmallSet("SetCurrentFactor", [&] { return DrazometStimulator_SetCurrentFactor(h, 2, 77); }, kCmd, 0x611, 2,
                 Le32(77)),
        // Ruzel_Gen and Tolvane.
        SmallSet("Ruzel_Gen_Set_Values", [&] { return Ruzel_Gen_Set_Values(h, 1, 2147483648u); }, kCmd, 0x701, 0,
                 {0x01, 0, 0, 0, 0, 0, 0, 0x80}),
        SmallSet("Tolvane_Set_Values", [&] { return Tolvane_Set_Values(h, 0x01020304, 5); }, kCmd, 0x501, 0,
                 Cat(Le32(0x01020304), Le32(5))),
        SmallGet("Tolvane_Measure", [&] { return Tolvane_Measure(h, &u, &u2); }, kCmd, 0x502, 0, 8),
        // Nevrast.
        SmallSet("Nevrast_SetSwitches", [&] { return Nevrast_SetSwitches(h, 0x12345); }, kCmd, 0x801, 0,
                 {0x45, 0x23}),
        SmallSet("Nevrast_SetAdcChannels", [&] { return Nevrast_SetAdcChannels(h, 0x1FE); }, kCmd, 0x802, 0, {0xFE}),
        SmallSet("Nevrast_SetAdcSamplePos", [&] { return Nevrast_SetAdcSamplePos(h, 3, words); }, kCmd, 0x803, 0,
                 {0x02, 0x01, 0x04, 0x03, 0xFF, 0xFF}),
        SmallSet("Nevrast_SetAdcSamplePos of count 0", [&] { return Nevrast_SetAdcSamplePos(h, 0, nullptr); }, kCmd,
                 0x803, 0, {}),
        SmallSet("Nevrast_SetDacMode", [&] { return Nevrast_SetDacMode(h, 0x302); }, kCmd, 0x804, 0, {0x02}),
        SmallSet("Nevrast_SetDacPulseform", [&] { return Nevrast_SetDacPulseform(h, 2, words); }, kCmd, 0x805, 0,
                 {0x02, 0x01, 0x04, 0x03}),
        SmallSet("Nevrast_SetDacPulseform of count 0", [&] { return Nevrast_SetDacPulseform(h, 0, words); }, kCmd,
                 0x805, 0, {}),
        SmallSet("Nevrast_SetDacPeriode", [&] { return Nevrast_SetDacPeriode(h, 1000); }, kCmd, 0x806, 0,
                 {232, 3, 0, 0}),
    };
    for (const SmallRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared per row, so a row that sent nothing cannot pass on the request of the row before
        // it.
        sim.ClearRequests(path);
        EXPECT_EQ(r.call(), 0u);
        const auto sent = sim.Requests(path);
        // An export that sends no request or more than one ends the table here, before sent[0] is
        // used.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].setup, Setup(r.in, r.request, r.value, r.index));
        // For reads this checks the buffer size asked for: 16 names of two bytes make 32.
        EXPECT_EQ(sent[0].length, r.length);
        if (!r.in) {
            EXPECT_EQ(sent[0].data, r.data);
        }
    }
}

// What the setters send reads back through the getters' decoding.
TEST_F(SmallInstruments, RecordsReadBackAsTheyWereWritten)
{
    // Gives the bytes of the latest request in the log. It has to be called straight after the
    // setter, since a getter in between would become the latest entry.
    auto sentData = [&] { return sim.Requests(path).back().data; };
    uint32_t f1 = 0, f2 = 0, third = 0, fourth = 0;

    // Frequencies: kHz words and explicit ones; bit 31 of a frequency is lost.
    const struct {
        uint32_t f1, f2, back1, back2;
    } ranges[] = {{20000, 1500, 20000, 1500}, {0x80000001, 0, 1, 0}, {999, 1000, 999, 1000}};
    // 20000 travels as 20 and is multiplied back, while 1500 and 999 travel with bit 31 set and
    // come back unscaled. In 0x80000001 that bit is already taken as the marker, so 1 returns.
    // 1000 is the smallest value other than 0 that takes the kHz form.
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.f1);
        ASSERT_EQ(PGA_DefineFrequencyRange(dev, 1, r.f1, r.f2, 7, 8), 0u);
        // The setter uses value 34 and the getter 130, so the captured bytes are filed under the
        // getter's value.
        Answer(130, sentData());
        ASSERT_EQ(PGA_GetFrequencyRange(dev, 1, &f1, &f2, &third, &fourth), 0u);
        EXPECT_EQ(f1, r.back1);
        EXPECT_EQ(f2, r.back2);
        EXPECT_EQ(third, 7u);
        EXPECT_EQ(fourth, 8u);
    }

    // Gain and amplification records: the 16-bit fields widened.
    uint32_t first = 0, second = 0, t = 0;
    // The last field has its top bit set: 05 80 must widen to 0x8005 and not be sign-extended to
    // 0xFFFF8005.
    Answer(133, {0xF4, 0x01, 0x00, 0x00, 0x34, 0x12, 0x05, 0x80});
    ASSERT_EQ(PGA_GetGain(dev, 3, &first, &second, &t), 0u);
    EXPECT_EQ(first, 500u);
    EXPECT_EQ(second, 0x1234u);
    EXPECT_EQ(t, 0x8005u);
    // The largest values a field can hold come back unchanged: 32 bits for the first, 16 for the
    // third.
    ASSERT_EQ(PGA_DefineAmplification(dev, 2, 0xFFFFFFFF, 0x7, 0xFFFF), 0u);
    Answer(132, sentData());
    ASSERT_EQ(PGA_GetAmplification(dev, 2, &first, &second, &t), 0u);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(second, 7u);
    EXPECT_EQ(t, 0xFFFFu);
    // Both halves of the word are filled, so a count cut to 16 bits would come back as 2.
    Answer(129, Le32(0x00030002));
    ASSERT_EQ(PGA_GetNumFreqRanges(dev, &first), 0u);
    EXPECT_EQ(first, 0x00030002u);

    // The clock's reversed record.
    char c[6] = {};
    // The setter sends 6 5 4 3 2 1, and the getter has to undo that order, so the first result is
    // 1 again. A reversal in just one of the two would show here.
    ASSERT_EQ(DrazometStimulator_SetRTC(dev, 1, 2, 3, 4, 5, 6), 0u);
    // Setter and getter share this value and differ in direction. The script affects reads alone,
    // so it does not disturb a later write.
    Answer(0x609, sentData());
    ASSERT_EQ(DrazometStimulator_GetRTC(dev, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]), 0u);
    EXPECT_EQ(std::vector<char>(c, c + 6), (std::vector<char>{1, 2, 3, 4, 5, 6}));

    // Signed words of the pulse form and the status record.
    int w[4] = {};
    // -1 is sent as FF FF FF FF and must come back as a negative int.
    ASSERT_EQ(DrazometStimulator_SetPulseform(dev, 2, -1, 0, 1, 2), 0u);
    Answer(0x601, sentData());
    ASSERT_EQ(DrazometStimulator_GetPulseform(dev, 2, &w[0], &w[1], &w[2], &w[3]), 0u);
    EXPECT_EQ(std::vector<int>(w, w + 4), (std::vector<int>{-1, 0, 1, 2}));
    // 0xFFFFFFF6 is -10 as a signed word, and 0x7FFFFFFF is the largest positive one.
    Answer(0x610, Cat(Le32(0xFFFFFFF6), Cat(Le32(3), Le32(0x7FFFFFFF))));
    ASSERT_EQ(DrazometStimulator_GetStimulatorStatus(dev, &w[0], &w[1], &w[2]), 0u);
    EXPECT_EQ(std::vector<int>(w, w + 3), (std::vector<int>{-10, 3, 0x7FFFFFFF}));

    // The measurement's two words.
    unsigned m1 = 0, m2 = 0;
    // The results are unsigned, so the second word's bit 31 stays part of the number.
    Answer(0x502, Cat(Le32(0x01020304), Le32(0x80000000)));
    ASSERT_EQ(Tolvane_Measure(dev, &m1, &m2), 0u);
    EXPECT_EQ(m1, 0x01020304u);
    EXPECT_EQ(m2, 0x80000000u);

    // 16-bit answers land straight in the caller's word.
    uint16_t frequency = 0;
    // 7 is the value of the frequency getter; the low byte comes first, so 34 12 reads as 0x1234.
    Answer(7, {0x34, 0x12});
    ASSERT_EQ(RadioControledDevices_GetFrequency(dev, &frequency), 0u);
    EXPECT_EQ(frequency, 0x1234);
}

TEST_F(SmallInstruments, NameListCountsWholeWordsAndRefusesBadBuffers)
{
    uint16_t names[16] = {};
    const struct {
        size_t bytes;
        uint32_t words;
    } cases[] = {{10, 5}, {11, 5}, {1, 0}, {0, 0}, {32, 16}};
    // The count is the received byte total halved and rounded down: 11 bytes give 5 words and a
    // single byte gives none. 32 bytes fill all 16 entries.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes answer(c.bytes);
        // Bytes run from 'a' upwards, so the first word is 'a' in its low byte and 'b' in its high
        // byte, 0x6261.
        for (size_t i = 0; i < c.bytes; ++i)
            answer[i] = uint8_t('a' + i);
        Answer(2, answer);
        // Starts at 99 so that a count of 0 is seen to be written and not left over.
        uint32_t received = 99;
        ASSERT_EQ(RadioControledDevices_GetDeviceNames(dev, 16, names, &received), 0u);
        EXPECT_EQ(received, c.words);
        // With fewer than two bytes no whole name has arrived, so names[0] is not checked.
        if (c.bytes >= 2) {
            EXPECT_EQ(names[0], uint16_t('a' | ('b' << 8)));
        }
    }

    // Nothing is sent for a size whose bytes would wrap, or for no buffer; a size of 0 asks for nothing.
    sim.ClearRequests(path);
    uint32_t received = 99;
    // 0x80000000 names of two bytes are 2^32 bytes, which wraps to 0 in 32 bits. It must be
    // refused and not sent as an empty read.
    EXPECT_EQ(RadioControledDevices_GetDeviceNames(dev, 0x80000000u, names, &received), kSmallNoHandle);
    EXPECT_EQ(RadioControledDevices_GetDeviceNames(dev, 4, nullptr, &received), kSmallNoHandle);
    EXPECT_TRUE(sim.Requests(path).empty());
    // A null buffer is accepted when the size is 0: the request still goes out, with length 0, and
    // the count is set to 0.
    EXPECT_EQ(RadioControledDevices_GetDeviceNames(dev, 0, nullptr, &received), 0u);
    ASSERT_EQ(sim.Requests(path).size(), 1u);
    EXPECT_EQ(sim.Requests(path)[0].length, 0u);
    EXPECT_EQ(received, 0u);
}

TEST_F(SmallInstruments, ArraysOfNegativeCountOrWithoutDataAreRefused)
{
    const uint16_t words[2] = {1, 2};
    sim.ClearRequests(path);
    // Both array setters are tried with a negative count and with a count but no data. The count
    // is signed, and INT32_MIN is the value whose negation or doubling overflows. A null array is
    // refused here because the count is above 0; with count 0 the request table expects it to be
    // sent.
    for (const auto& call : std::vector<std::function<uint32_t()>>{
             [&] { return Nevrast_SetAdcSamplePos(dev, -1, words); },
             [&] { return Nevrast_SetDacPulseform(dev, INT32_MIN, words); },
             [&] { return Nevrast_SetAdcSamplePos(dev, 2, nullptr); },
             [&] { return Nevrast_SetDacPulseform(dev, 1, nullptr); }})
        EXPECT_EQ(call(), kSmallNoHandle);
    // The refusals come before any transfer, so the log stays empty.
    EXPECT_TRUE(sim.Requests(path).empty());
}

// The getters with several results store their fields also after a failed
// transfer (only the status says they are not valid); the failure is the
// device's own code.
TEST_F(SmallInstruments, MultiResultGettersReportTheFailureAndOverwriteTheirResults)
{
    // Its top bit is clear, and so is that of its byte 0x5A, so the casts to int and char keep the
    // value positive and the comparisons below hold.
    constexpr uint32_t kSentinel = 0x5A5A5A5A;
    uint32_t u[4];
    int i[4];
    char c[6];
    unsigned m[2];
    // The getters share these arrays, so they are refilled before each call; otherwise one
    // getter's results would count as written by the next.
    auto reset = [&] {
        std::fill(std::begin(u), std::end(u), kSentinel);
        std::fill(std::begin(i), std::end(i), int(kSentinel));
        std::fill(std::begin(c), std::end(c), char(0x5A));
        std::fill(std::begin(m), std::end(m), kSentinel);
    };
    // A row gives the command value to fail and a test for the results. The test covers exactly
    // the elements that getter was handed, since the others still hold the sentinel: PGA_GetGain
    // fills three of four.
    const struct {
        const char* name;
        uint16_t value;
        std::function<uint32_t()> call;
        std::function<bool()> overwritten;
    } getters[] = {
        {"PGA_GetFrequencyRange", 130, [&] { return PGA_GetFrequencyRange(dev, 0, &u[0], &u[1], &u[2], &u[3]); },
         [&] { return std::none_of(u, u + 4, [&](uint32_t v) { return v == kSentinel; }); }},
        {"PGA_GetAmplification", 132, [&] { return PGA_GetAmplification(dev, 0, &u[0], &u[1], &u[2]); },
         [&] { return std::none_of(u, u + 3, [&](uint32_t v) { return v == kSentinel; }); }},
        {"PGA_GetGain", 133, [&] { return PGA_GetGain(dev, 0, &u[0], &u[1], &u[2]); },
         [&] { return std::none_of(u, u + 3, [&](uint32_t v) { return v == kSentinel; }); }},
        {"GetPulseform", 0x601, [&] { return DrazometStimulator_GetPulseform(dev, 0, &i[0], &i[1], &i[2], &i[3]); },
         [&] { return std::none_of(i, i + 4, [&](int v) { return v == int(kSentinel); }); }},
        {"GetRTC", 0x609, [&] { return DrazometStimulator_GetRTC(dev, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5]); },
         [&] { return std::none_of(c, c + 6, [&](char v) { return v == char(0x5A); }); }},
        {"GetStimulatorStatus", 0x610, [&] { return DrazometStimulator_GetStimulatorStatus(dev, &i[0], &i[1], &i[2]); },
         [&] { return std::none_of(i, i + 3, [&](int v) { return v == int(kSentinel); }); }},
        {"Tolvane_Measure", 0x502, [&] { return Tolvane_Measure(dev, &m[0], &m[1]); },
         [&] { return std::none_of(m, m + 2, [&](unsigned v) { return v == kSentinel; }); }},
    };
    for (const auto& g : getters) {
        SCOPED_TRACE(g.name);
        // Failures add up over the loop, but the getters use different values, so an earlier one
        // does not change a later result.
        Fail(g.value);
        reset();
        // The handler returns a stall, yet the status seen is the device error stored by Fail.
        EXPECT_EQ(g.call(), kSmallDeviceError);
        // One surviving sentinel is enough to fail: every result passed in must have been
        // overwritten, despite the failed transfer.
        EXPECT_TRUE(g.overwritten());
    }
    // Null result pointers are skipped, not written through.
    EXPECT_EQ(PGA_GetGain(dev, 0, nullptr, nullptr, nullptr), kSmallDeviceError);
    // Relies on the loop above having made value 0x502 fail, as the line before relies on 133.
    EXPECT_EQ(Tolvane_Measure(dev, nullptr, nullptr), kSmallDeviceError);
}

// The returning classes on and off a connection.
TEST_F(SmallInstruments, ReturningClassesGiveTheirCodesAndRaiseNothing)
{
    // None of these four objects is connected yet; the fixture's own open handle does not lend
    // them a connection.
    CPgaDevice pga;
    CRadioControledDevices radio;
    CRuzel_GenDevice generator;
    CTolvaneDevice tolvane;
    // The numbers identify the kind of instrument; the amplifier's is used below to build its
    // device list.
    EXPECT_EQ(pga.GetDeviceEnum(), 9);
    EXPECT_EQ(radio.GetDeviceEnum(), 2);
    EXPECT_EQ(generator.GetDeviceEnum(), 32);
    EXPECT_EQ(tolvane.GetDeviceEnum(), 19);

    // Shared as targets for all the getters in the table. With no connection the status alone is
    // of interest, so it does not matter that one variable is passed several times.
    uint32_t u = 0;
    unsigned short s = 0;
    unsigned short names[4] = {};
    // Lambdas give members of different signatures one callable form, and the name beside each one
    // goes into the failure trace.
    const std::vector<std::pair<const char*, std::function<uint32_t()>>> members = {
        {"SetGain", [&] { return pga.SetGain(1, 2, 3, 4); }},
        {"ApplyGains", [&] { return pga.ApplyGains(); }},
        {"DefineNumFrequencyRanges", [&] { return pga.DefineNumFrequencyRanges(2); }},
        {"DefineFrequencyRange", [&] { return pga.DefineFrequencyRange(1, 2000, 3, 4, 5); }},
        {"DefineNumAmplifications", [&] { return pga.DefineNumAmplifications(2); }},
        {"DefineAmplification", [&] { return pga.DefineAmplification(1, 2, 3, 4); }},
        {"GetNumFrequencyRanges", [&] { return pga.GetNumFrequencyRanges(u); }},
        {"GetFrequencyRange", [&] { return pga.GetFrequencyRange(1, u, u, u, u); }},
        {"GetNumAmplifications", [&] { return pga.GetNumAmplifications(u); }},
        {"GetAmplification", [&] { return pga.GetAmplification(1, u, u, u); }},
        {"GetGain", [&] { return pga.GetGain(1, u, u, u); }},
        {"HasRadioControl", [&] { return radio.HasRadioControl(s); }},
        {"GetDeviceNames", [&] { return radio.GetDeviceNames(4, names, u); }},
        {"ConnectDevice", [&] { return radio.ConnectDevice(1); }},
        {"DisConnectDevice", [&] { return radio.DisConnectDevice(); }},
        {"StillConnected", [&] { return radio.StillConnected(s); }},
        {"SetFrequency", [&] { return radio.SetFrequency(1); }},
        {"GetFrequency", [&] { return radio.GetFrequency(s); }},
        {"Ruzel_Gen Set_Values", [&] { return generator.Set_Values(1, 2); }},
        {"Tolvane Set_Values", [&] { return tolvane.Set_Values(1, 2); }},
        {"Tolvane Measure", [&] { return tolvane.Measure(u, u); }},
    };
    for (const auto& [name, call] : members) {
        SCOPED_TRACE(name);
        // Reset to 0 per call, so a call that threw before assigning could not pass with the
        // previous member's code.
        uint32_t st = 0;
        EXPECT_NO_THROW(st = call());
        EXPECT_EQ(st, kSmallNoHandle);
    }
    // These classes hand the code to the caller and do not record it: after all the refusals above
    // the stored status is still 0.
    EXPECT_EQ(pga.GetStatusOfLastCommand(), 0u);

    // Connected, a member goes out on the device and a failure comes back as its code.
    COvikUsbList list(pga.GetDeviceEnum());
    // The fixture's device was added with a product of this kind, so the list finds exactly that
    // one.
    ASSERT_EQ(list.GetNumberOfDevices(), 1u);
    // The object opens its own connection to a device on which the fixture's handle is still open.
    ASSERT_EQ(pga.Connect(list.GetUsbListEntry(0)), 0u);
    // Connecting may log requests, and the count below is meant for SetGain alone.
    sim.ClearRequests(path);
    // The same arguments as in the export table must give the same eight bytes, with 0x10005 cut
    // to 05 00.
    EXPECT_EQ(pga.SetGain(3, 500, 0x1234, 0x10005), 0u);
    ASSERT_EQ(sim.Requests(path).size(), 1u);
    EXPECT_EQ(sim.Requests(path)[0].data, (Bytes{0xF4, 0x01, 0x00, 0x00, 0x34, 0x12, 0x05, 0x00}));
    // Set after SetGain has been checked; 133 is the gain getter's value, so the failure belongs
    // to the next call.
    Fail(133);
    uint32_t a = 0, b = 0, c = 0;
    uint32_t st = 0;
    EXPECT_NO_THROW(st = pga.GetGain(0, a, b, c));
    EXPECT_EQ(st, kSmallDeviceError);
    // The failure was returned and still not recorded, just as it was without a connection.
    EXPECT_EQ(pga.GetStatusOfLastCommand(), 0u);
    pga.Disconnect();
}

} // namespace

namespace ovulex_test {
namespace {

// The Nevrast instrument's bundle: its three units on its connection.
class NevrastBundle : public OvulexSim {
protected:
    void SetUp() override
    {
        OvulexSim::SetUp();
        // The product is looked up from the bundle class's kind, so the device list in the test
        // can find it.
        AddInstrument(FirstProductOf(family::DeviceKindOf("CNevrastDevice")), false);
    }
};

TEST_F(NevrastBundle, UnitsAreAssociatedAndTransferOnTheBundlesHandle)
{
    // Held by pointer so that the test can destroy the object while it is still connected.
    auto nevrast = std::make_unique<CNevrastDevice>();
    EXPECT_EQ(nevrast->GetDeviceEnum(), 33);
    // The units exist before any connection. The pointers are borrowed from the bundle and must
    // not be used once it has been destroyed.
    COvikUsb* units[] = {nevrast->GetOvulexDevice(), nevrast->GetFluidControlDevice(), nevrast->GetDacqDevice()};
    uint32_t value = 0;
    for (COvikUsb* unit : units) {
        ASSERT_NE(unit, nullptr);
        EXPECT_FALSE(unit->IsConnected());
        // Off a connection a unit's transfer is refused with the same code as for the other
        // instruments.
        EXPECT_EQ(unit->PICReadAdc(0, 0, 0, value), kSmallNoHandle);
    }

    COvikUsbList list(nevrast->GetDeviceEnum());
    ASSERT_EQ(list.GetNumberOfDevices(), 1u);
    // The bundle alone is connected; the test never calls Connect on a unit.
    ASSERT_EQ(nevrast->Connect(list.GetUsbListEntry(0)), 0u);
    // Low byte first, so the four bytes read as 0x0BADF00D.
    sim.SetAnswer(path, 0x59, 0x81, 0, {0x0D, 0xF0, 0xAD, 0x0B}); // the first ADC word of the PIC
    // These are the pointers taken before Connect, so the same unit objects must now report the
    // connection and transfer on it.
    for (COvikUsb* unit : units) {
        EXPECT_TRUE(unit->IsConnected());
        // Cleared per unit, so a unit that wrote nothing cannot pass with the previous one's
        // reading.
        value = 0;
        EXPECT_EQ(unit->PICReadAdc(0, 0, 0, value), 0u);
        EXPECT_EQ(value, 0x0BADF00Du);
    }
    // The instrument unit's own command reaches the same device.
    sim.ClearRequests(path);
    // The unscripted answer counts up from 0xA0; read low byte first, A0 A1 A2 A3 gives this word.
    EXPECT_EQ(nevrast->GetOvulexDevice()->GetAirValve(), 0xA3A2A1A0u);
    EXPECT_EQ(Commands(0x67).size(), 1u);

    // Checked members: raised while exceptions are on, recorded either way.
    nevrast->SetDacPeriode(1000);
    // This member returns no status here, so its effect is checked in the device's command log:
    // one request, with 1000 sent as 232 + 3 x 256.
    ASSERT_EQ(Commands(0x4A).size(), 1u);
    EXPECT_EQ(Commands(0x4A)[0].data, (std::vector<uint8_t>{232, 3, 0, 0}));
    // The stall applies to value 0x801, the switches command; the period command uses 0x806. The
    // code set next is the one the exception has to carry.
    sim.SetStall(path, 0x4A, 0x801, true);
    sim.SetLastUsbError(path, 0xA0110005);
    // A try block is used in place of EXPECT_THROW because the status inside the exception is
    // checked too. Exceptions have not been switched on in this test, so this also shows that they
    // are on from the start.
    try {
        nevrast->SetSwitches(1);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(uint32_t(e.GetStatus()), 0xA0110005u);
    }
    nevrast->EnableExceptions(false);
    // The stored status is reset so that the code read below must come from the next call and not
    // from the one that threw.
    nevrast->SetStatusOfLastCommand(0);
    EXPECT_NO_THROW(nevrast->SetSwitches(1));
    EXPECT_EQ(nevrast->GetStatusOfLastCommand(), 0xA0110005u);
    // A refused argument takes the same path as a failed transfer: with exceptions off it is
    // recorded as the last status, replacing the device's code.
    EXPECT_NO_THROW(nevrast->SetAdcSamplePos(-1, nullptr));
    EXPECT_EQ(nevrast->GetStatusOfLastCommand(), kSmallNoHandle);

    // Destroyed connected: the units go with it and the device is closed.
    nevrast.reset();
    // No Disconnect was called, so destroying the bundle must have closed its handle. A count of 0
    // also shows that no unit kept one open.
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
}

} // namespace
} // namespace ovulex_test
