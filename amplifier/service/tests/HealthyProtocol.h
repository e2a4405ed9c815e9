// A healthy unit's protocol read back section by section: the failed rows of each section, and
// the sections that pass on the healthy unit of the simulated amplifier with or without the
// chirp analysis linked in.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace healthyprotocol {

// The failed rows of each section of the protocol file, by title; a section without a
// failed row is there with an empty text.
inline std::map<std::string, std::string> FailedRows(const std::string& protocol) {
  std::ifstream in(protocol);
  std::string line, section;
  std::map<std::string, std::string> failed;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != ' ') {
      // The title; a single value may follow it on the same line, a gain with its label.
      section = line.substr(0, line.find("  "));
      for (const char* label : {" Gain", " GAIN"})
        if (section.size() > 5 && section.compare(section.size() - 5, 5, label) == 0)
          section.resize(section.size() - 5);
      failed.emplace(section, std::string());
    }
    if (line.find("FAILED") != std::string::npos) failed[section] += line + "\n";
  }
  return failed;
}

// The sections of a healthy unit's protocol that have no failed row, with or without the
// chirp analysis linked in and the unit's filters on.
inline const std::vector<std::string>& PassingSections() {
  static const std::vector<std::string> titles = {
      "CFast Table:", "MuxTransfer", "HF Comp", "Output Amp", "Stim Buffer", "G-Leak FeedThru",
      "Test1pF", "Test10pF",
      "V-ref", "CCTracking", "Dac-1 to Stim Input", "VMon to Adc-0", "IMon1 to Adc-1",
      "IMon2 to Adc-2", "VMon to VMonAdc", "KORV4: Input10M", "Offsets - low :",
      "R Series", "CFastAmp1_10pF", "CFastAmp2_10pF", "CSlow", "GSeries", "Rs factor",
      "CSlow to 1 pF", "CSlow to 10 pF", "CMR", "Out 1 pF", "Out 10 pF", "Stim Scaling",
      "Dac-0 to Test Input", "CCGains", "V-ref_x2", "CCStepResponse", "Stim to 10pF",
      "CFastAmp1_100pF", "CFastAmp2_100pF", "G-Leak", "Stim Dac And Filter", "Mux Source",
      "Filter 2", "VmonFilter", "CC FeedThru", "Probe Offset Dac", "Probe To IMon1",
      "Clipping", "Offset Dac", "Vp Offset Dac", "Slow Tau", "IMon2 to IMonAdc", "Rs comp tau", "CFastTaus"};
  return titles;
}

// Each title is a section of the protocol, and none of its rows failed.
inline void ExpectSectionsPass(const std::map<std::string, std::string>& failed,
                               const std::vector<std::string>& titles) {
  for (const std::string& title : titles) {
    SCOPED_TRACE(title);
    const auto it = failed.find(title);
    ASSERT_NE(it, failed.end());
    EXPECT_EQ(it->second, "");
  }
}

// The sections the chirp analysis measures, which pass where it is linked in (the analysis
// tests and the program).
inline std::vector<std::string> PassingSectionsWithChirps() {
  std::vector<std::string> titles = PassingSections();
  for (const char* t : {"F2 Response", "Output Amp Filter", "Stim Filter", "Auto Zero", "HF"})
    titles.push_back(t);
  return titles;
}

}  // namespace healthyprotocol
