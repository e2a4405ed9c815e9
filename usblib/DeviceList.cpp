#include "usblib/DeviceList.h"

#include "usblib/OvikCardEntry.h"
#include "usblib/OvikUsbApi.h"
#include "usblib/UsbEnum.h"
#include "usblib/UsbStatus.h"
#include "usblib/UsbTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

DeviceId::DeviceId() : VendorId(0), ProductId(0), DeviceRelease(0), BusType(static_cast<OvikBusTypeEnum>(0)) {}

DeviceId::DeviceId(VendorIdEnum vendor, ProductIdEnum product, int32_t release, OvikBusTypeEnum bus)
    : VendorId(vendor), ProductId(product), DeviceRelease(release), BusType(bus)
{
}

namespace {

constexpr uint32_t kAny = 0xFFFFFFFF;

// The product ids the instruments carry, by kind. A kind named here lists
// exactly these products of our vendor id.
struct KindProducts {
    int kind;
    std::vector<uint32_t> products;
};

// The array systems: the acquisition systems and their wireless receivers.
std::vector<uint32_t> ArraySystemProducts()
{
    std::vector<uint32_t> ids;
    for (uint32_t p = 0xC501; p <= 0xC51F; ++p)
        ids.push_back(p);
    for (uint32_t p : {0xC540u, 0xC541u, 0xC542u, 0xC583u, 0xC588u, 0xC5A0u})
        ids.push_back(p);
    return ids;
}

const std::vector<KindProducts>& NamedKinds()
{
    static const std::vector<KindProducts> kinds = {
        {5, ArraySystemProducts()},
        {14, {0xC401, 0xC403}},
        {15, {0xC402, 0xC412}},
        {16, {0xC403}},
        {17, {0xC404}},
        {20, {0xC801, 0xC802, 0xC803}},
        {21, {0xC801}},
        {22, {0xC802}},
        {23, {0xC803}},
        {24, {0xC804}},
        {25, {0xC704}},
        {26, {0xC706}},
        {27, {0xC350}},
        {28, {0xC209}},
        {29, {0xC408, 0xC409, 0xC40B}},
        {35, {0xC333}},
        {36, {0xC337}},
        {38, {0xC410, 0xC412}},
        {39, {0xC411, 0xC412}},
        {41, {0xC413}},
    };
    return kinds;
}

// Rows of the kinds whose instruments carry no product id of their own yet
// (the stimulus generators, kind 6, the laboratory controllers and the
// remaining small instruments): a block of ids per kind, 0x1000 + 0x40 x kind
// + row (kinds 7000, 7001 and 9990: the kind number + row).
int UnnamedRowCount(int kind)
{
    switch (kind) {
    case 4: return 26;
    case 6: return 37;
    case 11: return 3;
    case 7: case 12: case 30: return 2;
    default: return 1;
    }
}

bool HasTable(int kind)
{
    return (kind >= 0 && kind <= 43 && kind != 3) || kind == 7000 || kind == 7001 || kind == 8000 ||
           kind == 9990 || kind == 9991;
}

std::vector<DeviceId> MakeTable(int kind)
{
    std::vector<DeviceId> rows;
    if (kind <= 2) {
        rows.emplace_back(OvikVendorId, kAny, -1, OvikBusUsb);
    } else if (kind == 8000) {
        rows.emplace_back(OvikVendorId, 0xB101, -1, OvikBusUsb);
    } else if (kind == 9991) {
        rows.emplace_back(OvikVendorId, kAny, -1, OvikBusUsb);
        rows.emplace_back(0x04B4, 0x6473, -1, OvikBusUsb);
        rows.emplace_back(0x04B4, 0x8613, -1, OvikBusUsb);
        rows.emplace_back(0x04B4, 0x00F3, -1, OvikBusUsb);
    } else {
        for (const KindProducts& k : NamedKinds())
            if (k.kind == kind) {
                for (uint32_t product : k.products)
                    rows.emplace_back(OvikVendorId, product, -1, OvikBusUsb);
                return rows;
            }
        const uint32_t base = kind < 100 ? 0x1000 + 0x40 * kind : static_cast<uint32_t>(kind);
        for (int r = 0; r < UnnamedRowCount(kind); ++r)
            rows.emplace_back(OvikVendorId, base + r, -1, OvikBusUsb);
    }
    return rows;
}

std::map<int, std::vector<DeviceId>>& Tables()
{
    static std::map<int, std::vector<DeviceId>> tables = [] {
        std::map<int, std::vector<DeviceId>> t;
        for (int k : {7000, 7001, 8000, 9990, 9991})
            t[k] = MakeTable(k);
        for (int k = 0; k <= 43; ++k)
            if (k != 3)
                t[k] = MakeTable(k);
        return t;
    }();
    return tables;
}

// Registry of live lists; also guards their entries against the notification path.
std::recursive_mutex& RegistryLock()
{
    static std::recursive_mutex m;
    return m;
}
std::vector<COvikUsbList*>& Registry()
{
    static std::vector<COvikUsbList*> r;
    return r;
}

void DeviceChanged(void*, uint32_t event, InterfacePath* path)
{
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    const std::vector<COvikUsbList*> lists = Registry();
    for (COvikUsbList* l : lists) {
        if (std::find(Registry().begin(), Registry().end(), l) == Registry().end())
            continue; // destroyed by an earlier callback
        if (event == platform::kDeviceArrival)
            l->OnArrival(path);
        else if (event == platform::kDeviceRemoval)
            l->OnRemoval(path);
    }
}

std::string StringOf(HalHandle* dev, uint8_t index)
{
    char text[256] = {};
    if (index == 0 || OvikUsb_GetStringDescriptor(dev, index, text, sizeof text) != 0)
        return "N/A";
    return text;
}

// The PCI acquisition cards, which their own driver finds, come first.
void AddCards(std::vector<COvikUsbListEntry>& entries)
{
    OvikCardListEntry cards[kOvikCardScanEntries];
    const int n = Ovik_Card_ScanDevices(cards);
    for (int i = 0; i < n; ++i) {
        COvikUsbListEntry e;
        e.Manufacturer = "OVIK";
        e.Product = e.DeviceName = "Ovik_Card";
        const OvikCardListEntry& c = cards[i];
        e.SerialNumber = std::string(c.SerialNumber, strnlen(c.SerialNumber, sizeof c.SerialNumber));
        e.HardwareRevision = std::string(1, c.Revision);
        e.Identifier =
            hal_MakeInterfacePath(std::string(c.DeviceName, strnlen(c.DeviceName, sizeof c.DeviceName)).c_str());
        e.Id = DeviceId(c.VendorId, c.ProductId, 0, OvikBusPciCard);
        entries.push_back(e);
    }
}

} // namespace

// ---- entries -----------------------------------------------------------------

COvikUsbListEntry::COvikUsbListEntry() = default;

COvikUsbListEntry::COvikUsbListEntry(const void* identifier, void* device)
{
    auto* dev = static_cast<HalHandle*>(device);
    if (!hal_IsInterfacePath(identifier) || !hal_IsObject(dev, kHalDevice))
        return; // not a device this library opened: stays an empty entry
    Identifier = hal_CopyInterfacePath(static_cast<const InterfacePath*>(identifier));
    const uint8_t* d = dev->descriptor;
    const uint16_t vendor = static_cast<uint16_t>(d[8] | (d[9] << 8));
    const uint16_t product = static_cast<uint16_t>(d[10] | (d[11] << 8));
    const uint16_t release = static_cast<uint16_t>(d[12] | (d[13] << 8));
    Id = DeviceId(vendor, product, release, OvikBusUsb);
    if (vendor == 0x04B4) {
        Manufacturer = "Cypress";
        switch (product) {
        case 0x00F3: Product = "FX3"; DeviceName = "Cypress FX3"; break;
        case 0x6473: Product = "FX1"; DeviceName = "Cypress FX1"; break;
        case 0x8613: Product = "FX2LP"; DeviceName = "Cypress FX2LP"; break;
        default: Product = "unknown"; break;
        }
        return;
    }
    Manufacturer = StringOf(dev, d[14]);
    Product = StringOf(dev, d[15]);
    SerialNumber = StringOf(dev, d[16]);
    DeviceName = Product;
    char rev[32] = {};
    HardwareRevision = OvikUsb_GetHardwareRevision(dev, reinterpret_cast<uint32_t*>(rev), 31) == 0
                           ? std::string(rev, strnlen(rev, 31))
                           : "N/A";
}

COvikUsbListEntry::COvikUsbListEntry(const COvikUsbListEntry& o)
    : Manufacturer(o.Manufacturer), Product(o.Product), DeviceName(o.DeviceName), SerialNumber(o.SerialNumber),
      HardwareRevision(o.HardwareRevision), Identifier(hal_CopyInterfacePath(o.Identifier)), Id(o.Id),
      OpenStatus(o.OpenStatus)
{
}

COvikUsbListEntry& COvikUsbListEntry::operator=(const COvikUsbListEntry& o)
{
    if (this == &o)
        return *this;
    InterfacePath* copy = hal_CopyInterfacePath(o.Identifier);
    hal_FreeInterfacePath(Identifier);
    Identifier = copy;
    Manufacturer = o.Manufacturer;
    Product = o.Product;
    DeviceName = o.DeviceName;
    SerialNumber = o.SerialNumber;
    HardwareRevision = o.HardwareRevision;
    Id = o.Id;
    OpenStatus = o.OpenStatus;
    return *this;
}

COvikUsbListEntry::~COvikUsbListEntry() { hal_FreeInterfacePath(Identifier); }

bool COvikUsbListEntry::HasIdentifier() const
{
    return hal_IsInterfacePath(Identifier) && hal_InterfacePathText(Identifier)[0] != '\0';
}

std::string COvikUsbListEntry::GetIdentifierText() const { return hal_InterfacePathText(Identifier); }

bool COvikUsbListEntry::operator==(const COvikUsbListEntry& other) const
{
    if (!HasIdentifier() || !other.HasIdentifier())
        return HasIdentifier() == other.HasIdentifier();
    return hal_CompareInterfacePaths(Identifier, other.Identifier) == 0;
}

COvikUsbListEntry COvikUsbListEntry::GetEntry(DeviceEnum kind, unsigned index)
{
    COvikUsbList list(kind);
    return index < list.GetNumberOfDevices() ? list.GetUsbListEntry(index) : COvikUsbListEntry();
}

unsigned COvikUsbListEntry::GetEntryCount(DeviceEnum kind) { return COvikUsbList(kind).GetNumberOfDevices(); }

// ---- lists ---------------------------------------------------------------------

COvikUsbList::COvikUsbList(DeviceEnum kind, COvikUsbListCallback arrival, COvikUsbListCallback removal, void* user)
    : ArrivalCallback(arrival), RemovalCallback(removal), UserData(user)
{
    if (kind == 0 || kind == 3 || kind == 6)
        AddCards(Entries);
    DeviceId* table = nullptr;
    const int count = OvikUsb_GetDeviceIdList(kind, &table);
    Build(table, count);
}

COvikUsbList::COvikUsbList(const DeviceId* table, int count, COvikUsbListCallback arrival,
                           COvikUsbListCallback removal, void* user)
    : ArrivalCallback(arrival), RemovalCallback(removal), UserData(user)
{
    Build(table, count);
}

void COvikUsbList::Build(const DeviceId* table, int count)
{
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    if (Registry().empty())
        hal_SetDeviceChangeHandler(&DeviceChanged, nullptr);
    Registry().push_back(this);
    IdTable = count > 0 ? table : nullptr;
    IdCount = table ? std::max(count, 0) : 0;
    HalInterfaceEnum* e = hal_OpenInterfaceEnum();
    while (InterfacePath* p = hal_NextInterfacePath(e)) {
        MatchAndAdd(p);
        hal_FreeInterfacePath(p);
    }
    hal_CloseInterfaceEnum(e);
}

COvikUsbList::~COvikUsbList()
{
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    Entries.clear();
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
    if (r.empty())
        hal_SetDeviceChangeHandler(nullptr, nullptr);
}

void COvikUsbList::MatchAndAdd(const InterfacePath* path)
{
    HalHandle* dev = nullptr;
    if (const uint32_t opened = hal_OpenDevice(path, &dev)) {
        // Present but refused (no udev rule): listed with the reason rather than dropped, so
        // the user learns what is missing instead of finding no instrument.
        if (opened == usbstatus::kNoPermission)
            AddUnopened(path, opened);
        return;
    }
    const uint8_t* d = dev->descriptor;
    const uint32_t vendor = d[8] | (d[9] << 8), product = d[10] | (d[11] << 8), release = d[12] | (d[13] << 8);
    for (int i = 0; dev->hasDescriptor && i < IdCount; ++i) {
        const DeviceId& row = IdTable[i];
        if (row.VendorId != vendor || (row.ProductId != kAny && row.ProductId != product) ||
            (row.DeviceRelease != -1 && static_cast<uint32_t>(row.DeviceRelease) != release))
            continue;
        const bool known = std::any_of(Entries.begin(), Entries.end(), [&](const COvikUsbListEntry& e) {
            return hal_CompareInterfacePaths(e.Identifier, path) == 0;
        });
        if (!known)
            Entries.emplace_back(path, dev);
        break;
    }
    hal_CloseDevice(&dev);
}

void COvikUsbList::AddUnopened(const InterfacePath* path, uint32_t status)
{
    // Without the device's descriptor, its path tells the vendor and product.
    unsigned vendor = 0, product = 0;
    const char* text = hal_InterfacePathText(path);
    const char* at = std::strstr(text, "vid_");
    if (!at || std::sscanf(at, "vid_%4x&pid_%4x", &vendor, &product) != 2)
        return;
    for (int i = 0; i < IdCount; ++i) {
        const DeviceId& row = IdTable[i];
        // A row that asks for one release cannot be told without the descriptor.
        if (row.VendorId != vendor || (row.ProductId != kAny && row.ProductId != product) || row.DeviceRelease != -1)
            continue;
        const bool known = std::any_of(Entries.begin(), Entries.end(), [&](const COvikUsbListEntry& e) {
            return hal_CompareInterfacePaths(e.Identifier, path) == 0;
        });
        if (known)
            return;
        COvikUsbListEntry e;
        e.Identifier = hal_CopyInterfacePath(path);
        e.Id = DeviceId(vendor, product, -1, OvikBusUsb);
        e.Manufacturer = e.Product = e.DeviceName = e.SerialNumber = e.HardwareRevision = "N/A";
        e.OpenStatus = status;
        Entries.push_back(e);
        return;
    }
}

void COvikUsbList::OnArrival(const InterfacePath* path)
{
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    MatchAndAdd(path);
    for (const COvikUsbListEntry& e : Entries) {
        if (hal_CompareInterfacePaths(e.Identifier, path) == 0) {
            COvikUsbListEntry copy(e);
            if (ArrivalCallback)
                ArrivalCallback(UserData, &copy);
            break;
        }
    }
}

void COvikUsbList::OnRemoval(const InterfacePath* path)
{
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    auto same = [&](const COvikUsbListEntry& e) { return hal_CompareInterfacePaths(e.Identifier, path) == 0; };
    auto it = std::find_if(Entries.begin(), Entries.end(), same);
    if (it == Entries.end())
        return;
    COvikUsbListEntry copy(*it);
    Entries.erase(std::remove_if(Entries.begin(), Entries.end(), same), Entries.end());
    if (RemovalCallback)
        RemovalCallback(UserData, &copy);
}

unsigned COvikUsbList::GetNumberOfDevices() const
{
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    return static_cast<unsigned>(Entries.size());
}

const COvikUsbListEntry& COvikUsbList::GetUsbListEntry(unsigned index) const
{
    static const COvikUsbListEntry empty;
    std::lock_guard<std::recursive_mutex> g(RegistryLock());
    return index < Entries.size() ? Entries[index] : empty;
}

bool COvikUsbList::IsDeviceTypeOf(const COvikUsbListEntry& entry, DeviceEnum kind)
{
    DeviceId* table = nullptr;
    const int count = OvikUsb_GetDeviceIdList(kind, &table);
    auto field = [](uint32_t row, uint32_t value) { return row == kAny || value == kAny || row == value; };
    for (int i = 0; i < count; ++i) {
        const DeviceId& r = table[i];
        if (field(r.VendorId, entry.Id.VendorId) && field(r.ProductId, entry.Id.ProductId) &&
            field(static_cast<uint32_t>(r.DeviceRelease), static_cast<uint32_t>(entry.Id.DeviceRelease)) &&
            field(r.BusType, entry.Id.BusType))
            return true;
    }
    return false;
}

int OvikUsb_GetDeviceIdList(int kind, DeviceId** table)
{
    if (!HasTable(kind)) {
        if (table)
            *table = nullptr;
        return 0;
    }
    auto& t = Tables()[kind];
    if (table)
        *table = t.data();
    return static_cast<int>(t.size());
}
