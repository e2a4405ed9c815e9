// Helpers shared by the runtime tests: a private scratch folder made the current directory,
// a captured service table, and a fresh Buffer heap.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Buffer.h"
#include "base/FileHooks.h"
#include "base/ServiceHooks.h"

namespace runtime_test {

// Lines written to the notebook and questions asked, answered with `answer` (0: default).
struct Captured {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static std::vector<std::string>& Errors() {
    static std::vector<std::string> errors;
    return errors;
  }
  static std::vector<std::string>& Questions() {
    static std::vector<std::string> questions;
    return questions;
  }
  static std::vector<std::string>& Fatals() {
    static std::vector<std::string> fatals;
    return fatals;
  }
  static int& Answer() {
    static int answer = 0;
    return answer;
  }
  static uint8_t& Level() {
    static uint8_t level = 0;
    return level;
  }
  static void Install() {
    Lines().clear();
    Errors().clear();
    Questions().clear();
    Fatals().clear();
    Answer() = 0;
    Level() = 0;
    ServiceHooks::Table t{};
    t.writeLine = [](const char* s) { Lines().push_back(s); };
    t.writeString = [](const char* s) { Lines().push_back(std::string("+") + s); };
    t.writeError = [](const char* s) { Errors().push_back(s); };
    t.writeInt = [](int32_t v, int32_t) { Lines().push_back("int " + std::to_string(v)); };
    t.flush = [] { Lines().push_back("flush"); };
    t.choice = [](const char* s, const char*, const char*, const char*, int def) {
      Questions().push_back(s);
      return Answer() ? Answer() : def;
    };
    t.fatalError = [](const char* s) { Fatals().push_back(s); };  // returns: the caller fails
    t.debugLevel = [] { return Level(); };
    ServiceHooks::Install(t);
  }
};

// A fresh folder under the build tree, made the current directory for the test.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/qg_base4_XXXXXX";
    path_ = mkdtemp(tmpl);
    if (getcwd(old_, sizeof old_) == nullptr) old_[0] = '\0';
    if (chdir(path_.c_str()) != 0) path_.clear();
  }
  ~ScratchDir() {
    if (old_[0] && chdir(old_) != 0) return;
    std::string cmd = "rm -rf '" + path_ + "'";
    if (!path_.empty() && std::system(cmd.c_str()) != 0) return;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  char old_[4096];
};

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh heap over the plain allocator.
inline void FreshHeap() {
  Buffer::InitModule();
  Buffer::ReleaseAll();
  Buffer::SetSystemAllocator(Buffer::SystemAllocator{nullptr, nullptr});
  Buffer::SetHeapSizes(16000, 3600, 400);
  Buffer::ResetHeap();
}

}  // namespace runtime_test
