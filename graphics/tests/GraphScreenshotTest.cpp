// Grabs a pane of four graphs with axes and data, the axis editor and the colour-set editor
// to PNGs for a person to look at (under a real display server for real fonts). Never
// compared with stored pictures.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTabWidget>
#include <cmath>
#include <memory>
#include <vector>

#include "graphics/AxEdit.h"
#include "graphics/AxisItem.h"
#include "graphics/ColorEdit.h"
#include "graphics/Graph.h"
#include "graphics/GraphPane.h"
#include "graphics/TraceColor.h"
#include "graphics/Viewport.h"

namespace {

// Builds real widgets, fills them with sample data and writes each as a PNG. The tests fail only
// when a picture is null, cannot be saved or has an empty file. shotPath() picks the folder,
// QG_SCREENSHOT_DIR or else the temporary directory, and save() grabs and writes. Both tests
// create the trace colours first and keep the widgets in an inner block, so the widgets are gone
// before the colours are destroyed.
QString shotPath(const char* name)
{
    return qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath()) + QLatin1Char('/') + QLatin1String(name);
}

// Pending events run first so that layouts and repaints are done before the grab. A failed ASSERT
// leaves this function only; the calling test goes on to its next picture.
void save(QWidget& w, const char* name)
{
    QCoreApplication::processEvents();
    const QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    const QString path = shotPath(name);
    ASSERT_TRUE(shot.save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
}

TEST(GraphScreenshot, PaneOfFourGraphsWithAxesAndData)
{
    TraceColor::create(1.0);
    {
        GraphPane pane(nullptr);
        pane.resize(760, 520);
        std::vector<std::unique_ptr<Graph>> graphs;
        // A graph is made the moment the pane announces its view, so this must be connected before
        // sync(). Views come in bit order, which makes graphs[g] the graph of view g.
        QObject::connect(&pane, &GraphPane::sigAddGraph, [&](Viewport* v) { graphs.emplace_back(new Graph(v, v->index)); });
        // The pane has to be visible before data arrive, since a hidden graph stores no points.
        pane.show();
        pane.sync(0b1111);
        pane.tile(1);
        QCoreApplication::processEvents();
        const char* titles[] = {"Peak", "Area", "Rise Time", "Log Amplitude"};
        const char* units[] = {"pA", "fC", "s", "A"};
        for (size_t g = 0; g < graphs.size(); ++g) {
            Graph* graph = graphs[g].get();
            graph->setAxisUnit("s", false);
            graph->setAxisUnit(units[g], true);
            const GraphType::Plot yPlot = g == 3 ? GraphType::Plot::log10 : GraphType::Plot::linear;
            graph->setAxisSpec(g == 1, true, true, yPlot, true);
            graph->newPlot(yPlot, GraphType::Axis::Y);
            // Entry 0 takes colour number g and entry 1 takes g + 4, so the eight traces use eight
            // different numbers.
            graph->setEntryStyle(static_cast<int>(g), 9, 5, true, 0);
            graph->setEntryStyle(static_cast<int>(g) + 4, 5, 5, false, 1);
            std::vector<double> x, y, y2;
            // Gives 41 points with x from 0 to 20. Graph 3 gets powers of ten from 1e-12 to 1e-10,
            // all above zero as a log axis needs; the others get waves around (g - 1.5) * 40, so
            // graph 0 swings about -60.
            for (int i = 0; i <= 40; ++i) {
                x.push_back(i * 0.5);
                const double v = std::sin(i * 0.3 + g) * (g == 3 ? 0 : 1);
                y.push_back(g == 3 ? std::pow(10.0, -12 + i * 0.05) : (g - 1.5) * 40 + 30 * v);
                y2.push_back(g == 3 ? std::pow(10.0, -11.5 + i * 0.03) : (g - 1.5) * 40 + 20 * std::cos(i * 0.2));
            }
            graph->setRange(worldRange(0, g == 3 ? 1e-12 : -120, 20, g == 3 ? 1e-9 : 120));
            Graph::coreSetData(graph, 0, x.data(), y.data(), static_cast<int>(x.size()), true);
            Graph::coreSetData(graph, 1, x.data(), y2.data(), static_cast<int>(x.size()), true);
            // Runs after both entries are filled, because the automatic range is taken from the
            // stored points.
            graph->autoRange(GraphType::Axis::Y);
            graph->autoRange(GraphType::Axis::X);
            graph->setTitle(titles[g]);
            graph->update();
        }
        save(pane, "graph-pane.png");
        // The graphs must go while the views they were built on still exist; the pane takes those
        // with it at the end of the block.
        graphs.clear();
    }
    TraceColor::destroy();
}

TEST(GraphScreenshot, AxisEditorAndColourSetEditor)
{
    TraceColor::create(1.0);
    {
        QWidget host;
        host.show();
        AxisSpec spec(GraphType::Axis::Y, 5);
        spec.unit = "mV";
        spec.label = "Potential";
        // The dialog is given the address of spec, which is declared earlier and so outlives it.
        AxEdit dlg(&spec, nullptr);
        dlg.loadFromSpec();
        dlg.show();
        save(dlg, "axis-editor-range.png");
        dlg.ui.Ax_Tab->setCurrentIndex(2);
        save(dlg, "axis-editor-tics.png");

        ColorEdit edit(nullptr);
        edit.setObjectName(QStringLiteral("Configuration_ColorEdit"));
        edit.show();
        QCoreApplication::processEvents();
        edit.refresh();
        save(edit, "colour-sets.png");
    }
    TraceColor::destroy();
}

}  // namespace
