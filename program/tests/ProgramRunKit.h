#pragma once
// What the program-level tests share to drive a running program from inside its own process:
// waiting for a state while events are processed, finding windows, and the "key value" report
// a child process hands back to its parent test.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/TestRunSwitches.h"

#include "app/Action.h"
#include "app/ActionQueue.h"
#include "app/Alert.h"
#include "app/PState.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/WinMain.h"
#include "protocol/ProtEditor.h"
#include "acquisition/SimBoardDriver.h"
#include "display/GetFile.h"
#include "settings/Configuration.h"
#include "settings/ConfigurationForm.h"
#include "settings/Startup.h"
#include "trees/Bundle.h"
#include "trees/StimPool.h"
#include "trees/Tree.h"
#include "trees/PulsTree.h"
#include <QtCore/QRegularExpression>
#include "tools/ErrorLog.h"

#include <algorithm>
#include <atomic>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <QtCore/QString>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFileSystemModel>
#include <QtCore/QFileInfo>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <map>
#include <memory>

namespace ProgramRunKit {

// ---------------------------------------------------------------- the test's time

// Every wait of a test ends inside the test's time limit and says what it waited for: a test
// killed from outside says nothing. CTest's limit comes in QG_TEST_TIME_LIMIT (seconds from
// this process's start); a child gets the moment its parent stops waiting for it in
// QG_TEST_DEADLINE (ms since the epoch). Without either (a run by hand) waits keep their own
// lengths.
inline const qint64 kProcessStartMs = QDateTime::currentMSecsSinceEpoch();

inline qint64 TestDeadline()
{
    static const qint64 deadline = [] {
        bool ok = false;
        const qint64 given = qEnvironmentVariable("QG_TEST_DEADLINE").toLongLong(&ok);
        if (ok && given > 0)
            return given;
        const double limit = qEnvironmentVariable("QG_TEST_TIME_LIMIT").toDouble(&ok);
        return ok && limit > 0 ? kProcessStartMs + qint64(limit * 1000) : qint64(0);
    }();
    return deadline;
}

// The time left before the deadline; without one, as good as unlimited.
inline qint64 TestMsLeft()
{
    const qint64 deadline = TestDeadline();
    return deadline > 0 ? deadline - QDateTime::currentMSecsSinceEpoch() : qint64(1) << 40;
}

// `ms`, shortened so that `reserve` is left before the deadline (never below 0).
inline int WithinTestTime(int ms, qint64 reserve)
{
    return int(std::max<qint64>(0, std::min<qint64>(ms, TestMsLeft() - reserve)));
}

// A failed wait leaves the rest of the deadline to the failure's report and the program's quit.
constexpr qint64 kWaitReserveMs = 5000;
// A child's parent waits this much longer than the child itself may run.
constexpr qint64 kChildReserveMs = 4000;

// The waits under way, innermost last, for the watch below.
struct OpenWaits {
    std::mutex lock;
    std::vector<std::string> places;
    static OpenWaits& get()
    {
        static OpenWaits w;
        return w;
    }
};

class WaitPlace {
public:
    WaitPlace(const char* file, int line)
    {
        const char* slash = std::strrchr(file, '/');
        m_text = std::string(slash ? slash + 1 : file) + ":" + std::to_string(line);
        std::lock_guard<std::mutex> g(OpenWaits::get().lock);
        OpenWaits::get().places.push_back(m_text);
    }
    ~WaitPlace()
    {
        std::lock_guard<std::mutex> g(OpenWaits::get().lock);
        auto& places = OpenWaits::get().places;
        const auto it = std::find(places.rbegin(), places.rend(), m_text);
        if (it != places.rend())
            places.erase(std::next(it).base());
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// A second before the deadline a process still running says which waits were open and ends
// itself, whatever holds its threads: the parent then shows that instead of a mute kill.
inline bool StartTestWatch()
{
    if (TestDeadline() <= 0)
        return false;
    std::thread([] {
        while (TestMsLeft() > 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(500, TestMsLeft() - 1000)));
        std::string places;
        {
            std::lock_guard<std::mutex> g(OpenWaits::get().lock);
            for (const std::string& p : OpenWaits::get().places)
                places += " " + p;
        }
        std::fprintf(stderr, "\nThe test's time is over; waits still open (innermost last):%s\n",
                     places.empty() ? " none" : places.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(124);
    }).detach();
    return true;
}
inline const bool kTestWatchStarted = StartTestWatch();

// How a wait that ends without its state is told. `Quiet` is for a wait that may rightly end
// so, as the control crawl's look for what a click left: it writes nothing on stderr, where the
// program's own lines are looked for.
enum class WaitNote { Say, Quiet };

// Waits for `condition` while this thread's events are processed, up to `ms` and never past the
// test's time; a wait that ends without its state says where it was, unless told to be quiet.
template <class F>
bool WaitFor(F condition, int ms = 20000, WaitNote note = WaitNote::Say, const char* file = __builtin_FILE(),
             int line = __builtin_LINE())
{
    const int allowed = WithinTestTime(ms, kWaitReserveMs);
    const WaitPlace place(file, line);
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < allowed)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (condition())
        return true;
    // Cut short, the wait could not tell whether its state would come: the test has failed.
    if (allowed < ms)
        ADD_FAILURE_AT(file, line) << "waited " << allowed << " of " << ms
                                   << " ms for a state that did not come: the test's time is almost over";
    else if (note == WaitNote::Say)
        std::fprintf(stderr, "%s: waited %d ms for a state that did not come\n", place.text().c_str(), allowed);
    return false;
}

// Waits until the core thread has handled every event posted before this call (a marker that
// no window takes goes through the queue behind them), then runs `read` on the core thread
// itself, between two of its events: what the core changes (the pool's sequences, for example)
// is read there whole, never while the core is replacing it.
inline bool OnCore(const std::function<void()>& read, int ms = 20000)
{
    static int serial = 0;
    const QByteArray marker = "ProgramRunKit_CaughtUp " + QByteArray::number(++serial);
    auto done = std::make_shared<std::atomic<bool>>(false);
    ActionQueue* queue = ActionQueue::instance();
    if (!queue)
        return false;
    QObject receiver;
    QObject::connect(queue, &ActionQueue::sigDoneEvent, &receiver,
                     [done, marker, read](const QByteArray& t) {
                         if (t != marker)
                             return;
                         if (read)
                             read();
                         *done = true;
                     },
                     Qt::DirectConnection);
    emit queue->sigPostEvent(marker);
    return WaitFor([done] { return done->load(); }, ms);
}

// Waits until the core thread has handled every event posted before this call. What the core
// changed for those events is then safe to read here until the user acts again.
inline bool CoreCaughtUp(int ms = 20000) { return OnCore(nullptr, ms); }

// Waits until this thread has handled every event posted to it before this call. What the core
// handed to the windows before it caught up (a sweep's plot built on this thread's time) has
// then reached them: call it after CoreCaughtUp or OnCore.
inline bool WindowsCaughtUp(int ms = 20000)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [done] { *done = true; }, Qt::QueuedConnection);
    return WaitFor([done] { return done->load(); }, ms);
}

inline QString Env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

inline QWidget* Window(const char* name)
{
    Quellograph* p = ProgramStart::program();
    return p ? p->findWindow(name).data() : nullptr;
}

inline ProtEditor* ProtocolEditor()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<ProtEditor*>(w))
            return e;
    return nullptr;
}

// The protocol file `pro` with one protocol named `protocol` that repeats sweeps of `sequence`,
// loaded in the protocol editor. The editor, or null (the failure said) when the file cannot be
// written, there is no editor or it does not load the file.
inline ProtEditor* LoadSweepProtocol(const QString& pro, const QString& protocol, const QString& sequence)
{
    {
        QFile f(pro);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            ADD_FAILURE() << "cannot write " << pro.toStdString();
            return nullptr;
        }
        f.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"" + protocol.toLatin1() + "\"\nREPEAT: sweeps 0s\nSweep: \"" +
                sequence.toLatin1() + "\",\"\",\"\"\nEND_REPEAT\n\n");
    }
    ProtEditor* editor = ProtocolEditor();
    if (!editor) {
        ADD_FAILURE() << "no protocol editor";
        return nullptr;
    }
    if (!editor->loadProtocolFile(pro, false)) {
        ADD_FAILURE() << "the protocol editor did not load " << pro.toStdString();
        return nullptr;
    }
    return editor;
}

inline bool Shown(const char* name)
{
    QWidget* w = Window(name);
    return w && w->isVisible();
}

// One "key value" line appended to the report in `dir`.
inline void AppendReport(const QString& dir, const QString& key, const QString& value)
{
    QFile f(dir + "/report.txt");
    if (f.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&f) << key << ' ' << value << '\n';
}

inline std::map<QString, QString> ReadReport(const QString& dir)
{
    std::map<QString, QString> r;
    QFile f(dir + "/report.txt");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return r;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const int blank = line.indexOf(' ');
        if (blank > 0)
            r[line.left(blank)] = line.mid(blank + 1);
    }
    return r;
}

// ---------------------------------------------------------------- driving the program

// `path` chosen in a file dialog as a user who types it: once the name field has the focus,
// the dialog's selectFile leaves the proposed name there, and the dialog would take that one.
inline void ChooseFile(QFileDialog* d, const QString& path)
{
    d->selectFile(path);
    if (auto* name = d->findChild<QLineEdit*>("fileNameEdit"))
        name->setText(path);
}

// Chooses `file` in the file dialog `d` and accepts it once the choice holds. A file dialog
// lists its folder in the background and may put back the file it was opened with when the
// listing arrives: a choice accepted at once can come back as that file. So the choice is
// made, seen to hold on a later look with the folder listed, and only then accepted. Returns
// whether the dialog was accepted; false means "look again".
inline bool ChooseInFileDialog(QFileDialog* d, const QString& file)
{
    QString wanted = QFileInfo(file).absoluteFilePath();
    // A save dialog puts its filter's extension to a name typed without one.
    if (!d->defaultSuffix().isEmpty() && QFileInfo(wanted).suffix().isEmpty() && !QFileInfo(wanted).isDir())
        wanted += "." + d->defaultSuffix();
    const bool chosen = QFileInfo(d->selectedFiles().value(0)).absoluteFilePath() == wanted;
    const bool held = chosen && d->property("qgChoice").toString() == wanted;
    if (!chosen)
        ChooseFile(d, file);
    d->setProperty("qgChoice", chosen ? wanted : QString());
    const int looks = held ? d->property("qgLooks").toInt() + 1 : 0;
    d->setProperty("qgLooks", looks);
    auto* model = d->findChild<QFileSystemModel*>();
    const bool listed = !model || model->rowCount(model->index(d->directory().absolutePath())) > 0;
    // An empty folder never lists a row: after half a second of a held choice it is taken.
    if (!held || (!listed && looks < 50))
        return false;
    QMetaObject::invokeMethod(d, "accept");
    return true;
}

// Watches for the first modal window that `act` takes (returns true for); other modal windows
// are left to their own answerers. Message boxes no one takes are written out and closed, so
// that a run never hangs on an unexpected question.
// `key`, when given, is the text of the box the answerer waits for: the quit's own answers
// leave a box alone that a script has already chosen an answer for, since two answerers of one
// box would race on their timers for which button it gets.
class Answerer : public QObject {
public:
    explicit Answerer(std::function<bool(QWidget*)> act, const QString& key = QString())
        : m_act(std::move(act)), m_key(key)
    {
        if (!m_key.isEmpty())
            Pending().append(m_key);
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || m_done)
                return;
            if (m_act(w)) {
                m_done = true;
                m_timer.stop();
                if (!m_key.isEmpty())
                    Pending().removeOne(m_key);
                deleteLater();
            }
        });
        m_timer.start();
    }

    // Whether an answerer still waits for a box whose text and `text` overlap.
    static bool Awaits(const QString& text)
    {
        for (const QString& k : Pending())
            if (k.contains(text) || text.contains(k))
                return true;
        return false;
    }

private:
    static QStringList& Pending()
    {
        static QStringList keys;
        return keys;
    }

    std::function<bool(QWidget*)> m_act;
    QString m_key;
    QTimer m_timer;
    bool m_done = false;
};

// The button of `box` whose text reads `button` clicked; false when the box has none.
inline bool ClickButton(QMessageBox* box, const QString& button)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text().trimmed() == button) {
            b->click();
            return true;
        }
    return false;
}

// The next message box whose text contains `text` gets the button `button`. `seen` must live
// until the process ends: an answerer whose box has not come yet keeps waiting, also through
// the quit, and a box that comes late must not write into a finished function's stack.
inline void Answer(const QString& text, const QString& button, bool* seen = nullptr)
{
    new Answerer([text, button, seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->text().contains(text))
            return false;
        if (seen)
            *seen = true;
        if (ClickButton(box, button))
            return true;
        ADD_FAILURE() << "no button " << button.toStdString() << " on " << box->text().toStdString();
        return false;
    }, text);
}

// `button` for the box of `text` unless the script has already chosen an answer for it.
inline void AnswerUnlessAwaited(const QString& text, const QString& button)
{
    if (!Answerer::Awaits(text))
        Answer(text, button);
}

// The data file's question (new, read, quit) answered with `button` when it comes.
inline void AnswerDataFileQuestion(QPushButton* GetFile::*button)
{
    new Answerer([button](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (d)
            QTest::mouseClick(d->*button, Qt::LeftButton);
        return d != nullptr;
    });
}

// The data file's question put away unanswered when it comes, as its window's close does: the
// start goes on without a data file.
inline void DeclineDataFileQuestion()
{
    new Answerer([](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (d)
            QMetaObject::invokeMethod(d, "reject");
        return d != nullptr;
    });
}

// The next file dialog chooses `path` and accepts, as a user who types the name does;
// `answered` (which must outlive the answerer) is set when it did.
inline void AnswerFileDialog(const QString& path, bool* answered = nullptr)
{
    new Answerer([path, answered](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d || !ChooseInFileDialog(d, path))
            return false;
        if (answered)
            *answered = true;
        return true;
    });
}

// The answer the quit gives the solution editor's question: the built-in pool of a first start
// is not kept unless a test says so.
inline QString& SolutionPoolAnswer()
{
    static QString answer = QStringLiteral("Don't Save");
    return answer;
}

// The answer the quit gives the stimulus editor's question; empty: a pool edited in the editor
// is kept ("Save"), the stand-in for a pool file the start could not read is not.
inline QString& StimulusPoolAnswer()
{
    static QString answer;
    return answer;
}

// App menu, "Quit"; a program that never started (no hardware chosen) is ended.
inline void Quit()
{
    // The question at quit: keep the configuration, so the next start knows the hardware.
    AnswerUnlessAwaited(QStringLiteral("- Exit:"), QStringLiteral("Save and Exit"));
    // A protocol pool the run changed (or the stand-in of a later start without its file) is
    // not kept.
    AnswerUnlessAwaited(QStringLiteral("The Protocol-Pool was modified:"), QStringLiteral("Don't Save"));
    AnswerUnlessAwaited(QStringLiteral("The Solution-Pool was modified:"), SolutionPoolAnswer());
    // A pool edited in the stimulus editor is kept for the next start.
    if (auto* seq = StimPool::current ? StimPool::current.data() : nullptr; seq && seq->converted) {
        QString answer = StimulusPoolAnswer();
        if (answer.isEmpty())
            answer = seq->unreadPath.isEmpty() ? QStringLiteral("Save") : QStringLiteral("Don't Save");
        AnswerUnlessAwaited(QStringLiteral("The Stimulus-Pool was modified"), answer);
    }
    Quellograph* p = ProgramStart::program();
    // A user waits until the program has finished what it does (a replay of many sweeps from
    // a long file); quitting while it is busy is refused and would leave the run waiting.
    if (!WaitFor([p] { return !p->pstate() || !p->pstate()->activeUninterrupted(); }, 60000))
        ADD_FAILURE() << "the program stayed busy; ending it";
    const ActionPtr key = p->actionOf("File_Quit");
    QAction* quit = p->menuAction("File_Quit");
    if (quit && key && key->isLinked() && !(p->pstate() && p->pstate()->activeUninterrupted()))
        quit->trigger();
    else
        p->terminate();
}

// A later start on this machine, which has no amplifier: the stored amplifier is tried first,
// the start-up asks, and every box that offers "Run Without Hardware" is answered with it.
inline void RunWithoutHardwareWhenAsked() { TestRunSwitches::AnswerRunWithoutHardware(); }

// Runs the program's entry with the script started once the program's event loop runs (the
// start-up may process events before it). A test that set QG_TEST_WITHOUT_HARDWARE in its own
// process gets RunWithoutHardwareWhenAsked.
inline void RunProgram(std::function<void()> script)
{
    if (qEnvironmentVariableIsSet("QG_TEST_WITHOUT_HARDWARE"))
        RunWithoutHardwareWhenAsked();
    auto* watchdog = new QTimer();
    watchdog->setInterval(3000);
    // A box is unexpected when it is still open at the next look: one that has just come up
    // belongs to the answerers until then, however late a loaded machine lets them run.
    QObject::connect(watchdog, &QTimer::timeout, [] {
        static QPointer<QMessageBox> seen;
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box != seen) {
            seen = box;
            return;
        }
        QString names;
        for (QAbstractButton* b : box->buttons())
            names += "[" + b->text() + "]";
        ADD_FAILURE() << "unexpected box: " << box->text().toStdString() << names.toStdString();
        box->close();
    });
    watchdog->start();
    auto* starter = new QTimer();
    starter->setInterval(20);
    QObject::connect(starter, &QTimer::timeout, [starter, script] {
        // Not inside a message box or dialog of the start-up (a stored amplifier asking for its
        // tables before the program's loop runs): the script's own waits would keep that
        // dialog's loop from returning. The program's own loop turns quitting on the last
        // window off as it is entered.
        if (QThread::currentThread()->loopLevel() < 1 || !ProgramStart::program() || !Alert::openBoxes().isEmpty()
            || QApplication::quitOnLastWindowClosed())
            return;
        starter->stop();
        starter->deleteLater();
        script();
        if (ProgramStart::program())
            Quit();
    });
    starter->start();
    WinMain::Main("", ProgramStart::plan());
}

// A check box clicked on its indicator, as a user aims: a box wider than its text (the
// Startup dialog's "Simulate Amplifier") does not take a click in its middle.
inline void ClickCheckBox(QCheckBox* box)
{
    QStyleOptionButton o;
    o.initFrom(box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, box).center());
}

// In the Startup dialog, the amplifier of that row (say "Vesk 40") chosen with "Simulate
// Amplifier" off, so that the start runs on the simulated driver's own amplifier; with
// `withoutHardware`, "Run Without Hardware" on instead.
inline void ChooseAmplifierRow(const char* amplifier, bool withoutHardware = false)
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    const QList<QListWidgetItem*> row = startup->amplList->findItems(QString::fromLatin1(amplifier), Qt::MatchExactly);
    ASSERT_EQ(row.size(), 1) << amplifier;
    startup->amplList->setCurrentItem(row.first());
    if (startup->virtualBox->isChecked() != withoutHardware)
        ClickCheckBox(startup->virtualBox);
    ASSERT_EQ(startup->virtualBox->isChecked(), withoutHardware) << "the click missed \"Simulate Amplifier\"";
}

// The oscilloscope, opened from the Windows menu when the start has not shown it yet.
inline void ShowTheOscilloscope()
{
    if (!WaitFor([] { return Shown("Oscilloscope"); }, 3000))
        if (QAction* open = ProgramStart::program()->menuAction("Windows_Oscilloscope"))
            open->trigger();
    ASSERT_TRUE(WaitFor([] { return Shown("Oscilloscope"); })) << "no oscilloscope";
}

// The first start on the simulated driver: the hardware dialog with the KORV 5 USB amplifier
// and "Simulate Amplifier" left off, the windows, a new data file `file`. What the user was
// asked ("asked") and the data file ("file") go into the report in `reportDir`. Without
// `answerDataFile` the user leaves the data file's question up (another program answers it).
inline void StartOnTheSimulatedDriver(const QString& file, const QString& reportDir, bool answerDataFile = true)
{
    ASSERT_NO_FATAL_FAILURE(ChooseAmplifierRow("KORV 5 USB"));
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_FALSE(startup->virtualBox->isChecked());
    // The data file's dialog, when the start asks for one. The answerer goes once the file is
    // open: left waiting, it would take a later dialog and fight that dialog's own answerer.
    QPointer<Answerer> dataFile;
    if (answerDataFile) {
        AnswerDataFileQuestion(&GetFile::GetFile_Create);
        dataFile = new Answerer([file](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (d) {
                if (d->windowTitle().startsWith("Find"))
                    return false;  // a calibration table: see below
                if (!ChooseInFileDialog(d, file))
                    return false;
            }
            return d != nullptr;
        });
    }
    // The simulated amplifier comes without its calibration tables: the user does not find them
    // and goes on with the default scaling.
    auto* tables = new QTimer();
    tables->setInterval(10);
    QObject::connect(tables, &QTimer::timeout, [reportDir] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && d->windowTitle().startsWith("Find")) {
            AppendReport(reportDir, "asked", d->windowTitle());
            QMetaObject::invokeMethod(d, "reject");
        } else if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith("No ")) {
            for (QAbstractButton* b : box->buttons())
                if (b->text().trimmed() == "Continue") {
                    AppendReport(reportDir, "asked", box->text());
                    b->click();
                }
        }
    });
    tables->start();
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    const bool started = WaitFor([] { return Shown("Control"); });
    tables->stop();
    tables->deleteLater();
    ASSERT_TRUE(started) << "the program did not start";
    EXPECT_FALSE(PState::VirtualHardware());
    EXPECT_TRUE(BoardSeam::Simulated().isOpen()) << "the simulated board is not the board in use";
    ASSERT_NO_FATAL_FAILURE(ShowTheOscilloscope());
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
    delete dataFile.data();
    AppendReport(reportDir, "file", bundle->filePath());
}

// ---------------------------------------------------------------- a program life in a child

// A child's report folder read back once; a key the child did not write reads empty.
struct ReportFile {
    explicit ReportFile(const QString& dir) : values(ReadReport(dir)) {}
    QString operator()(const QString& key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? QString() : it->second;
    }
    std::map<QString, QString> values;
};

// A perfusion device file `name`.ddt holding `text` in the program's own device folder: that
// folder is shared by every run, so the file goes with this object whatever the outcome.
struct PerfusionDeviceFile {
    PerfusionDeviceFile(const QString& name, const QString& text)
        : path(QCoreApplication::applicationDirPath() + "/Devices/Perfusion/" + name + ".ddt")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        const QByteArray bytes = text.toUtf8();
        written = f.open(QIODevice::WriteOnly | QIODevice::Text) && f.write(bytes) == bytes.size();
    }
    ~PerfusionDeviceFile() { QFile::remove(path); }
    PerfusionDeviceFile(const PerfusionDeviceFile&) = delete;
    PerfusionDeviceFile& operator=(const PerfusionDeviceFile&) = delete;
    QString path;
    bool written = false;
};

// How a child ended: its exit code (-1 not started, -2 crashed, -3 killed after its time) and
// everything it wrote.
struct Child {
    int exitCode = -1;
    QString output;
};

// `extra` with the child's deadline: a second before its parent stops waiting for it after
// `ms`, so that the child says what it waited for rather than being killed.
inline QProcessEnvironment ChildTime(QProcessEnvironment extra, int ms)
{
    extra.insert("QG_TEST_DEADLINE", QString::number(QDateTime::currentMSecsSinceEpoch() + ms - 1000));
    return extra;
}

// Runs the disabled test `filter` of this test binary in a child process with its own home
// folder and the variables of `extra` (the program object lives once per process); a child
// still running after `ms`, or at the end of the test's own time, is killed, so that its
// output is shown inside the test's limit.
// Starts the disabled test `filter` of this test binary in `p` with its own home folder and the
// variables of `extra`, its output and errors in one channel; `wrapper` (a program and its
// arguments, such as a virtual screen's) runs it when given. False when it did not start.
inline bool StartChild(QProcess& p, const QString& filter, const QString& home, const QProcessEnvironment& extra,
                       const QStringList& wrapper = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The limit counts from the test's start, not the child's: a child a test watches itself
    // ends before the test does.
    env.remove("QG_TEST_TIME_LIMIT");
    if (TestDeadline() > 0)
        env.insert("QG_TEST_DEADLINE", QString::number(TestDeadline() - kChildReserveMs));
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert(extra);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList test = {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter};
    if (wrapper.isEmpty())
        p.start(QCoreApplication::applicationFilePath(), test);
    else
        p.start(wrapper.front(), wrapper.mid(1) + QStringList{QCoreApplication::applicationFilePath()} + test);
    return p.waitForStarted(20000);
}

// How the child `filter` in `p` ended, `finished` when it did within its time.
inline Child EndOfChild(QProcess& p, const QString& filter, bool finished, int ms)
{
    Child c;
    // The start-up's routine notices would push the child's failure out of a shortened log.
    QStringList lines = QString::fromLocal8Bit(p.readAll()).split('\n');
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString& l) {
                                   return l.startsWith("WARNING: possibly unmapped FUNCTION") ||
                                          l.startsWith("This plugin does not support");
                               }),
                lines.end());
    c.output = lines.join('\n');
    c.exitCode = !finished ? -3 : p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    if (!finished)
        c.output += QStringLiteral("\nthe child \"%1\" was killed after %2 ms").arg(filter).arg(ms);
    else if (c.exitCode == 124)
        c.output += QStringLiteral("\nthe child \"%1\" ended itself at the end of its %2 ms").arg(filter).arg(ms);
    // A filter that names no test (a child renamed, a typing error) exits 0 having run nothing:
    // that is no pass.
    if (c.exitCode == 0 && c.output.contains(QLatin1String("[==========] 0 tests from"))) {
        c.exitCode = -4;
        c.output += QStringLiteral("\nthe child ran no test: no test matches \"%1\"").arg(filter);
    }
    return c;
}

inline Child RunChild(const QString& filter, const QString& home, const QProcessEnvironment& extra, int ms,
                      const QStringList& wrapper = {})
{
    QProcess p;
    const int allowed = WithinTestTime(ms, kChildReserveMs);
    if (!StartChild(p, filter, home, ChildTime(extra, allowed), wrapper))
        return Child();
    const bool finished = p.waitForFinished(allowed);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    return EndOfChild(p, filter, finished, allowed);
}

// The first start on a fresh home folder, "Run Without Hardware", up to the new data file `file`.
inline void StartWithoutHardwareToNewFile(const QString& file)
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    if (!startup->virtualBox->isChecked())
        ClickCheckBox(startup->virtualBox);
    ASSERT_TRUE(startup->virtualBox->isChecked()) << "the click missed \"Simulate Amplifier\"";
    AnswerDataFileQuestion(&GetFile::GetFile_Create);
    // The data file's dialog, when the start asks for one. The answerer goes once the file is
    // open: left waiting, it would take a later export's dialog and choose the data file.
    QPointer<Answerer> dataFile = new Answerer([file](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        if (!d)
            return false;
        if (!ChooseInFileDialog(d, file))
            return false;
        return true;
    });
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control") && Shown("Oscilloscope"); }));
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
    delete dataFile.data();
}

// The Configuration window opened from the Control window's button, as a user opens it.
inline ConfigurationForm* OpenConfiguration()
{
    QWidget* control = Window("Control");
    auto* button = control ? control->findChild<QAbstractButton*>("Control_Setup") : nullptr;
    EXPECT_NE(button, nullptr);
    if (!button)
        return nullptr;
    if (!Shown("Configuration"))
        QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([] { return Shown("Configuration"); })) << "no Configuration window";
    auto* window = qobject_cast<Configuration*>(Window("Configuration"));
    return window ? window->form() : nullptr;
}

// The next box whose text holds `text`: its picture (when `picture`, as `key`.png), its text (line
// ends as " / ") and sorted buttons into the report of `dir` under `key`, then `button`.
inline void TakeBox(const QString& dir, const QString& text, const QString& key, const QString& button, bool picture)
{
    new Answerer([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->text().contains(text))
            return false;
        if (picture)
            box->grab().save(dir + "/" + key + ".png");
        AppendReport(dir, key, box->text().replace("\r\n", " / ").replace('\n', " / "));
        QStringList labels;
        for (QAbstractButton* b : box->buttons())
            labels << b->text().trimmed();
        labels.sort();
        AppendReport(dir, key + "Buttons", labels.join("|"));
        return ClickButton(box, button);
    }, text);
}

// The Startup dialog's first row (the KORV 5 USB) with its simulated amplifier on the
// simulated driver; the data file the start asks for afterwards is declined.
inline void StartOnTheFirstAmplifierWithoutAFile()
{
    ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    startup->amplList->setCurrentRow(0);
    if (startup->virtualBox->isChecked())
        ClickCheckBox(startup->virtualBox);
    ASSERT_FALSE(startup->virtualBox->isChecked()) << "the click missed \"Simulate Amplifier\"";
    DeclineDataFileQuestion();
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); }));
}

// The Startup dialog's Continue with the hardware chosen there, to the new data file `file`.
inline void ContinueToNewFile(const QString& file)
{
    auto* startup = qobject_cast<Startup*>(Window("Startup"));
    ASSERT_NE(startup, nullptr);
    AnswerDataFileQuestion(&GetFile::GetFile_Create);
    AnswerFileDialog(file);
    QTest::mouseClick(startup->continueButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
}

// The Startup dialog with the amplifier of that row and its simulated amplifier on the
// simulated driver, to the new data file `file`.
inline void StartWithAmplifierToNewFile(const char* amplifier, const QString& file)
{
    ChooseAmplifierRow(amplifier);
    if (::testing::Test::HasFatalFailure())
        return;
    ContinueToNewFile(file);
}

// Answers the start-up's questions: a new data file `file`, no calibration tables (the
// simulated amplifier has none). Made before the program runs: a later start asks for the
// tables before the program's loop is entered. The caller stops and deletes the timer.
inline QTimer* AnswerStartQuestions(const QString& file)
{
    auto* answers = new QTimer();
    answers->setInterval(10);
    QObject::connect(answers, &QTimer::timeout, [file] {
        QWidget* w = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<GetFile*>(w); d && d->isVisible()) {
            QTest::mouseClick(d->GetFile_Create, Qt::LeftButton);
        } else if (auto* f = qobject_cast<QFileDialog*>(w); f && f->isVisible()) {
            if (f->windowTitle().startsWith("Find")) {
                QMetaObject::invokeMethod(f, "reject");
            } else {
                ChooseInFileDialog(f, file);  // looked at again on the next tick until taken
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().startsWith("No ")) {
            for (QAbstractButton* b : box->buttons())
                if (b->text().trimmed() == "Continue")
                    b->click();
        }
    });
    answers->start();
    return answers;
}

// The analysis editor's Load button opening `file`; the pool the start made is not kept.
inline void LoadAnalysisFile(QAbstractButton* load, const QString& file)
{
    Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
    AnswerFileDialog(file);
    QTest::mouseClick(load, Qt::LeftButton);
}

// Runs `protocol` as a double click in the protocol list does and waits up to `ms` for its end:
// the run was seen executing and neither executes, acquires nor runs on to its end any more.
// `started` tells whether it was seen executing at all.
inline bool RunProtocolToEnd(const QModelIndex& protocol, int ms = 60000, bool* started = nullptr)
{
    ProtEditor* editor = ProtocolEditor();
    if (!editor || !protocol.isValid())
        return false;
    static std::atomic<bool> executed;
    executed = false;
    // A run shorter than one look of the wait is seen through the state's own signal.
    const QMetaObject::Connection watch = QObject::connect(
        PState::instance(), &PState::sigStatChanged, PState::instance(),
        [] { executed = executed || PState::Executing(); }, Qt::DirectConnection);
    editor->runProtocol(protocol);
    const bool ended = WaitFor(
        [editor] {
            executed = executed || PState::Executing();
            return executed && !PState::Executing() && !PState::Acquiring() && !editor->runningToEnd;
        },
        ms);
    QObject::disconnect(watch);
    if (started)
        *started = executed;
    return ended;
}

// A run the user is about to start, watched from before the click that starts it: a short run
// that starts and ends between two looks of a wait (a loaded machine lets the core record a
// short series while this thread waits its turn) is still seen, through the state's own signal.
class RunWatch {
public:
    RunWatch()
    {
        auto seen = m_seen;
        m_watch = QObject::connect(
            PState::instance(), &PState::sigAcquiring, PState::instance(),
            [seen](bool on) {
                if (on)
                    *seen = true;
            },
            Qt::DirectConnection);
    }
    ~RunWatch() { QObject::disconnect(m_watch); }
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // The run has begun to acquire (it may have ended since).
    bool started(int ms = 20000) const
    {
        return WaitFor([this] { return *m_seen || PState::Acquiring(); }, ms);
    }
    // The run has begun and is over: nothing acquires or executes any more.
    bool ended(int ms = 20000) const
    {
        return started(ms) && WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, ms);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_seen = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::Connection m_watch;
};

// The texts of the top rows of an item view, in order.
inline QStringList RowTexts(const QAbstractItemView* view)
{
    QStringList l;
    const QAbstractItemModel* m = view ? view->model() : nullptr;
    for (int r = 0; m && r < m->rowCount(view->rootIndex()); ++r)
        l << m->index(r, 0, view->rootIndex()).data().toString();
    return l;
}

// The Control window's sequence list: the list view the action "Control_SequList" shows.
inline QListView* SequenceList()
{
    Quellograph* p = ProgramStart::program();
    const ActionPtr a = p ? p->actionOf("Control_SequList") : ActionPtr();
    QListView* list = nullptr;
    for (const QPointer<QWidget>& w : a ? a->widgets() : QList<QPointer<QWidget>>())
        if (auto* view = qobject_cast<QListView*>(w.data()))
            list = view;
    return list;
}

// Whether a click on `list` is taken: the Control window greys its lists while the program is
// busy and gives them back a moment after a series has ended.
inline bool TakesClicks(const QListView* list)
{
    return list && list->isEnabled() && list->viewport()->isEnabled();
}

// A click and a double click on `row` of `list`, as a user starts a sequence.
inline void DoubleClickRow(QListView* list, const QModelIndex& row)
{
    const QPoint at = list->visualRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Starts the sequence in row `row` of the Control window's sequence list as a user does, once
// the list holds that row.
inline void DoubleClickSequence(int row = 0)
{
    QListView* list = SequenceList();
    ASSERT_NE(list, nullptr) << "no sequence list in the Control window";
    ASSERT_TRUE(WaitFor([list, row] { return list->model() && list->model()->rowCount(list->rootIndex()) > row; }))
        << "no row " << row << " in the sequence list";
    DoubleClickRow(list, list->model()->index(row, 0, list->rootIndex()));
}

// Starts the sequence named `name` in the Control window's sequence list as a user does.
inline void DoubleClickSequence(const QString& name)
{
    QListView* list = SequenceList();
    ASSERT_NE(list, nullptr) << "no sequence list in the Control window";
    QAbstractItemModel* m = list->model();
    for (int r = 0; m && r < m->rowCount(list->rootIndex()); ++r) {
        const QModelIndex i = m->index(r, 0, list->rootIndex());
        if (i.data().toString() != name)
            continue;
        list->scrollTo(i);
        DoubleClickRow(list, i);
        return;
    }
    FAIL() << "no sequence " << name.toStdString() << " in the Control window";
}

// Records the sequence in row `row` of the Control window's list as a user does, once the core
// has caught up, and waits until its run is over and the core has taken in its end. A short
// run that starts and ends between two looks still counts as started.
inline void RecordSequenceRow(int row = 0, int ms = 120000)
{
    ASSERT_TRUE(CoreCaughtUp());
    // The list is greyed while the core finishes the last run's end (longer on a slow disk);
    // a double click there is lost, so the user waits until it takes clicks again.
    ASSERT_TRUE(WaitFor([] { return TakesClicks(SequenceList()); }, ms)) << "the sequence list takes no clicks";
    const RunWatch run;
    ASSERT_NO_FATAL_FAILURE(DoubleClickSequence(row));
    // Both bounds only guard against a hang: a core settling a slow disk takes its time.
    ASSERT_TRUE(run.started(ms)) << "the series did not start";
    ASSERT_TRUE(run.ended(ms)) << "the series did not end";
    ASSERT_TRUE(CoreCaughtUp());
}

// `window` made the active window as a user's click into it makes it; asked again while another
// window takes the activation (one the program shows late in its start, on a loaded machine).
inline bool ActivateAsUser(QWidget* window, int ms = 20000)
{
    QWidget* top = window ? window->window() : nullptr;
    return top && WaitFor([top] {
        if (!top->isActiveWindow())
            top->activateWindow();
        return top->isActiveWindow();
    }, ms);
}

// Types into a value box as a user does and ends with Return; the window's activation and the
// box's focus are waited for up to `ms` each.
inline void TypeAsUser(DragBox* box, const QString& text, int ms = 5000)
{
    QWidget* window = box->window();
    window->activateWindow();
    WaitFor([window] { return QApplication::activeWindow() == window; }, ms);
    box->setFocus(Qt::MouseFocusReason);
    WaitFor([box] { return box->hasFocus(); }, ms);
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The error log's text with every line the core has reported so far: the core thread hands its
// lines to the log queued, so a line reported just before a run ended may not be in yet.
inline QString ErrorLogText()
{
    Quellograph* p = ProgramStart::program();
    ErrorLog* log = p ? p->errorLog() : nullptr;
    if (!log)
        return QString();
    QCoreApplication::sendPostedEvents(log, QEvent::MetaCall);
    return log->toPlainText();
}

// The error log's lines without their times, joined by "|".
inline QString ErrorLines()
{
    QString text = ErrorLogText().trimmed();
    return text.replace(QRegularExpression("(^|\n)[0-9:.]+ : "), "\\1").replace('\n', '|');
}

// The error log's lines (as ErrorLines gives them) added since it read `before`, without the
// separator that joined them to `before`'s last line. A log that no longer begins with
// `before` (cleared since) is given whole.
inline QString ErrorLinesSince(const QString& before)
{
    const QString errors = ErrorLines();
    if (before.isEmpty() || !errors.startsWith(before))
        return errors;
    if (errors.size() == before.size())
        return QString();
    return errors.at(before.size()) == '|' ? errors.mid(before.size() + 1) : errors;
}

// The series of the last group of the data tree.
inline int SeriesInTree()
{
    TreeNode group = PulsTree::LastGroup();
    return group ? Tree::childCount(group) : 0;
}

// The test pulse switched off as a user does in its window: it would keep the board busy.
inline void StopTestPulse()
{
    if (QWidget* pulse = Window("TestPulse"))
        if (auto* toggle = pulse->findChild<QAbstractButton*>("TestPulse_PulseOn"); toggle && toggle->isChecked())
            toggle->click();
}

// ---------------------------------------------------------------- lists (added by the amplifier kits)

// The entry `index` of a drop-down list chosen as a user picks it in the list's pop-up: the list
// shows it and tells its owner, as the pop-up does.
inline void ChooseEntry(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// The entry `index` of a drop-down list picked with the mouse: a click on the list opens its
// pop-up, a click on the entry's row there chooses it and closes the pop-up.
inline void PickInPopup(QComboBox* list, int index)
{
    ASSERT_TRUE(WaitFor([list] { return list->isVisible() && list->isEnabled(); })) << "the list takes no clicks";
    QTest::mouseClick(list, Qt::LeftButton);
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(WaitFor([view] { return view->isVisible(); })) << "the list's pop-up did not open";
    const QModelIndex row = list->model()->index(index, list->modelColumn(), list->rootModelIndex());
    view->scrollTo(row);
    const QPoint at = view->visualRect(row).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitFor([view] { return !view->isVisible(); })) << "the pop-up stayed open";
}


// ---------------------------------------------------------------- a later life

// A later start with the stored settings: the hardware choice of the first life is offered
// again and the user goes on with it; the new data file is asked for after the windows, so the
// start's questions (`answers`) are answered until it is open.
inline void StartAgain(QTimer* answers)
{
    if (WaitFor([] { return Shown("Startup") || Shown("Control"); }) && Shown("Startup")) {
        ASSERT_NO_FATAL_FAILURE(ChooseAmplifierRow("KORV 5 USB"));
        QTest::mouseClick(qobject_cast<Startup*>(Window("Startup"))->continueButton, Qt::LeftButton);
    }
    const bool started = WaitFor([] { return Shown("Control"); }, 60000);
    auto* bundle = started ? qobject_cast<Bundle*>(ProgramStart::program()->bundle()) : nullptr;
    const bool open = bundle && WaitFor([bundle] { return bundle->isOpen(); }, 60000);
    answers->stop();
    answers->deleteLater();
    ASSERT_TRUE(started) << "the program did not start";
    ASSERT_TRUE(open) << "no data file";
}

// A later life of the program on the simulated driver: the start with the stored settings
// (`StartAgain`) to the new data file `file`, the start's questions answered, then `script`.
inline void RunAgain(const QString& file, std::function<void()> script)
{
    BoardSeam::SelectSimulated(true);
    QTimer* answers = AnswerStartQuestions(file);
    RunProgram([answers, script] {
        StartAgain(answers);
        if (::testing::Test::HasFatalFailure())
            return;
        script();
    });
}

// ---------------------------------------------------------------- a child's life as its parent sees it

// Runs the disabled test `filter` of this binary in a child with its own home folder and the
// variables of `extra`, on a virtual screen of `size` (an X server's windows and fonts), ended
// after `ms`. xvfb-run's choice of a free display can collide with another run starting at the
// same moment, which is tried again.
inline Child RunOnScreen(const QString& filter, const QString& home, const QProcessEnvironment& extra, int ms,
                         const QString& size = QStringLiteral("1600x1200"))
{
    Child c;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QProcess p;
        QProcessEnvironment env;
        env.insert("QT_QPA_PLATFORM", "xcb");
        // No GL integration: the windows need none, and the GL libraries it loads are unloaded
        // at exit with what they keep, which a leak check then cannot place.
        env.insert("QT_XCB_GL_INTEGRATION", "none");
        env.insert(extra);
        const int allowed = WithinTestTime(ms, kChildReserveMs);
        if (!StartChild(p, filter, home, ChildTime(env, allowed),
                        {QStringLiteral("xvfb-run"), "-a", "-s", "-screen 0 " + size + "x24"}))
            return c;
        const bool finished = p.waitForFinished(allowed);
        if (!finished) {
            // Asked first: xvfb-run takes its X server down with it.
            p.terminate();
            if (!p.waitForFinished(5000))
                p.kill();
            p.waitForFinished(5000);
        }
        c = EndOfChild(p, filter, finished, allowed);
        if (!c.output.contains(QLatin1String("Xvfb failed to start")))
            break;
    }
    return c;
}

// Lives of the program in child processes (the program object exists once per process): the
// disabled tests of this binary, each in the same fresh home folder, writing their report into
// the same fresh report folder, whose path they find in the variable `dirKey`. The folders go
// with this object.
struct ChildLife {
    explicit ChildLife(const char* dirKey, const QProcessEnvironment& more = {})
    {
        extra.insert(more);
        extra.insert(dirKey, dir.path());
    }
    ChildLife(const ChildLife&) = delete;
    ChildLife& operator=(const ChildLife&) = delete;

    bool valid() const { return home.isValid() && dir.isValid(); }

    // The disabled test `filter` run in the child for up to `ms`, the variables of `more` beside
    // the life's own; then its report read. How it ended, nothing checked.
    const Child& Run(const QString& filter, int ms, const QProcessEnvironment& more = {})
    {
        return live(filter, ms, more, false);
    }
    // The same on a virtual screen (RunOnScreen).
    const Child& RunOnScreen(const QString& filter, int ms, const QProcessEnvironment& more = {})
    {
        return live(filter, ms, more, true);
    }
    // The disabled test `filter` started in the child `p`, which the test then watches (and
    // kills) itself.
    void Start(QProcess& p, const QString& filter)
    {
        ASSERT_TRUE(haveFolders());
        ASSERT_TRUE(StartChild(p, filter, home.path(), extra)) << filter.toStdString();
    }
    // Run, and the child must have ended with exit code 0 and reported `doneKey` "1". A child
    // that did not end well stops the test when `exitStops`, else the test goes on to its report
    // (a child whose own checks failed may still have reported what the parent checks).
    void RunToDone(const QString& filter, int ms, const char* doneKey = "done")
    {
        ASSERT_NO_FATAL_FAILURE(Run(filter, ms));
        if (exitStops)
            ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
        else
            EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        ASSERT_EQ((*this)(doneKey), "1") << child.output.toStdString() << lines();
    }

    // What the child reported under `key`; a key it did not write reads empty.
    QString operator()(const QString& key) const
    {
        const auto it = report.find(key);
        return it == report.end() ? QString() : it->second;
    }
    // What the child reported, "key=value" a line: a failure is shown with it.
    std::string lines() const
    {
        std::string all;
        for (const auto& [key, value] : report)
            all += (key + "=" + value + "\n").toStdString();
        return all;
    }
    std::string output() const { return child.output.toStdString(); }
    // Whether the child `filter` ends well within `ms`; its output says why not.
    ::testing::AssertionResult Passes(const QString& filter, int ms)
    {
        if (!valid())
            return ::testing::AssertionFailure() << "no fresh home or report folder";
        Run(filter, ms);
        if (child.exitCode != 0)
            return ::testing::AssertionFailure() << "the child ended with " << child.exitCode << ":\n" << output();
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir home, dir;
    QProcessEnvironment extra;
    bool exitStops = true;
    Child child;
    std::map<QString, QString> report;  // empty until a life has run

private:
    const Child& live(const QString& filter, int ms, const QProcessEnvironment& more, bool onScreen)
    {
        if (!haveFolders())
            return child;
        QProcessEnvironment env = extra;
        env.insert(more);
        child = onScreen ? ProgramRunKit::RunOnScreen(filter, home.path(), env, ms)
                         : ProgramRunKit::RunChild(filter, home.path(), env, ms);
        report = ReadReport(dir.path());
        return child;
    }
    // Both folders made, else a fatal failure that stops the test (a run without them would
    // write into a home folder shared with other runs).
    bool haveFolders() const
    {
        [this] { ASSERT_TRUE(valid()) << "no fresh home or report folder"; }();
        return valid();
    }
};

}  // namespace ProgramRunKit
