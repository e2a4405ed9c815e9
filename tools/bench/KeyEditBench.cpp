// The key bindings editor over a pool the size of the program's functions table (about 1,500
// Actions in 30 windows and 10 menus, one in ten with a key): the worst key press (a key no one
// holds, caught by a window's key filter, so that the global list and every menu are walked),
// building the tree and the Default Set, loading a set and applying one.
#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/ActionPool.h"
#include "app/CoreDialog.h"
#include "app/ListBox.h"
#include "tools/KeyEdit.h"

namespace {

// Fills one ActionPool with windows and menus and times four KeyEdit operations on it. SharedPool
// starts the application, then builds the pool on first use. The benchmarks share that pool, so
// what one leaves in it or in the settings file is there for the next. The counts give 30 * 40 +
// 10 * 30 = 1,500 table lines.
constexpr int kWindows = 30, kButtons = 40, kMenus = 10, kItems = 30;
const char* const kKeys[] = {"F1", "CTRL+1", "ALT+2", "SHIFT+3", "NUM+4", "CTRL+SHIFT+5", "A", "B", "META+C", "ALT+D"};

// Global because the settings file callback captures nothing; the Pool constructor fills it before
// installing the callback.
QString gFile;

// Members are destroyed in reverse order: menus and windows go before the pool they were
// registered with, and the temporary folder goes last.
struct Pool {
  QTemporaryDir dir;
  ActionPool pool;
  std::vector<std::unique_ptr<CoreDialog>> windows;
  std::vector<std::unique_ptr<QMenu>> menus;

  Pool() {
    gFile = dir.filePath("keys.ini");
    CoreDialog::setSettingsFileOf([] { return gFile; });
    QByteArray table = ";FUNCTIONS, v3  bench\n";
    int n = 0;
    auto line = [&](const QByteArray& key) {
      table += "      " + key + "  \"x\"";
      // Every tenth line gets a key and every thirtieth is Global too: n = 30 is W0_B30 with
      // kKeys[3], SHIFT+3, Global. That makes 150 keyed lines, 50 of them Global, with each key
      // string used 15 times.
      if (n % 10 == 0) table += QByteArray("  Key=\"") + kKeys[(n / 10) % 10] + "\"" + (n % 30 == 0 ? " Global" : "");
      table += "\n";
      ++n;
    };
    for (int w = 0; w < kWindows; ++w)
      for (int b = 0; b < kButtons; ++b) line("W" + QByteArray::number(w) + "_B" + QByteArray::number(b));
    for (int m = 0; m < kMenus; ++m)
      for (int i = 0; i < kItems; ++i) line("M" + QByteArray::number(m) + "_I" + QByteArray::number(i));
    QBuffer buffer(&table);
    buffer.open(QIODevice::ReadOnly);
    pool.readFunctions(buffer);
    for (int w = 0; w < kWindows; ++w) {
      auto* d = new CoreDialog(&pool);
      d->setName("W" + QByteArray::number(w));
      // The object names repeat the keys written to the table, W0_B0 to W29_B39.
      for (int b = 0; b < kButtons; ++b)
        (new QPushButton(d))->setObjectName(QString("W%1_B%2").arg(w).arg(b));
      windows.emplace_back(d);
      pool.registerDialog(d);
    }
    for (int m = 0; m < kMenus; ++m) {
      auto* menu = new QMenu;
      const QByteArray name = "M" + QByteArray::number(m);
      menu->setObjectName(QString::fromLatin1(name));
      for (int i = 0; i < kItems; ++i) menu->addAction("x")->setObjectName(QString("M%1_I%2").arg(m).arg(i));
      pool.registerMenu(name, menu);
      pool.registerDialog(menu);
      menus.emplace_back(menu);
    }
    pool.primePool(true);
    for (const QByteArray& k : pool.actions().keys()) pool.setVisible(k, true);
  }
};

QApplication& App() {
  // QApplication refers to argc and argv for its whole life, so they are static. It picks the
  // platform while it is constructed, so the variable must be set first.
  static int argc = 1;
  static char name[] = "KeyEditBench";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

Pool& SharedPool() {
  // Widgets need a running application. Since app is complete before p is built, p is also
  // destroyed before it.
  App();
  static Pool p;
  return p;
}

void BM_DispatchUnheldKey(benchmark::State& state) {
  Pool& p = SharedPool();
  KeyEdit keys(&p.pool);
  keys.setupModel();
  // Ctrl+Alt+Q matches none of the strings in kKeys.
  QKeyEvent event(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
  for (auto _ : state) benchmark::DoNotOptimize(keys.dispatchKey(&event));
}
BENCHMARK(BM_DispatchUnheldKey)->Unit(benchmark::kMicrosecond);

void BM_SetupModel(benchmark::State& state) {
  Pool& p = SharedPool();
  for (auto _ : state) {
    // Building and destroying the editor counts towards the measured time.
    KeyEdit keys(&p.pool);
    keys.setupModel();
    benchmark::DoNotOptimize(keys.keyMaps().size());
  }
}
BENCHMARK(BM_SetupModel)->Unit(benchmark::kMillisecond);

void BM_LoadKeySet(benchmark::State& state) {
  Pool& p = SharedPool();
  KeyEdit keys(&p.pool);
  keys.setupModel();
  keys.saveKeySet();
  int set = 0;
  for (auto _ : state) {
    keys.loadKeySet(set);
    // Goes 0, 1, 0, 1, so no pass reloads the set of the pass before.
    set = 1 - set;
  }
}
BENCHMARK(BM_LoadKeySet)->Unit(benchmark::kMillisecond);

void BM_ApplyKeySet(benchmark::State& state) {
  Pool& p = SharedPool();
  KeyEdit keys(&p.pool);
  keys.setupModel();
  for (auto _ : state) keys.applyKeySet(0);
}
BENCHMARK(BM_ApplyKeySet)->Unit(benchmark::kMillisecond);

}  // namespace
