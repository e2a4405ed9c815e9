#pragma once
// For fuzz targets whose reader takes a file name: the input written to a file of this process
// (one per suffix, rewritten for every input) under the temporary folder, removed when the
// process ends normally: a replay of every corpus in each test run would otherwise leave its
// files behind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

inline std::string FuzzFile(const uint8_t* data, size_t size, const std::string& name = "input")
{
    struct Paths : std::map<std::string, std::string> {
        ~Paths()
        {
            for (const auto& entry : *this)
                std::remove(entry.second.c_str());
        }
    };
    static Paths paths;
    std::string& path = paths[name];
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qgfuzz-" + std::to_string(getpid()) + "-" + name;
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
