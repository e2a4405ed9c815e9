#pragma once
// The main windows on a child's virtual screen: a window manager started on that screen, the
// frames and controls of the main windows, which control a frame lies over, the Windows menu
// chosen with clicks, and the first start a new user makes.
#include "program/tests/ProgramRunKit.h"

#include "app/ScreenFit.h"
#include "display/GetFile.h"
#include "settings/Startup.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QMoveEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <iterator>

namespace ScreenArrangeKit {

using namespace ProgramRunKit;

// The windows of the default arrangement.
inline const char* const kMain[] = {"Control", "Amplifier", "TestPulse", "Oscilloscope", "Notebook", "TreeDlg"};

inline QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

inline QString Text(const QRect& r)
{
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Whether the window manager has put its frame round the shown window.
inline bool Framed(const QWidget* w) { return w && w->isVisible() && w->frameGeometry() != w->geometry(); }

// The window manager that the parent asked for in QG_WINDOW_MANAGER (its command line),
// started on this child's screen and awaited until it frames a window of its own; ended with
// this object.
class WindowManager {
public:
    // True when none was asked for, or it runs and frames windows; else false with the reason.
    bool Start(QString* why)
    {
        const QStringList command = Env("QG_WINDOW_MANAGER").split(' ', Qt::SkipEmptyParts);
        if (command.isEmpty())
            return true;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(command.front(), command.mid(1));
        if (!m_process.waitForStarted(20000)) {
            *why = command.front() + " did not start";
            return false;
        }
        // A window shown before the window manager took the screen is adopted, but Qt never
        // learns that frame: the probe is shown again until the window manager frames it.
        QWidget probe;
        probe.setWindowTitle(QStringLiteral("probe"));
        probe.resize(120, 80);
        probe.show();
        QTimer again;
        again.setInterval(250);
        QObject::connect(&again, &QTimer::timeout, [&probe] {
            if (!Framed(&probe)) {
                probe.hide();
                probe.show();
            }
        });
        again.start();
        if (!WaitFor([&probe] { return Framed(&probe); }, 30000)) {
            *why = command.front() + " framed no window: " + QString::fromLocal8Bit(m_process.readAll());
            return false;
        }
        return true;
    }
    ~WindowManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// The shows, hides, moves and resizes of the main windows, each with the frame it left, from
// its construction to its end written to `file`: the order in which the program and the window
// manager placed the windows, read when an arrangement is found wrong.
class GeometryLog : public QObject {
public:
    explicit GeometryLog(const QString& file) : m_file(file)
    {
        m_clock.start();
        qApp->installEventFilter(this);
    }
    ~GeometryLog() override
    {
        qApp->removeEventFilter(this);
        QFile f(m_file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Text))
            f.write(m_lines.join('\n').toUtf8() + '\n');
    }
    void Mark(const QString& what) { m_lines << QString("%1 -- %2").arg(m_clock.elapsed(), 6).arg(what); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const char* kind = nullptr;
        switch (e->type()) {
        case QEvent::Show: kind = "show"; break;
        case QEvent::Hide: kind = "hide"; break;
        case QEvent::Move: kind = "move"; break;
        case QEvent::Resize: kind = "resize"; break;
        default: return false;
        }
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isWindow() || !std::any_of(std::begin(kMain), std::end(kMain), [w](const char* m) {
                return w->objectName() == QLatin1String(m);
            }))
            return false;
        QString to;
        if (e->type() == QEvent::Move)
            to = QString(" to %1,%2").arg(static_cast<QMoveEvent*>(e)->pos().x()).arg(static_cast<QMoveEvent*>(e)->pos().y());
        else if (e->type() == QEvent::Resize)
            to = QString(" to %1x%2").arg(static_cast<QResizeEvent*>(e)->size().width()).arg(static_cast<QResizeEvent*>(e)->size().height());
        m_lines << QString("%1 %2 %3%4 client %5 frame %6")
                       .arg(m_clock.elapsed(), 6)
                       .arg(w->objectName(), kind, to, Text(w->geometry()), Text(w->frameGeometry()));
        return false;
    }

private:
    QString m_file;
    QElapsedTimer m_clock;
    QStringList m_lines;
};

inline bool WindowManagerAsked() { return !Env("QG_WINDOW_MANAGER").isEmpty(); }

// The controls of a shown window, in screen coordinates, each cut to the part its window shows
// of it: what a user clicks or types in.
inline QList<QPair<QString, QRect>> Controls(const char* window)
{
    QList<QPair<QString, QRect>> found;
    QWidget* w = Window(window);
    if (!w || !w->isVisible())
        return found;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->isVisible() || c->window() != w)
            continue;
        const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QAbstractSpinBox*>(c)
                             || qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSlider*>(c)
                             || qobject_cast<QAbstractItemView*>(c)
                             || (qobject_cast<QLineEdit*>(c) && !qobject_cast<QAbstractSpinBox*>(c->parentWidget()));
        const QRect seen = control ? c->visibleRegion().boundingRect() : QRect();
        if (!seen.isEmpty())
            found << qMakePair(QString("%1.%2").arg(window, c->objectName()),
                               QRect(c->mapToGlobal(seen.topLeft()), seen.size()));
    }
    return found;
}

// The program has placed every shown main window for good: no placing step is queued, and under
// a window manager each is framed and stands where the program put its frame.
inline bool Settled()
{
    if (ScreenFit::PlacingQueued())
        return false;
    if (!WindowManagerAsked())
        return true;
    for (const char* m : kMain)
        if (Shown(m) && (!Framed(Window(m)) || ScreenFit::FramePlaceKept(Window(m))))
            return false;
    return true;
}

// The shown main windows.
inline QStringList ShownMain()
{
    QStringList shown;
    for (const char* m : kMain)
        if (Shown(m))
            shown << m;
    return shown;
}

// "A over B.control" for each frame of a shown main window that lies over a control of another.
inline QStringList CoveredControls()
{
    QStringList covered;
    for (const char* over : kMain) {
        if (!Shown(over))
            continue;
        const QRect frame = Window(over)->frameGeometry();
        for (const char* under : kMain) {
            if (under == over)
                continue;
            for (const auto& [control, rect] : Controls(under))
                if (frame.intersects(rect))
                    covered << QString("%1 over %2").arg(over, control);
        }
    }
    return covered;
}

// The shown main windows whose frame is not wholly on the screen, with their frames.
inline QStringList OffScreen()
{
    QStringList off;
    for (const char* m : kMain)
        if (Shown(m) && !Area().contains(Window(m)->frameGeometry()))
            off << QString("%1 %2").arg(m, Text(Window(m)->frameGeometry()));
    return off;
}

// The Windows menu as a user reaches it: a click on the Control window's Windows button opens
// the menu, and a click on the entry of `key` chooses it. The menu runs its own event loop
// while it is open, so the second click comes from a timer inside that loop.
inline bool ChooseFromWindowsMenu(const QByteArray& key)
{
    QWidget* control = Window("Control");
    auto* button = control ? control->findChild<QToolButton*>(QStringLiteral("Control_Wind")) : nullptr;
    QMenu* menu = ProgramStart::program()->menuOf("Windows");
    QAction* entry = ProgramStart::program()->menuAction(key);
    if (!button || !menu || !entry)
        return false;
    // A press that comes while the menu is still closing may be taken for the one that closed
    // it, as a user's quick second click is; the user clicks again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        WaitFor([menu] { return !menu->isVisible(); }, 3000);
        bool clicked = false;
        QElapsedTimer open;
        QTimer chooser;
        chooser.setInterval(10);
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            if (!menu->isVisible())
                return;
            if (!open.isValid())
                open.start();
            // The menu lays out its entries once it is shown: the entry is clicked when it lies in it.
            const QRect at = menu->actionGeometry(entry);
            if (!at.isEmpty() && menu->rect().contains(at)) {
                chooser.stop();
                clicked = true;
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at.center());
            } else if (open.elapsed() > 3000) {
                chooser.stop();
                menu->hide();
            }
        });
        chooser.start();
        QTest::mouseClick(button, Qt::LeftButton);
        WaitFor([menu] { return !menu->isVisible(); }, 5000);
        if (clicked)
            return true;
    }
    return false;
}

// The start ends with its data file open and the windows told of it (the data tree comes up
// with its file where it has room).
inline void AwaitTheDataFile()
{
    auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
    if (!bundle || !WaitFor([bundle] { return bundle->isOpen(); })) {
        // What the user sees instead: the windows open and a picture of the screen.
        QStringList open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                open << w->metaObject()->className() + QString(" '") + w->windowTitle() + "'";
        if (QScreen* s = QGuiApplication::primaryScreen())
            s->grabWindow(0).save(Env("QG_FRAMES_DIR") + "/no-data-file-screen.png");
        FAIL() << "no data file; open: " << open.join(", ").toStdString();
    }
    ASSERT_TRUE(CoreCaughtUp());
    QCoreApplication::sendPostedEvents();
}

// The first start of a new user: "Simulate Amplifier" ticked in the hardware dialog, Continue,
// and a new data file `file`; the buttons are pressed as the window system delivers no
// synthetic clicks without a window manager. A later start, which asks no hardware, takes the
// data file dialog the same way. `asked` runs while the data file question is shown.
inline void StartAsNewUser(const QString& file, const std::function<void()>& asked = {})
{
    new Answerer([asked](QWidget* w) {
        auto* d = qobject_cast<GetFile*>(w);
        if (d && asked)
            asked();
        if (d)
            d->GetFile_Create->click();
        return d != nullptr;
    });
    AnswerFileDialog(file);
    ASSERT_TRUE(WaitFor([] { return Shown("Startup") || Shown("Control"); })) << "no hardware dialog";
    if (!Shown("Control")) {
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        startup->virtualBox->setChecked(true);
        startup->continueButton->click();
    }
    ASSERT_TRUE(WaitFor([] { return Shown("Control") && Shown("Oscilloscope"); }));
    ASSERT_NO_FATAL_FAILURE(AwaitTheDataFile());
}

}  // namespace ScreenArrangeKit
