// The amplifier self-test's chirp links filled with this layer's chirp analysis, as the program
// fills them at start-up, while the object lives; the links of before come back at its end.
#pragma once

#include <optional>

#include "amplifier/service/TestPlot.h"
#include "analysis/Chirp.h"

class ChirpLinks {
 public:
  ChirpLinks() : m_saved(TestPlot::links()) {
    legacy::Chirp::FillServiceLinks();
    legacy::Chirp::InitModule();
  }
  ~ChirpLinks() { TestPlot::links() = m_saved; }
  ChirpLinks(const ChirpLinks&) = delete;
  ChirpLinks& operator=(const ChirpLinks&) = delete;

 private:
  TestPlot::Links m_saved;
};
