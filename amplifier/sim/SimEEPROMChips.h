// The two EEPROM chips of the simulated amplifier, fed sample by sample with the levels of
// their lines. Both keep their data output as a level that the amplifier returns on the
// EEPROM's input bit; an undriven data line reads 1 (pulled up), so a chip that is not busy
// reads as ready.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The small three-wire EEPROM, 128 x 8: start bit, 2-bit opcode, 7-bit address, data on the
// rising clock; the read answers a dummy 0 and then the bytes from the address on.
class SimMicrowireChip {
 public:
  SimMicrowireChip() : m_memory(128, 0xFF) {}
  // One sample of the lines; cs is the chip select as the chip sees it.
  void sample(bool cs, bool clock, bool data);
  bool dataOut() const { return m_driving ? m_out : !m_busy; }
  std::vector<uint8_t>& memory() { return m_memory; }
  // Bytes written since the last clear (address order as written).
  const std::vector<int32_t>& writes() const { return m_writes; }
  void clearWrites() { m_writes.clear(); }
  // Busy: never reports ready and takes no write.
  void setBusy(bool on) { m_busy = on; }

 private:
  enum class Phase { Idle, Command, WriteData, Read, Done };
  std::vector<uint8_t> m_memory;
  std::vector<int32_t> m_writes;
  Phase m_phase = Phase::Idle;
  bool m_lastClock = false;
  bool m_enabled = false;
  bool m_busy = false;
  bool m_driving = false;
  bool m_out = true;
  int32_t m_bits = 0;
  uint32_t m_shift = 0;
  int32_t m_address = 0;
  int32_t m_readPos = 0;
};

// The page EEPROM: one-byte commands (0x06 write enable, 0x04 write disable, 0x02 write,
// 0x03 read) with 24-bit addresses, data in on the rising clock, out on the falling clock; a
// write lands in its 256-byte page when the chip is released.
class SimPageChip {
 public:
  // Large enough for every block the table layout places: the second amplifier's extended
  // SCALE block ends at page 259.
  static constexpr int32_t kBytes = 1 << 17;
  SimPageChip() : m_memory(size_t(kBytes), 0xFF) {}
  void select(bool on);
  void sample(bool clock, bool data);
  bool dataOut() const { return m_selected && m_reading ? m_out : true; }
  std::vector<uint8_t>& memory() { return m_memory; }
  // The next write that covers this address stores the byte with its lowest bit flipped.
  void corruptNextWrite(int32_t address) { m_corrupt = address; }
  int32_t pagesWritten() const { return m_pagesWritten; }

 private:
  void byteIn(uint8_t b);
  std::vector<uint8_t> m_memory;
  std::vector<uint8_t> m_buffer;
  bool m_selected = false;
  bool m_lastClock = false;
  bool m_enabled = false;
  bool m_reading = false;
  bool m_out = true;
  int32_t m_bits = 0;
  uint8_t m_shift = 0;
  int32_t m_bytes = 0;  // bytes of the current command
  uint8_t m_command = 0;
  int32_t m_address = 0;
  int32_t m_outBits = 0;
  int32_t m_corrupt = -1;
  int32_t m_pagesWritten = 0;
};
