// Replays a fuzz target's corpus through its entry: the target named first on the command line,
// then every file of the folders (or the files) named after it, in name order. A crash or a
// sanitizer report ends the run; an unknown target and a missing or empty corpus fail it, so
// that a corpus left out of the sources is noticed.
#include "cmake/QtLeaks.h"
#include "cmake/FuzzReplayTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef QG_QT_LEAKS_CHECKED
// Qt's own objects of the Qt targets live until the process ends (see cmake/QtLeaks.h).
extern "C" const char* __lsan_default_suppressions() { return QG_QT_LEAKS; }
#endif

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const FuzzReplayTarget* target = kFuzzReplayTargets;
    while (target->name && (argc < 2 || std::strcmp(target->name, argv[1]) != 0))
        ++target;
    if (!target->name) {
        std::fprintf(stderr, "usage: %s <fuzz target> <corpus folder or file>...\n", argv[0]);
        return 1;
    }
    // The target sees the command line a fuzzer would give it: the program and its inputs.
    std::vector<char*> args(argv + 2, argv + argc);
    args.insert(args.begin(), argv[0]);
    args.push_back(nullptr);
    int count = int(args.size()) - 1;
    char** rest = args.data();
    if (target->initialize)
        target->initialize(&count, &rest);
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const fs::directory_entry& e : fs::directory_iterator(argv[i], error))
                if (e.is_regular_file())
                    inputs.push_back(e.path());
        } else if (fs::is_regular_file(argv[i], error)) {
            inputs.push_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "no corpus files found\n");
        return 1;
    }
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty input is handed over as libFuzzer does: a valid pointer and size 0.
        static const uint8_t none = 0;
        target->one(bytes.empty() ? &none : reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%s: %zu inputs replayed\n", target->name, inputs.size());
    return 0;
}
