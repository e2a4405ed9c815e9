// The board library's own records: units, devices, sessions and the service. Only the
// library's files include this.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/PLIX2DeviceHandle.h"
#include "interfaces/PLIX2Registers.h"
#include "interfaces/PLIX2Volumes.h"

// A unit's register file: whole 512-byte blocks at 512-byte offsets.
class PLIX2RegisterFile {
 public:
  // 5 when the file cannot be opened.
  int Open(const std::string& path, bool exclusive = false);
  // 18 positioning or transfer failed, 19 (read) or 20 (write) fewer bytes moved.
  int ReadBlock(uint32_t offset, uint32_t count, void* buffer);
  int WriteBlock(uint32_t offset, uint32_t count, const void* buffer);
  void Close();

 private:
  std::string path_;
  std::unique_ptr<PLIX2BlockFile> file_;
};

struct PLIX2UnitInfo {
  int timerUnit = 0;
  int infoLocation = 0;
  int infoLength = 0;
  int firmwareVersion = 0;
  int fpgaVersion = 0;
  char unitSerial[16] = {};
  char deviceSerial[32] = {};
  char description[32] = {};
  int model = 0;
  int deviceUnitCount = 1;
  int unitIndex = 0;
  int fifoInputSamples = 0;
  int fifoOutputSamples = 0;
  int sequenceCounterDelay = 0;
  double adcScale[9] = {}, adcOffset[9] = {};
  double dacScale[5] = {}, dacOffset[5] = {};
  int state = 0;
  uint8_t eepromUnlocked = 0;
  uint8_t portE = 0;
  // Set by the sequence encoding.
  PLIX2Sequence sequence;
  int inputFifoFrames = 0;
  int outputFifoFrames = 0;
};

struct PLIX2Unit {
  PLIX2UnitInfo info;
  PLIX2RegisterFile file;
};

struct PLIX2Device {
  int unitCount = 1;
  std::vector<std::unique_ptr<PLIX2Unit>> units;
  int state = 2;
  char serial[32] = {};
};

struct PLIX2UnitTransfer {
  PLIX2Unit* unit = nullptr;
  PLIX2RingHeader* header = nullptr;
  uint8_t* inputRing = nullptr;
  uint8_t* commandArea = nullptr;
  uint8_t* outputRing = nullptr;
  uint64_t lastCounter = 0;
  uint64_t framesWritten = 0;
  uint64_t framesRead = 0;
  int64_t outputRoom = 0;
  int64_t inputPending = 0;
  uint8_t clippingBits = 0;
};

struct PLIX2Session {
  PLIX2Device* device = nullptr;
  uint64_t id = 0;
  std::vector<PLIX2UnitTransfer> units;
  std::unique_ptr<uint8_t[]> block;
  size_t blockSize = 0;
};

struct PLIX2ServiceState {
  std::vector<std::unique_ptr<PLIX2Device>> devices;
  std::vector<std::unique_ptr<PLIX2Session>> sessions;  // parallel to devices
  std::vector<PLIX2ServiceToken*> tokens;
  int liveThreads = 0;  // transfer threads of open device handles
};

// The service while it is open, else null.
PLIX2ServiceState* PLIX2_ServiceState();

// The transfer-size block: size, EEPROM address, and the unit's unlock and port-E bytes.
int PLIX2_WriteTransferSize(PLIX2Unit& unit, uint32_t size, uint16_t address, uint8_t unlock,
                            uint8_t portE);
int PLIX2_WriteControl(PLIX2Unit& unit, uint8_t operation, uint8_t controlByte);
// Creates the session of a device with rings sized from frames; null when memory is short.
std::unique_ptr<PLIX2Session> PLIX2_NewSession(PLIX2Device& device, int frames);
