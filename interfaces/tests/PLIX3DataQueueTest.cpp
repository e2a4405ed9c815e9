// The PLIX 3 driver's frame queue: idle as the driver builds it, and once its threads are
// started its dispatcher takes the frames last first while its watchdog reports the list's size.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <memory>
#include <mutex>
#include <vector>

#include "interfaces/PLIX3DataQueue.h"
#include "interfaces/PLIX3Driver.h"

namespace {

// Runs the test thread's events (the workers' reports are queued to it) until `done`.
template <class F>
bool WhenProcessed(F done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

PLIX_Frame QueueFrame(qint16 k) { return PLIX_Frame{{0, {k, qint16(-k)}}, {3, {qint16(10 * k)}}}; }

}  // namespace

TEST(Plix3DataQueue, TheDriversQueueStaysIdle) {
  CPLIX3DataQueue& q = PLIX3::FrameQueue();
  EXPECT_FALSE(q.running());
  EXPECT_EQ(q.size(), 0);
}

TEST(Plix3DataQueue, StartedWorkersMoveTheFramesAndStopOnRequest) {
  // The workers report to this thread's event loop.
  int argc = 1;
  char name[] = "PLIX3DataQueueTest";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
  std::vector<int> sizes;
  CPLIX3DataQueue q(&sizes, nullptr,
                    [](void* user, int n) { static_cast<std::vector<int>*>(user)->push_back(n); });
  for (qint16 k = 1; k <= 3; ++k) q.append(QueueFrame(k));
  std::mutex lock;
  std::vector<PLIX_Frame> taken;
  QObject::connect(q.dispatcher(), &CPLIX3DataQueueDispatcher::nextFrame, q.dispatcher(),
                   [&](PLIX_Frame f) {
                     std::lock_guard<std::mutex> g(lock);
                     taken.push_back(f);
                   }, Qt::DirectConnection);
  EXPECT_FALSE(q.running()) << "building the queue starts nothing";

  q.startThreads();
  Q_EMIT q.watchdogWork(0, 1);
  Q_EMIT q.dispatchWork(0);
  auto takenCount = [&] {
    std::lock_guard<std::mutex> g(lock);
    return taken.size();
  };
  ASSERT_TRUE(WhenProcessed([&] { return takenCount() == 3 && !sizes.empty() && sizes.back() == 0; }));
  EXPECT_EQ(q.size(), 0);
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(taken, (std::vector<PLIX_Frame>{QueueFrame(3), QueueFrame(2), QueueFrame(1)}));
  }
  for (size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i], sizes[i - 1]) << i;

  // A frame added later is taken too while the workers run.
  q.append(QueueFrame(7));
  ASSERT_TRUE(WhenProcessed([&] { return takenCount() == 4; }));

  Q_EMIT q.watchdogStop();
  Q_EMIT q.dispatchStop();
  EXPECT_TRUE(WhenProcessed([&] { return !q.running(); })) << "each worker ends its loop and its thread";
}
