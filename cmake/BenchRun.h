#pragma once
// Runs the registered benchmarks with their results written under the system's temporary
// folder, in the named file, unless the command line names its own --benchmark_out.
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QString>
#include <string>
#include <vector>

inline void RunBenchmarksWithTempOut(int argc, char** argv, const char* fileName)
{
    std::vector<char*> args(argv, argv + argc);
    std::string out = "--benchmark_out=" + QDir::temp().filePath(QString::fromUtf8(fileName)).toStdString();
    bool hasOut = false;
    for (int i = 1; i < argc; ++i)
        hasOut = hasOut || std::string(argv[i]).rfind("--benchmark_out=", 0) == 0;
    if (!hasOut)
        args.push_back(&out[0]);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
}
