// Emulated units installed under the board library, and an open service.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interfaces/PLIX2DeviceHandle.h"
#include "interfaces/PLIX2Emulator.h"
#include "interfaces/PLIX2Service.h"

inline PLIX2EmuIdentity Plix2Id(const char* device, int unitCount = 1, int unitIndex = 0,
                                const char* serial = "PX2A00000001") {
  PLIX2EmuIdentity id;
  id.deviceSerial = device;
  id.unitCount = unitCount;
  id.unitIndex = unitIndex;
  id.unitSerial = serial;
  return id;
}

class Plix2Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    emu.Install();
    ASSERT_EQ(PLIX2Service_Open(&service, 0), 0);
  }
  void TearDown() override {
    if (device) {
      device->Stop();
      EXPECT_EQ(PLIX2Service_CloseDevice(device), 0);
    }
    EXPECT_EQ(PLIX2Service_Close(service), 0);
    PLIX2Emulator::Uninstall();
  }
  // Scans and opens device 0.
  void OpenFirst(int frames = 65536) {
    ASSERT_EQ(PLIX2Service_Scan(service), 0);
    ASSERT_EQ(PLIX2Service_OpenDevice(service, 0, frames, &device), 0);
  }
  static std::string Text(int code, int capacity = 256) {
    char buf[256];
    PLIX2Service_StatusText(code, buf, capacity);
    return buf;
  }

  PLIX2Emulator emu;
  PLIX2ServiceHandle service = nullptr;
  PLIX2DeviceHandle* device = nullptr;
};
