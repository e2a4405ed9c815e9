#include "amplifier/sim/SimEEPROMChips.h"

void SimMicrowireChip::sample(bool cs, bool clock, bool data) {
  const bool rising = clock && !m_lastClock;
  m_lastClock = clock;
  if (!cs) {
    m_phase = Phase::Idle;
    m_driving = false;
    return;
  }
  if (!rising) return;
  switch (m_phase) {
    case Phase::Idle:
      if (data) {
        m_phase = Phase::Command;
        m_bits = 0;
        m_shift = 0;
      }
      break;
    case Phase::Command:
      m_shift = (m_shift << 1) | (data ? 1u : 0u);
      if (++m_bits < 9) break;
      m_address = int32_t(m_shift & 0x7F);
      switch (m_shift >> 7) {
        case 2:  // read: a dummy 0 first
          m_phase = Phase::Read;
          m_readPos = 0;
          m_driving = true;
          m_out = false;
          break;
        case 1:
          m_phase = Phase::WriteData;
          m_bits = 0;
          m_shift = 0;
          break;
        case 0:
          if ((m_address >> 5) == 3) m_enabled = true;
          if ((m_address >> 5) == 0) m_enabled = false;
          m_phase = Phase::Done;
          break;
        default:
          m_phase = Phase::Done;
          break;
      }
      break;
    case Phase::WriteData:
      m_shift = (m_shift << 1) | (data ? 1u : 0u);
      if (++m_bits < 8) break;
      if (m_enabled && !m_busy) {
        m_memory[size_t(m_address)] = uint8_t(m_shift);
        m_writes.push_back(m_address);
      }
      m_phase = Phase::Done;
      break;
    case Phase::Read: {
      const int32_t a = (m_address + m_readPos / 8) & 0x7F;
      m_out = (m_memory[size_t(a)] >> (7 - m_readPos % 8)) & 1;
      ++m_readPos;
      break;
    }
    case Phase::Done:
      break;
  }
}

void SimPageChip::select(bool on) {
  if (on == m_selected) return;
  m_selected = on;
  if (on) {
    m_bits = 0;
    m_shift = 0;
    m_bytes = 0;
    m_command = 0;
    m_reading = false;
    m_buffer.clear();
    return;
  }
  if (m_command == 0x02 && m_enabled && m_bytes >= 4 && !m_buffer.empty()) {
    const int32_t page = m_address & ~0xFF;
    for (size_t i = 0; i < m_buffer.size(); ++i) {
      const int32_t a = (page | ((m_address + int32_t(i)) & 0xFF)) % kBytes;
      uint8_t b = m_buffer[i];
      if (a == m_corrupt) {
        b ^= 1;
        m_corrupt = -1;
      }
      m_memory[size_t(a)] = b;
    }
    ++m_pagesWritten;
    m_enabled = false;
  }
  m_reading = false;
}

void SimPageChip::sample(bool clock, bool data) {
  const bool rising = clock && !m_lastClock;
  const bool falling = !clock && m_lastClock;
  m_lastClock = clock;
  if (!m_selected) return;
  if (falling && m_reading) {
    const int32_t a = (m_address + m_outBits / 8) % kBytes;
    m_out = (m_memory[size_t(a)] >> (7 - m_outBits % 8)) & 1;
    ++m_outBits;
  }
  if (!rising) return;
  m_shift = uint8_t((m_shift << 1) | (data ? 1 : 0));
  if (++m_bits == 8) {
    byteIn(m_shift);
    m_bits = 0;
    m_shift = 0;
  }
}

void SimPageChip::byteIn(uint8_t b) {
  const int32_t n = m_bytes++;
  if (n == 0) {
    m_command = b;
    if (b == 0x06) m_enabled = true;
    if (b == 0x04) m_enabled = false;
    return;
  }
  if (m_command != 0x02 && m_command != 0x03) return;
  if (n <= 3) {
    m_address = ((m_address << 8) | b) & 0xFFFFFF;
    if (n == 1) m_address = b;
    if (n == 3 && m_command == 0x03) {
      m_reading = true;
      m_outBits = 0;
    }
    return;
  }
  if (m_command == 0x02 && m_buffer.size() < 256) m_buffer.push_back(b);
}
