// One synchronisation pass of the legacy glue over the whole built-in
// functions table: every window control of the table mirrors an item of an
// open core dialog. The pass must fit well inside the 5 ms queue tick: the
// goal is 2.5 ms with every item marked changed. The program prints the
// fastest of three repetitions and exits 1 when a benchmark failed, 2 when a
// pass missed the goal.
#include <benchmark/benchmark.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ActionPool.h"
#include "app/CoreDialog.h"
#include "app/DragBox.h"
#include "base/DialogText.h"
#include "base/ModDialog.h"

using namespace ModDialog;

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "glue-bench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// One core dialog with its window, its variables and its item records.
struct Mirror {
  DialogRecType dialog{};
  std::vector<ItemRecType*> items;
  std::vector<double> reals;
  std::vector<uint8_t> flags;
  std::vector<std::array<char, 32>> texts;
  std::unique_ptr<CoreDialog> window;
};

struct Setup {
  ActionPool pool;
  std::vector<std::unique_ptr<Mirror>> mirrors;
  int controls = 0;

  Setup() {
    ModDialog::InitModule();
    DialogText::InitModule();
    pool.loadFunctions("Quellograph.glp");
    QMap<QByteArray, QList<QByteArray>> byWindow;
    for (auto it = pool.actions().cbegin(); it != pool.actions().cend(); ++it) {
      const QByteArray key = it.key();
      const int u = key.indexOf('_');
      if (u > 0) byWindow[key.left(u)] << key.mid(u + 1);
    }
    // Menus are no dialogs.
    for (const char* menu : {"Windows", "Edit", "File", "Help", "Notebook", "Finder", "Buffer", "Data", "Osci", "Export",
                             "ExportBuffer", "ExportMode", "ExportTarget", "ASCIIForm", "Import", "ImportBuffer",
                             "Calibrate", "CFastMode", "RefSeries", "TraceSource", "AmplMenu"})
      byWindow.remove(menu);
    for (auto w = byWindow.cbegin(); w != byWindow.cend(); ++w) build(w.key(), w.value());
    pool.primePool(true);
    pool.synchronize();  // binds every window
  }

  void build(const QByteArray& name, const QList<QByteArray>& controls) {
    auto m = std::make_unique<Mirror>();
    const int n = controls.size();
    m->items.assign(size_t(n + 1), nullptr);
    m->reals.assign(size_t(n + 1), 1.5);
    m->flags.assign(size_t(n + 1), 1);
    m->texts.assign(size_t(n + 1), {});
    Init(m->dialog, m->items.data(), name.constData(), name.constData(), int16_t(n));
    static const int kinds[] = {kCheckBox, kDrag, kEditText, kLabel};
    for (int i = 1; i <= n; ++i)
      InitItem(m->dialog, i, kinds[i % 4], controls.at(i - 1).constData(), true, "text");
    Open(m->dialog, nullptr, nullptr, false);
    m->window = std::make_unique<CoreDialog>(&pool);
    m->window->setName(name);
    // Laid out as a real window is: controls side by side, none on top of another.
    auto* grid = new QGridLayout(m->window.get());
    for (int i = 1; i <= n; ++i) {
      const QString key = QString::fromLatin1(name + '_' + controls.at(i - 1));
      QWidget* w = nullptr;
      switch (kinds[i % 4]) {
        case kCheckBox:
          w = new QCheckBox(m->window.get());
          BindItem(m->dialog, i, &m->flags[size_t(i)], nullptr, nullptr);
          break;
        case kDrag:
          w = new DragBox(m->window.get());
          SetItemNumber(m->dialog, i, "mV", kFixedMode, kLongReal, 10, 2, 0.5, -100, 100, 1.0, false, 0);
          BindItem(m->dialog, i, &m->reals[size_t(i)], nullptr, nullptr);
          break;
        case kEditText:
          w = new QLineEdit(m->window.get());
          std::strcpy(m->texts[size_t(i)].data(), "value");
          SetItemBuffer(m->dialog, i, m->texts[size_t(i)].data(), 31);
          break;
        default:
          w = new QLabel(m->window.get());
          break;
      }
      w->setObjectName(key);
      grid->addWidget(w, (i - 1) / 12, (i - 1) % 12);
      ++this->controls;
    }
    Show(m->dialog);
    pool.registerDialog(m->window.get(), true);
    mirrors.push_back(std::move(m));
  }

  void markAllChanged(bool changeValues) {
    for (auto& m : mirrors) {
      m->dialog.Changed = true;
      for (int i = 1; i <= m->dialog.ItemCount; ++i) {
        m->items[size_t(i)]->ItemChanged = true;
        if (changeValues) m->reals[size_t(i)] += 0.5;
      }
    }
  }
};

Setup& Bench() {
  App();
  static Setup s;
  return s;
}

// Nothing changed in the core: the steady state of every tick.
void BM_PassIdle(benchmark::State& state) {
  Setup& s = Bench();
  for (auto _ : state) s.pool.synchronize();
  state.counters["controls"] = s.controls;
}
BENCHMARK(BM_PassIdle)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// Every item of every dialog marked changed: all controls are refreshed in one
// pass, with the same values (0) or with a new value in every drag box (1).
void BM_PassAllChanged(benchmark::State& state) {
  Setup& s = Bench();
  for (auto _ : state) {
    state.PauseTiming();
    s.markAllChanged(state.range(0) != 0);
    state.ResumeTiming();
    s.pool.synchronize();
  }
  state.counters["controls"] = s.controls;
}
BENCHMARK(BM_PassAllChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(3);

constexpr double kGoalSeconds = 2.5e-3;

// Keeps the fastest repetition of each benchmark: on a shared machine the least disturbed run
// is the fair one.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> best;  // seconds per pass
  bool failed = false;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) {
        failed = true;
        continue;
      }
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      const double t = r.real_accumulated_time / double(r.iterations);
      auto it = best.find(name);
      if (it == best.end() || t < it->second) best[name] = t;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  bool missed = false;
  std::printf("\n%-24s %10s\n", "pass", "ms");
  for (const auto& [name, seconds] : collector.best) {
    const bool held = name.rfind("BM_PassAllChanged", 0) == 0;  // the idle pass has no goal of its own
    const bool ok = !held || seconds <= kGoalSeconds;
    missed = missed || !ok;
    std::printf("%-24s %10.3f%s\n", name.c_str(), seconds * 1e3, ok ? "" : " !");
  }
  if (collector.failed) {
    std::fprintf(stderr, "a benchmark failed\n");
    return 1;
  }
  if (missed) {
    std::fprintf(stderr, "passes marked ! miss their goal of %.1f ms\n", kGoalSeconds * 1e3);
    return 2;
  }
  return 0;
}
