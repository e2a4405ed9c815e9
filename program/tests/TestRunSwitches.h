#pragma once
// The two switches of a test run, which the shipped program does not have: a test machine has
// no amplifier, so every message box that offers "Run Without Hardware" is answered with it, as
// a user at such a machine does; and a bounded run quits itself after a while through the App
// menu's "Quit". The program tests arm them through their run kit; the test build of the
// program ("QuellographTestRun") takes them from QG_TEST_WITHOUT_HARDWARE and QG_TEST_QUIT_MS.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"

#include "app/Action.h"
#include "app/Alert.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <cstdio>

namespace TestRunSwitches {

// From now on every visible message box with a "Run Without Hardware" button gets it clicked;
// the watch goes on, as a later start-up step may ask again.
inline void AnswerRunWithoutHardware()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            for (QAbstractButton* button : box->buttons()) {
                if (button->text().trimmed() == QLatin1String("Run Without Hardware")) {
                    std::fprintf(stderr, "test run: answered \"Run Without Hardware\" to: %s\n",
                                 qPrintable(box->text()));
                    button->click();
                    return;
                }
            }
        }
    });
    timer->start();
}

// `ms` after the program's own event loop has taken over (the start-up's questions answered),
// App menu, "Quit"; a program that never got that far is ended.
inline void QuitAfter(int ms)
{
    auto* watch = new QTimer(QCoreApplication::instance());
    watch->setInterval(20);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, ms] {
        // The program's own loop turns quitting on the last window off as it is entered.
        if (QThread::currentThread()->loopLevel() < 1 || !ProgramStart::program() || !Alert::openBoxes().isEmpty()
            || QApplication::quitOnLastWindowClosed())
            return;
        watch->stop();
        watch->deleteLater();
        QTimer::singleShot(ms, ProgramStart::program(), [] {
            Quellograph* program = ProgramStart::program();
            const ActionPtr quitKey = program->actionOf("File_Quit");
            QAction* quit = program->menuAction("File_Quit");
            if (quit && quitKey && quitKey->isLinked())
                quit->trigger();
            else
                program->terminate();
        });
    });
    watch->start();
}

// The switches a test run was given in its environment.
inline void ArmFromEnvironment()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QG_TEST_QUIT_MS", &ok);
    if (qEnvironmentVariableIsSet("QG_TEST_WITHOUT_HARDWARE") || (ok && ms >= 0))
        AnswerRunWithoutHardware();
    if (ok && ms >= 0)
        QuitAfter(ms);
}

}  // namespace TestRunSwitches
