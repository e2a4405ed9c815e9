// The probe selector of the simulated KORV 4-family amplifier: the words of its port switch its
// probes and load its DAC, and its EEPROM answers the identification read on the input bit.
#include <algorithm>
#include <cstring>

#include "acquisition/SimBoardDriver.h"
#include "amplifier/sim/SimKorvAmplifier.h"

void SimKorvAmplifier::setProbeSelector(const ProbeSelector& selector) {
  m_selector = selector;
  m_selectorOn = true;
  m_selectorLine = false;
  m_selectorAt.assign(m_boards.size(), -1);
  m_selectorDac = -1;
  m_selectorNibbles = 0;
  // The text with its terminating zero from address 0; the rest of the chip stays erased.
  std::vector<uint8_t>& memory = m_selectorChip.memory();
  std::fill(memory.begin(), memory.end(), uint8_t(0xFF));
  const size_t n = std::min(selector.identification.size(), memory.size() - 1);
  std::memcpy(memory.data(), selector.identification.data(), n);
  memory[n] = 0;
}

int32_t SimKorvAmplifier::selectorPosition(int32_t board) const {
  if (!m_selectorOn || board < 0 || board >= int32_t(m_selectorAt.size())) return -1;
  return m_selectorAt[size_t(board)];
}

void SimKorvAmplifier::selectorRunStarted(const SimBoardDriver& board, int32_t samples) {
  m_selectorIn.assign(size_t(std::max(samples, 0)), 0);
  if (!m_selectorOn) return;
  const auto& list = board.lastDaList();
  const bool driven =
      std::find(list.begin(), list.end(), int16_t(m_selector.port)) != list.end();
  const int16_t ready = int16_t(uint16_t(1u << m_selector.inputBit));
  for (int32_t k = 0; k < samples; ++k) {
    const uint16_t w = driven ? uint16_t(board.daSample(m_selector.port, k)) : 0;
    if (driven && !(w & 0x4000)) {
      // The interface strobes the word itself between two samples that carry bit 14.
      const int32_t nibble = (w >> 8) & 0xF, field = (w >> 12) & 3;
      if (w & 0x40) {
        m_selectorLine = (w & 0x800) != 0;
      } else if (w & 0x80) {
        if (field < 3)
          m_selectorNibbles = (m_selectorNibbles & ~(0xF << (4 * field))) | (nibble << (4 * field));
        else
          m_selectorDac = m_selectorNibbles;
      } else if (field < int32_t(m_selectorAt.size())) {
        m_selectorAt[size_t(field)] = nibble;
      }
    }
    // The EEPROM is on the lines only while the selector's EEPROM line is high.
    const bool lines = driven && (w & 0x4000);
    m_selectorChip.sample(m_selectorLine && lines && (w & 0x400), lines && (w & 0x200),
                          lines && (w & 0x100));
    if (m_selectorChip.dataOut()) m_selectorIn[size_t(k)] = ready;
  }
}
