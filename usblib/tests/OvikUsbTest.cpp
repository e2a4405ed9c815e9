#include "UsbSimFixture.h"

#include "usblib/OvikUsb.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/OvikUsbFunction.h"
#include "usblib/UsbStatus.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>

namespace {

// Records the order of set-up and tear-down calls of a device class.
struct Trace {
    std::vector<std::string> calls;
};

class TracedDevice : public COvikUsb {
public:
    TracedDevice(Trace* t, std::string name, uint32_t connectStatus = 0)
        : trace(t), name(std::move(name)), connectStatus(connectStatus)
    {
    }
    uint32_t ConnectAction() override
    {
        trace->calls.push_back("connect " + name);
        if (throwOnConnect)
            throw CUsbException(1, "set-up failed");
        return connectStatus;
    }
    void DisconnectAction() override { trace->calls.push_back("disconnect " + name); }
    DeviceEnum GetDeviceEnum() override { return 8000; }
    using COvikUsb::GetDeviceHandle;

    Trace* trace;
    std::string name;
    uint32_t connectStatus;
    bool throwOnConnect = false;
};

class DeviceBase : public UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        path = AddDevice("base");
        list = std::make_unique<COvikUsbList>(8000);
        ASSERT_EQ(list->GetNumberOfDevices(), 1u);
        entry = list->GetUsbListEntry(0);
    }
    void TearDown() override
    {
        list.reset();
        UsbSimTest::TearDown();
    }
    std::string path;
    std::unique_ptr<COvikUsbList> list;
    COvikUsbListEntry entry;
    Trace trace;
};

TEST_F(DeviceBase, ConnectAndDisconnect)
{
    COvikUsb dev;
    EXPECT_FALSE(dev.IsConnected());
    EXPECT_EQ(dev.Connect(COvikUsbListEntry()), usbstatus::kNotFound);
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
    ASSERT_EQ(dev.Connect(entry), 0u);
    EXPECT_TRUE(dev.IsConnected());
    EXPECT_EQ(sim.LockBits(path), 0xFFFFFFFFu);
    EXPECT_EQ(dev.GetSerialNumber(), "SN1234");
    EXPECT_EQ(dev.GetUsbListEntry(), entry);
    EXPECT_EQ(dev.Connect(entry), usbstatus::kAlreadyConnected);
    EXPECT_EQ(hal_OpenDeviceCount(), 1);

    COvikUsb other; // every lock bit is taken
    EXPECT_EQ(other.Connect(entry), usbstatus::kDeviceLocked);
    EXPECT_EQ(other.Connect(entry, 0), 0u);
    other.Disconnect();

    dev.Disconnect();
    EXPECT_FALSE(dev.IsConnected());
    EXPECT_FALSE(dev.GetUsbListEntry().HasIdentifier());
    EXPECT_EQ(sim.LockBits(path), 0u);
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
    dev.Disconnect(); // unconnected: nothing happens

    TracedDevice byKind(&trace, "k");
    EXPECT_EQ(byKind.Connect(), 0u); // the first device of its kind
    EXPECT_TRUE(byKind.IsConnected());
    byKind.Disconnect();
    sim.Unplug(path);
    EXPECT_EQ(byKind.Connect(), usbstatus::kNotFound);
}

TEST_F(DeviceBase, FailingSetUpLeavesTheDeviceClosed)
{
    TracedDevice root(&trace, "root"), a(&trace, "a"), b(&trace, "b", 0xA0110015), c(&trace, "c");
    a.AssociateToThis(&root);
    b.AssociateToThis(&root);
    c.AssociateToThis(&root);
    EXPECT_EQ(root.Connect(entry), 0xA0110015u);
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"connect root", "connect a", "connect b"}));
    EXPECT_FALSE(root.IsConnected());
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
    EXPECT_EQ(sim.LockBits(path), 0u);

    TracedDevice thrower(&trace, "t");
    thrower.throwOnConnect = true;
    EXPECT_THROW(thrower.Connect(entry), CUsbException);
    EXPECT_FALSE(thrower.IsConnected());
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
}

TEST_F(DeviceBase, AssociatedObjectsShareTheRootsConnection)
{
    auto root = std::make_unique<TracedDevice>(&trace, "root");
    TracedDevice a(&trace, "a"), b(&trace, "b"), grand(&trace, "g");
    a.AssociateToThis(root.get());
    b.AssociateToThis(root.get());
    grand.AssociateToThis(&a);
    ASSERT_EQ(b.Connect(entry), 0u); // acts on the root
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"connect root", "connect a", "connect b"}));
    EXPECT_TRUE(a.IsConnected());
    EXPECT_TRUE(grand.IsConnected());
    EXPECT_EQ(grand.GetDeviceHandle(), root->GetDeviceHandle());
    EXPECT_EQ(a.GetSerialNumber(), "SN1234");
    sim.ClearRequests(path);
    grand.WriteRegister(0x10, 5);
    EXPECT_EQ(sim.Register(path, 0x10), 5u);

    // Recursion: itself, a direct and an indirect member of its own tree.
    root->EnableExceptions(false);
    root->AssociateToThis(root.get());
    EXPECT_EQ(root->GetStatusOfLastCommand(), usbstatus::kRecursiveAssociation);
    EXPECT_FALSE(root->IsConnected()); // a connected stand-alone object is disconnected first
    EXPECT_THROW(a.AssociateToThis(&grand), CUsbException);
    EXPECT_EQ(a.GetStatusOfLastCommand(), usbstatus::kRecursiveAssociation);
    a.AssociateToThis(root.get());

    trace.calls.clear();
    ASSERT_EQ(root->Connect(entry), 0u);
    a.Disconnect();
    EXPECT_EQ(trace.calls, (std::vector<std::string>{"connect root", "connect b", "connect a", "disconnect root",
                                                     "disconnect b", "disconnect a"}));
    EXPECT_FALSE(b.IsConnected());

    ASSERT_EQ(root->Connect(entry), 0u);
    root.reset(); // the root closes the device; the others are on their own
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
    EXPECT_FALSE(a.IsConnected());
    EXPECT_FALSE(b.IsConnected());
    EXPECT_TRUE(grand.IsConnected() == false);

    // Associating nothing makes a connected object stand alone, unconnected.
    ASSERT_EQ(a.Connect(entry), 0u);
    a.AssociateToThis(nullptr);
    EXPECT_EQ(a.GetStatusOfLastCommand(), 0u);
    EXPECT_FALSE(a.IsConnected());
}

TEST_F(DeviceBase, ExceptionsOrRecordedStatuses)
{
    COvikUsb dev;
    ASSERT_EQ(dev.Connect(entry), 0u);
    sim.SetStall(path, 0x64, 0x22, true);
    sim.SetLastUsbError(path, 0xA0110001);
    try {
        dev.ReadRegister(4);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(static_cast<uint32_t>(e.GetStatus()), 0xA0110001u);
        EXPECT_EQ(e.GetExceptionMessage(), "Command timed out");
    }
    dev.EnableExceptions(false);
    EXPECT_FALSE(dev.IsExceptionsEnabled());
    EXPECT_NO_THROW(dev.ReadRegister(4));
    EXPECT_EQ(dev.GetStatusOfLastCommand(), 0xA0110001u);
    EXPECT_EQ(dev.ReadRegisterWithOutExceptionHandling(4), 0u);
    sim.SetStall(path, 0x64, 0x22, false);
    sim.SetRegister(path, 4, 77);
    EXPECT_EQ(dev.ReadRegister(4), 77u);
    EXPECT_EQ(dev.GetStatusOfLastCommand(), 0u);

    // Unplugged: every call reports the removal; plugged in again: the same object works.
    sim.Unplug(path);
    dev.ReadRegister(4);
    EXPECT_EQ(dev.GetStatusOfLastCommand(), usbstatus::kRemoved);
    dev.WriteRegister(4, 1);
    EXPECT_EQ(dev.GetStatusOfLastCommand(), usbstatus::kRemoved);
    uint32_t word = 0;
    EXPECT_EQ(dev.GetLastUSBError(word), usbstatus::kRemoved);
    EXPECT_EQ(dev.CyclePort(), usbstatus::kRemoved);
    EXPECT_EQ(dev.TxnGetSerialNumber(word), usbstatus::kRemoved);
    dev.GetConfiguration();
    EXPECT_EQ(dev.GetStatusOfLastCommand(), usbstatus::kRemoved);
    EXPECT_TRUE(dev.IsConnected());
    sim.Replug(path);
    EXPECT_EQ(dev.ReadRegister(4), 77u);
    EXPECT_EQ(dev.GetStatusOfLastCommand(), 0u);
}

TEST_F(DeviceBase, ConfigurationUnderTheRequestLock)
{
    COvikUsb dev;
    ASSERT_EQ(dev.Connect(entry), 0u);
    sim.ClearRequests(path);
    dev.CheckAndSetConfiguration(0, false); // already configuration 1: nothing changes
    EXPECT_EQ(sim.IoctlCodes(path), std::vector<uint32_t>{kIoctlGetConfiguration});
    sim.ClearRequests(path);
    dev.SetConfiguration(0);
    EXPECT_EQ(sim.IoctlCodes(path), (std::vector<uint32_t>{kIoctlReleaseConfiguration, kIoctlSetConfiguration}));
    EXPECT_EQ(dev.GetConfiguration(), 1);
    EXPECT_EQ(dev.GetNumConfigurations(), 1);

    HalHandle* other = Open(path);
    ASSERT_EQ(hal_LockRequestMutex(other), 0u);
    const uint32_t old = hal_SetRequestLockTimeout(30);
    sim.ClearRequests(path);
    EXPECT_THROW(dev.SetConfiguration(0), CUsbException);
    EXPECT_EQ(dev.GetStatusOfLastCommand(), usbstatus::kMutexTimeout);
    EXPECT_TRUE(sim.IoctlCodes(path).empty());
    hal_SetRequestLockTimeout(old);
    hal_UnlockRequestMutex(other);
    hal_CloseDevice(&other);
}

TEST_F(DeviceBase, VersionsAndIdentification)
{
    COvikUsb dev;
    EXPECT_EQ(dev.GetVersion().GetNumEntries(), 0); // not connected
    ASSERT_EQ(dev.Connect(entry), 0u);
    std::string fw, hw;
    sim.SetStall(path, 0x4E, 0x301, true); // stalls arrive unrefined
    EXPECT_EQ(dev.GetVersionInfo(fw, hw), usbstatus::kStall);
    EXPECT_EQ(fw, "65535.65535");
    EXPECT_EQ(hw, "");

    sim.SetQuery(path, 0, 0, 0); // no effect on 'C' requests; answers below
    sim.SetAnswer(path, 0x43, 0, 1, {3, 0, 5, 0}); // USB controller 5.03
    sim.SetAnswer(path, 0x44, 0, 0, {'B', 0});
    EXPECT_EQ(dev.GetVersionInfo(fw, hw), 0u);
    EXPECT_EQ(fw, "5.03");
    EXPECT_EQ(hw, "B");

    sim.SetAnswer(path, 0x41, 0, 0, {2, 0, 0, 0});
    sim.SetAnswer(path, 0x41, 1, 0, {0, 0, 0, 0});
    sim.SetAnswer(path, 0x41, 1, 1, {1, 0, 0, 0});
    sim.SetAnswer(path, 0x41, 2, 0, {'D', 'S', 'P', 0});
    sim.SetAnswer(path, 0x41, 2, 1, {'U', 'S', 'B', 0});
    sim.SetAnswer(path, 0x41, 3, 1, {'U', 'S', 'B', 0});
    DriverVersion_t all = dev.GetVersion();
    ASSERT_EQ(all.GetNumEntries(), 2);
    EXPECT_EQ(all.GetVersionString(FirmwareUsb), "5.03");
    EXPECT_EQ(all.GetVersionString(FirmwareDsp), "N/A");
    EXPECT_EQ(all.GetDestinationName(1), "USB");
    DriverVersion_t one = dev.GetVersion(FirmwareUsb);
    ASSERT_EQ(one.GetNumEntries(), 1);
    EXPECT_EQ(one.GetDestinationName(FirmwareUsb), "USB");

    DeviceId id;
    EXPECT_EQ(dev.GetDeviceId(id), 0u);
    EXPECT_EQ(id.VendorId, OvikVendorId);
    std::string ident;
    EXPECT_EQ(dev.GetIdent(ident), 0u); // no identification request: the product string
    EXPECT_EQ(ident, "PLIX 3");
    std::unique_ptr<COvikUsb> card(COvikUsb::CreateInstance(OvikBusPciCard)); // the PCI card's device class
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->GetDeviceEnum(), 5);
    std::unique_ptr<COvikUsb> made(COvikUsb::CreateInstance(OvikBusUsb));
    EXPECT_NE(made, nullptr);
}

TEST_F(DeviceBase, RootHubVendor)
{
    struct Case {
        uint16_t vendor;
        uint32_t expectedEnum;
        const char* name;
    };
    for (Case c : {Case{0x1912, 0x1912, "Renesas"}, Case{0x1B21, 0x1B21, "ASMedia"}, Case{0x8086, 0x8086, "Intel"},
                   Case{0x1022, 0xFFFFFFFF, "Unknown"}, Case{0, 0xFFFFFFFF, "Unknown"}}) {
        auto spec = platform::UsbDriverSim::MakeDevice(PathFor("hub"), OvikVendorId, 0xB101, 1, "m", "p", "hubsn");
        spec.hostVendor = c.vendor;
        spec.speed = 3;
        sim.AddDevice(spec);
        COvikUsbListEntry e;
        e.Identifier = hal_MakeInterfacePath(spec.path.c_str());
        COvikUsb dev;
        ASSERT_EQ(dev.Connect(e), 0u);
        EXPECT_EQ(dev.GetDeviceRootHubVendorEnum(), c.expectedEnum);
        EXPECT_EQ(dev.GetDeviceRootHubVendorName(), c.name);
        EXPECT_EQ(dev.GetDeviceSpeed(), OvikUsbSuperSpeed);
    }
}

// An EEPROM behind the register window at kBase: control, address, data.
class EepromModel {
public:
    static constexpr uint32_t kBase = 0x100;
    std::map<uint32_t, uint32_t> mem; // absent words read as erased flash (0xFFFFFFFF)
    bool stuck = false;

    std::optional<uint32_t> operator()(const platform::UsbDriverSim::Request& r, uint8_t* data, uint32_t* n)
    {
        const uint16_t value = r.setup[5] | (r.setup[6] << 8), index = r.setup[7] | (r.setup[8] << 8);
        if (r.setup[4] != 0x64 || index < kBase || index > kBase + 8 || r.length != 4)
            return std::nullopt;
        *n = 4;
        if (value == 0x21) {
            const uint32_t v = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t(data[3]) << 24);
            Write(index - kBase, v);
        } else {
            const uint32_t v = Read(index - kBase);
            for (int k = 0; k < 4; ++k)
                data[k] = uint8_t(v >> (8 * k));
        }
        return 0u;
    }

private:
    uint32_t Word(uint32_t a) { return mem.count(a) ? mem[a] : 0xFFFFFFFF; }
    void Write(uint32_t reg, uint32_t v)
    {
        if (reg == 4) {
            addr = v;
        } else if (reg == 8) {
            pending.push_back(v);
        } else if (v == 0x1FF) {
            fifo.clear();
            pending.clear();
        } else if (v == 3) {
            fifo = {Word(addr), Word(addr + 4)};
            busy = 2;
        } else if (v == 6 || v == 2) {
            busy = 1;
        } else if (v == 5 && pending.size() >= 2) {
            mem[addr] = pending[0];
            mem[addr + 4] = pending[1];
            pending.clear();
            writing = 2;
        }
    }
    uint32_t Read(uint32_t reg)
    {
        if (reg == 8) {
            if (fifo.empty())
                return 0xFFFFFFFF;
            const uint32_t v = fifo.front();
            fifo.pop_front();
            return v;
        }
        if (reg != 0)
            return addr;
        uint32_t c = 0x400;
        if (busy > 0 || stuck) {
            c |= 0x100;
            --busy;
        }
        if (writing > 0) {
            c |= 0x1;
            --writing;
        }
        return c;
    }
    uint32_t addr = 0;
    int busy = 0, writing = 0;
    std::deque<uint32_t> fifo;
    std::vector<uint32_t> pending;
};

TEST_F(DeviceBase, EepromRecordStore)
{
    auto model = std::make_shared<EepromModel>();
    sim.SetVendorHandler(path, [model](const platform::UsbDriverSim::Request& r, uint8_t* d, uint32_t* n) {
        return (*model)(r, d, n);
    });
    COvikUsb dev;
    ASSERT_EQ(dev.Connect(entry), 0u);
    const uint32_t base = EepromModel::kBase, start = 0x40, end = 0x40 + 4 * 8;
    uint32_t value = 0;
    EXPECT_FALSE(dev.ReadEepromRegisterPreconfig(base, 5, value, end, start));
    dev.WriteEepromRegisterPreconfig(base, 5, 42, end, start);
    dev.WriteEepromRegisterPreconfig(base, 7, 43, end, start);
    EXPECT_EQ(model->mem[0x40], 0x01000005u);
    EXPECT_EQ(model->mem[0x44], 42u);
    EXPECT_EQ(model->mem[0x48], 0x01000007u);
    dev.WriteEepromRegisterPreconfig(base, 5, 44, end, start); // in place
    ASSERT_TRUE(dev.ReadEepromRegisterPreconfig(base, 5, value, end, start));
    EXPECT_EQ(value, 44u);
    dev.EraseEepromRegisterPreconfig(base, 5, end, start);
    EXPECT_EQ(model->mem[0x40], 0x01000000u);
    EXPECT_FALSE(dev.ReadEepromRegisterPreconfig(base, 5, value, end, start));
    dev.WriteEepromRegisterPreconfig(base, 9, 45, end, start); // reuses the erased record
    EXPECT_EQ(model->mem[0x40], 0x01000009u);
    uint32_t addr = 0;
    EXPECT_TRUE(dev.SearchEepromRegister(base, 7, start, addr, end));
    EXPECT_EQ(addr, 0x48u);

    // Fill the area: a missing key then reports a failure; thrown while exceptions
    // are on, recorded (and no record written past the area) while they are off.
    dev.WriteEepromRegisterPreconfig(base, 10, 1, end, start);
    dev.WriteEepromRegisterPreconfig(base, 11, 1, end, start);
    try {
        dev.SearchEepromRegister(base, 99, start, addr, end);
        ADD_FAILURE() << "no exception";
    } catch (const CUsbException& e) {
        EXPECT_EQ(e.GetExceptionMessage(), "Eeprom out of Memory");
        EXPECT_NE(e.GetStatus(), 0);
    }
    dev.EnableExceptions(false);
    const auto before = model->mem;
    EXPECT_FALSE(dev.SearchEepromRegister(base, 99, start, addr, end));
    EXPECT_NE(dev.GetStatusOfLastCommand(), 0u);
    dev.WriteEepromRegisterPreconfig(base, 12, 1, end, start);
    EXPECT_NE(dev.GetStatusOfLastCommand(), 0u);
    EXPECT_EQ(model->mem, before);
}

TEST_F(DeviceBase, EepromBusyWaitIsBounded)
{
    auto model = std::make_shared<EepromModel>();
    model->stuck = true;
    sim.SetVendorHandler(path, [model](const platform::UsbDriverSim::Request& r, uint8_t* d, uint32_t* n) {
        return (*model)(r, d, n);
    });
    COvikUsb dev;
    ASSERT_EQ(dev.Connect(entry), 0u);
    dev.EnableExceptions(false);
    const auto t0 = std::chrono::steady_clock::now();
    dev.WriteEepromAddress(EepromModel::kBase, 0x40, 3, 4);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(dev.GetStatusOfLastCommand(), usbstatus::kTimeout);
    EXPECT_GE(took, std::chrono::milliseconds(COvikUsb::kEepromWaitMs));
    EXPECT_LT(took, std::chrono::milliseconds(5 * COvikUsb::kEepromWaitMs));
    EXPECT_TRUE(model->mem.empty()); // the write was never committed
}

class ProbeFunction : public COvikUsbFunction {
public:
    using COvikUsbFunction::COvikUsbFunction;
    uint32_t Read(uint32_t addr)
    {
        uint32_t v = 0;
        ThrowCUsbExceptionOnError(OvikUsb_ReadRegister(GetDeviceHandle(), static_cast<int>(addr), &v, 1));
        return v;
    }
    void* Handle() const { return GetDeviceHandle(); }
};

TEST_F(DeviceBase, FunctionsUseTheRootConnectionAndPolicy)
{
    TracedDevice root(&trace, "root"), member(&trace, "m");
    member.AssociateToThis(&root);
    ProbeFunction f(&member);
    EXPECT_EQ(f.GetParent(), &member);
    EXPECT_EQ(f.Handle(), nullptr);
    ASSERT_EQ(root.Connect(entry), 0u);
    EXPECT_EQ(f.Handle(), root.GetDeviceHandle());
    sim.SetRegister(path, 9, 99);
    EXPECT_EQ(f.Read(9), 99u);
    sim.SetStall(path, 0x64, 0x22, true);
    sim.SetLastUsbError(path, 0xA0110016);
    EXPECT_THROW(f.Read(9), CUsbException);
    member.EnableExceptions(false);
    EXPECT_NO_THROW(f.Read(9));
    EXPECT_EQ(member.GetStatusOfLastCommand(), 0xA0110016u);
}

TEST_F(DeviceBase, CopySharesTheOpenDevice)
{
    COvikUsb dev;
    ASSERT_EQ(dev.Connect(entry), 0u);
    dev.EnableExceptions(false);
    dev.SetStatusOfLastCommand(12);
    TracedDevice member(&trace, "m");
    member.AssociateToThis(&dev);
    {
        COvikUsb copy(dev);
        EXPECT_TRUE(copy.IsConnected());
        EXPECT_FALSE(copy.IsExceptionsEnabled());
        EXPECT_EQ(copy.GetStatusOfLastCommand(), 12u);
        EXPECT_EQ(copy.GetUsbListEntry(), entry);
        EXPECT_EQ(hal_OpenDeviceCount(), 1);
    }
    // The copy closed the shared device; the original's handle is refused, never followed.
    EXPECT_EQ(hal_OpenDeviceCount(), 0);
    dev.ReadRegister(0);
    EXPECT_EQ(dev.GetStatusOfLastCommand(), usbstatus::kInvalidParameter);
    EXPECT_TRUE(member.IsConnected()); // still associated to the original
}

} // namespace
