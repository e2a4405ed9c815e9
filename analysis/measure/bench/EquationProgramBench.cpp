// Trace equations over 10^6 points through AnalysisUtil::ApplyEquation, each against a plain
// loop of the same formula over the same samples in the same run: y*2 and exp(-x/1m)*y must
// each take at most 10 times their loop. Three runs of each, min / median / max; the figures
// go to EquationProgramBench.txt in the system's temporary folder; the exit code is 1 when a
// median misses its goal or a result differs from its loop.
#include "analysis/measure/AnalysisUtil.h"
#include "base/ArrayPrims.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int32_t kPoints = 1000000;
constexpr double kDx = 1e-5;
constexpr double kGoal = 10;

struct Figures {
    double min, median, max;
};

Figures ThreeRuns(const std::function<void()>& prepare, const std::function<void()>& run)
{
    prepare();
    run();  // warm the caches and the pages
    std::vector<double> ms;
    for (int k = 0; k < 3; ++k) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[0], ms[1], ms[2]};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program keeps a scratch buffer from its start; the equation's results wait there.
    ScratchBufferAlloc(int64_t(kPoints) * 16);
    std::vector<float> y(kPoints), out(kPoints), loop(kPoints);
    for (int32_t k = 0; k < kPoints; ++k)
        y[size_t(k)] = float(0.001 * (k % 1000) - 0.3);

    struct Case {
        const char* equation;
        std::function<void(float*)> loop;
    };
    const Case cases[] = {
        {"y*2",
         [&](float* o) {
             for (int32_t k = 0; k < kPoints; ++k)
                 o[k] = float(double(y[size_t(k)]) * 2);
         }},
        {"exp(-x/1m)*y",
         [&](float* o) {
             double x = 0;
             for (int32_t k = 0; k < kPoints; ++k) {
                 o[k] = float(std::exp(-x / 1e-3) * double(y[size_t(k)]));
                 x += kDx;
             }
         }},
    };
    bool failed = false;
    QString text;
    for (const Case& c : cases) {
        char err[128] = {0};
        bool ok = true;
        const Figures program = ThreeRuns([&] { std::copy(y.begin(), y.end(), out.begin()); }, [&] {
            ok = ok && AnalysisUtil::ApplyEquation(nullptr, 0, kDx, kPoints, 0, out.data(), c.equation,
                                                   int32_t(std::strlen(c.equation)) + 1, nullptr, nullptr, err,
                                                   int32_t(sizeof err)) == kPoints;
        });
        const Figures plain = ThreeRuns([] {}, [&] { c.loop(loop.data()); });
        // The same formula gives the same numbers, to the float they are stored in.
        double worst = 0;
        for (int32_t k = 0; k < kPoints; ++k)
            worst = std::max(worst, std::fabs(double(out[size_t(k)]) - double(loop[size_t(k)])) /
                                        std::max(1e-30, std::fabs(double(loop[size_t(k)]))));
        const double ratio = program.median / plain.median;
        const bool pass = ok && ratio <= kGoal && worst <= 1.2e-7;
        failed = failed || !pass;
        const QString line =
            QString::asprintf("%-14s program %.2f / %.2f / %.2f ms, loop %.2f / %.2f / %.2f ms, median ratio %.1f "
                              "(goal <= %.0f), largest relative difference %.2g%s %s\n",
                              c.equation, program.min, program.median, program.max, plain.min, plain.median,
                              plain.max, ratio, kGoal, worst, ok ? "" : (QString(" error: ") + err).toUtf8().constData(),
                              pass ? "PASS" : "FAIL");
        std::fputs(line.toUtf8().constData(), stdout);
        text += line;
    }
    QFile file(QDir::temp().filePath("EquationProgramBench.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
    return failed ? 1 : 0;
}
