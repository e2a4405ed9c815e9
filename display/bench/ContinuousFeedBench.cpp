// The continuous road's display feed: one sweep's page grows in updates of 1,000 new samples,
// each handed to an oscilloscope slot through the copy the slot draws from
// (AcqControlLinks::KeepPage) and the slot's append (TraceCache::SetData), for pages of
// 100,000, 500,000 and 2,000,000 points. The baseline of the same run is the same scene fed
// straight from the page, without the copy. Reported: the feed's rate in M samples/s of the
// page, min/median/max of 3 sweeps, with and without the copy. Exits 1 when the copy costs
// the feed more than half its rate at any page size (a feed linear in the page falls with it).
// Figures go to ContinuousFeedBench.txt in the system temp folder.
#include "display/AcqControlLinks.h"
#include "display/TraceCache.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"
#include "graphics/WorldRange.h"
#include "display/bench/OsciScene.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kUpdate = 1000;

using Scene = OsciScene;

// M samples of the page per second of feeding one sweep of `points` in updates of 1,000.
double FeedRate(Scene& scene, const std::vector<float>& page, bool copied, int sweep)
{
    const int points = int(page.size());
    TreeNode trace = reinterpret_cast<TreeNode>(uintptr_t(0x1000 + sweep * 16));
    TraceCache::SetRange(scene.window, 0, 0, 1, -1.5, 1.5);
    const auto start = std::chrono::steady_clock::now();
    for (int n = kUpdate; n <= points; n += kUpdate) {
        const float* p = copied ? AcqControlLinks::KeepPage(1, trace, page.data(), n, 0) : page.data();
        TraceCache::SetData(0, 0, double(n) / points, p, n);
        if (n % (50 * kUpdate) == 0)
            QCoreApplication::processEvents();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QCoreApplication::processEvents();
    return points / s * 1e-6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FILE* out = std::fopen(QDir::temp().filePath("ContinuousFeedBench.txt").toLocal8Bit().constData(), "w");
    auto put = [out](const char* text) {
        std::fputs(text, stdout);
        if (out)
            std::fputs(text, out);
    };
    bool met = true;
    int sweep = 0;
    for (int points : {100000, 500000, 2000000}) {
        std::vector<float> page(static_cast<size_t>(points));
        for (int k = 0; k < points; ++k)
            page[size_t(k)] = float(std::sin(k * 0.001) + 0.1 * std::sin(k * 0.37));
        std::vector<double> with, without;
        Scene scene;
        for (int r = 0; r < 3; ++r) {
            without.push_back(FeedRate(scene, page, false, ++sweep));
            with.push_back(FeedRate(scene, page, true, ++sweep));
        }
        std::sort(with.begin(), with.end());
        std::sort(without.begin(), without.end());
        const bool ok = with[1] >= 0.5 * without[1];
        met = met && ok;
        char text[256];
        std::snprintf(text, sizeof text,
                      "page %8d points: with the copy min %7.1f median %7.1f max %7.1f M samples/s; "
                      "baseline without it %7.1f / %7.1f / %7.1f: %s\n",
                      points, with[0], with[1], with[2], without[0], without[1], without[2], ok ? "met" : "MISSED");
        put(text);
    }
    put(met ? "goal (the copy keeps half the feed's rate or more at every page size): met\n"
            : "goal (the copy keeps half the feed's rate or more at every page size): MISSED\n");
    if (out)
        std::fclose(out);
    return met ? 0 : 1;
}
