#include "UsbSimFixture.h"

#include "usblib/DeviceList.h"

#include <map>

namespace {

using DeviceListTest = UsbSimTest;

TEST(DeviceIdTables, KindsAndRowCounts)
{
    std::map<int, int> counts;
    for (int kind = -1; kind <= 10000; ++kind) {
        DeviceId* table = reinterpret_cast<DeviceId*>(0x1);
        const int n = OvikUsb_GetDeviceIdList(kind, &table);
        if (n) {
            counts[kind] = n;
            EXPECT_NE(table, nullptr);
        } else {
            EXPECT_EQ(table, nullptr) << kind;
        }
    }
    EXPECT_EQ(counts.size(), 48u);
    EXPECT_EQ(counts.count(3), 0u);
    const std::map<int, int> expected = {{4, 26}, {5, 37}, {6, 37}, {9991, 4}, {11, 3}, {20, 3}, {29, 3}, {7, 2},
                                         {12, 2}, {14, 2}, {15, 2}, {30, 2}, {38, 2}, {39, 2}, {0, 1}, {8000, 1},
                                         {7000, 1}, {9990, 1}, {43, 1}};
    for (auto [kind, n] : expected)
        EXPECT_EQ(counts[kind], n) << kind;
    DeviceId* t = nullptr;
    OvikUsb_GetDeviceIdList(8000, &t);
    EXPECT_EQ(t[0].VendorId, OvikVendorId);
    EXPECT_EQ(t[0].ProductId, 0xB101u);
    EXPECT_EQ(t[0].DeviceRelease, -1);
    OvikUsb_GetDeviceIdList(9991, &t);
    EXPECT_EQ(t[3].VendorId, 0x04B4u);
    EXPECT_EQ(t[3].ProductId, 0x00F3u);
}

TEST_F(DeviceListTest, ListsMatchingDevicesWithTheirTexts)
{
    const std::string plix = AddDevice("plix");
    const std::string other = AddDevice("other", OvikVendorId, 0x1101);
    AddDevice("foreign", 0x1234, 0xB101);
    const std::string chip = AddDevice("chip", 0x04B4, 0x00F3, "");
    sim.SetAnswer(plix, 0x44, 0, 0, {'R', 'e', 'v', 'B'});

    COvikUsbList list(8000);
    ASSERT_EQ(list.GetNumberOfDevices(), 1u);
    const COvikUsbListEntry& e = list.GetUsbListEntry(0);
    EXPECT_EQ(e.GetIdentifierText(), plix);
    EXPECT_EQ(e.Manufacturer, "Ovik");
    EXPECT_EQ(e.Product, "PLIX 3");
    EXPECT_EQ(e.DeviceName, "PLIX 3");
    EXPECT_EQ(e.SerialNumber, "SN1234");
    EXPECT_EQ(e.HardwareRevision, "RevB");
    EXPECT_EQ(e.Id.ProductId, 0xB101u);
    EXPECT_EQ(e.Id.DeviceRelease, 0x0100);
    EXPECT_EQ(e.Id.BusType, OvikBusUsb);
    EXPECT_FALSE(list.GetUsbListEntry(1).HasIdentifier()); // past the end: an empty entry
    EXPECT_EQ(hal_OpenDeviceCount(), 0); // every device was closed again

    COvikUsbList any(2);
    ASSERT_EQ(any.GetNumberOfDevices(), 2u);
    EXPECT_EQ(any.GetUsbListEntry(1).GetIdentifierText(), other);
    EXPECT_EQ(any.GetUsbListEntry(1).HardwareRevision, "N/A"); // the device has no revision request

    COvikUsbList chips(9991);
    ASSERT_EQ(chips.GetNumberOfDevices(), 3u);
    const COvikUsbListEntry& c = chips.GetUsbListEntry(2);
    EXPECT_EQ(c.Manufacturer, "Cypress");
    EXPECT_EQ(c.Product, "FX3");
    EXPECT_EQ(c.DeviceName, "Cypress FX3");
    EXPECT_EQ(c.SerialNumber, "");
    EXPECT_TRUE(sim.Requests(chip).empty());

    EXPECT_EQ(COvikUsbListEntry::GetEntryCount(2), 2u);
    EXPECT_EQ(COvikUsbListEntry::GetEntry(2, 1), any.GetUsbListEntry(1));
    EXPECT_FALSE(COvikUsbListEntry::GetEntry(8000, 1).HasIdentifier());
    EXPECT_EQ(COvikUsbList(nullptr, 0).GetNumberOfDevices(), 0u);
    EXPECT_EQ(COvikUsbList(3).GetNumberOfDevices(), 0u); // kind 3: cards only, none on this platform
    EXPECT_EQ(COvikUsbList(12345).GetNumberOfDevices(), 0u);
}

TEST_F(DeviceListTest, CallerTableMatchesReleaseButNotBusType)
{
    AddDevice("a");
    const DeviceId rows[] = {{OvikVendorId, 0xB101, 0x0200, OvikBusPciCard}, {OvikVendorId, 0xFFFFFFFF, 0x0100, OvikBusPciCard},
                             {OvikVendorId, 0xB101, -1, OvikBusUsb}};
    COvikUsbList wrongRelease(rows, 1);
    EXPECT_EQ(wrongRelease.GetNumberOfDevices(), 0u);
    COvikUsbList twoRows(rows, 3); // matches rows 2 and 3: listed once
    EXPECT_EQ(twoRows.GetNumberOfDevices(), 1u);
}

TEST_F(DeviceListTest, FollowsArrivalAndRemoval)
{
    struct Calls {
        std::vector<std::string> arrived, removed;
    } calls;
    auto arrival = [](void* u, COvikUsbListEntry* e) { static_cast<Calls*>(u)->arrived.push_back(e->GetIdentifierText()); };
    auto removal = [](void* u, COvikUsbListEntry* e) { static_cast<Calls*>(u)->removed.push_back(e->GetIdentifierText()); };
    const std::string a = AddDevice("a");
    const std::string foreign = AddDevice("f", 0x1234, 1);
    {
        COvikUsbList list(8000, arrival, removal, &calls);
        COvikUsbList second(2); // a second, independent list without callbacks
        ASSERT_EQ(list.GetNumberOfDevices(), 1u);

        sim.Unplug(foreign); // not in the list: nothing
        EXPECT_TRUE(calls.removed.empty());
        sim.Unplug(a);
        EXPECT_EQ(list.GetNumberOfDevices(), 0u);
        EXPECT_EQ(second.GetNumberOfDevices(), 0u);
        EXPECT_EQ(calls.removed, std::vector<std::string>{a});

        sim.Replug(a);
        sim.Notify(platform::kDeviceArrival, a); // a duplicate notification
        EXPECT_EQ(list.GetNumberOfDevices(), 1u);
        EXPECT_EQ(second.GetNumberOfDevices(), 1u);
        EXPECT_EQ(calls.arrived, (std::vector<std::string>{a, a}));
        sim.Replug(foreign);
        EXPECT_EQ(calls.arrived.size(), 2u);
    }
    // With no list left, notifications reach no one.
    sim.Unplug(a);
    EXPECT_EQ(calls.removed.size(), 1u);
}

TEST(ListEntry, EqualityCopiesAndKinds)
{
    InterfacePath* p1 = hal_MakeInterfacePath("\\\\?\\USB#VID_2F4E#abc");
    InterfacePath* p2 = hal_MakeInterfacePath("\\\\?\\usb#vid_2f4e#ABC");
    COvikUsbListEntry a, b, empty;
    a.Identifier = p1;
    b.Identifier = p2;
    EXPECT_EQ(a, b);
    COvikUsbListEntry copy(a);
    EXPECT_NE(copy.Identifier, a.Identifier); // its own record
    EXPECT_EQ(copy, a);
    copy = empty;
    EXPECT_FALSE(copy.HasIdentifier());
    EXPECT_NE(a, empty);
    EXPECT_EQ(empty, COvikUsbListEntry());

    COvikUsbListEntry any;
    any.Id = DeviceId(0xFFFFFFFF, 0xFFFFFFFF, -1, static_cast<OvikBusTypeEnum>(0xFFFFFFFF));
    for (int kind : {0, 4, 8000, 9991})
        EXPECT_TRUE(COvikUsbList::IsDeviceTypeOf(any, kind)) << kind;
    EXPECT_FALSE(COvikUsbList::IsDeviceTypeOf(any, 3));
    COvikUsbListEntry plix;
    plix.Id = DeviceId(OvikVendorId, 0xB101, 0x0100, OvikBusUsb);
    EXPECT_TRUE(COvikUsbList::IsDeviceTypeOf(plix, 8000));
    EXPECT_TRUE(COvikUsbList::IsDeviceTypeOf(plix, 2));
    plix.Id.BusType = OvikBusPciCard;
    EXPECT_FALSE(COvikUsbList::IsDeviceTypeOf(plix, 8000));

    // An entry made from something that is not an open device stays empty.
    int junk = 0;
    COvikUsbListEntry bad(p1, &junk);
    EXPECT_FALSE(bad.HasIdentifier());
}

} // namespace
