// Collects the notebook lines of the numeric modules for one test.
#pragma once

#include <string>
#include <vector>

#include "base/NumericsLog.h"

class NumericsLogCapture {
 public:
  NumericsLogCapture() {
    Lines().clear();
    Current().clear();
    NumericsLog::SetSink(&Collect);
  }
  ~NumericsLogCapture() { NumericsLog::SetSink(nullptr); }

  // Finished lines, plus the unfinished one at the end when there is one.
  std::vector<std::string> lines() const {
    std::vector<std::string> all = Lines();
    if (!Current().empty()) all.push_back(Current());
    return all;
  }
  std::string text() const {
    std::string all;
    for (const auto& l : Lines()) all += l + "\n";
    return all + Current();
  }

 private:
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static std::string& Current() {
    static std::string current;
    return current;
  }
  static void Collect(const char* text, bool endLine) {
    Current() += text;
    if (endLine) {
      Lines().push_back(Current());
      Current().clear();
    }
  }
};
