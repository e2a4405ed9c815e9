// The library's dynamic symbol table is its whole interface: exactly the four design
// functions, with plain C names, and no allocator among its imports (a design allocates nothing).

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Names from `nm -D` of the built library, without symbol versions.
std::set<std::string> DynamicSymbols(const char* which)
{
    const std::string command = std::string("nm -D ") + which + " '" BIQUADRA_LIBRARY_PATH "'";
    std::set<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return names;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string field;
        std::string name;
        while (fields >> field)
            name = field;
        name = name.substr(0, name.find('@'));
        if (!name.empty())
            names.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(BiquadraExports, ExactlyTheFourDesignFunctions)
{
    const std::set<std::string> expected = {
        "GetBesselHighPassBiQuads3dB",
        "GetBesselLowPassBiQuads3dB",
        "GetButterworthHighPassBiQuads",
        "GetButterworthLowPassBiQuads",
    };
    EXPECT_EQ(DynamicSymbols("--defined-only"), expected);
}

TEST(BiquadraExports, ImportsNoAllocator)
{
    const std::set<std::string> undefined = DynamicSymbols("--undefined-only");
    EXPECT_FALSE(undefined.empty());  // at least the maths it uses
    for (const std::string& name : undefined) {
        EXPECT_NE(name.rfind("_Znw", 0), 0u) << name;
        EXPECT_NE(name.rfind("_Zna", 0), 0u) << name;
        for (const char* alloc : {"malloc", "calloc", "realloc", "aligned_alloc", "posix_memalign",
                                  "memalign"})
            EXPECT_NE(name, alloc);
    }
}

}  // namespace
