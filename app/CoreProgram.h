#pragma once
// The program object's core part: the event queue to the core (its base), the program
// state, the start of the core thread and the end of the run. The main program class
// derives from it and builds the settings and the windows.
#include "app/ActionQueue.h"

#include <QString>

class PState;

class CoreProgram : public ActionQueue {
    Q_OBJECT
public:
    explicit CoreProgram(const QString& applicationName, QObject* parent = nullptr);
    // Waits for the core thread before anything of the program goes.
    ~CoreProgram() override;

    static CoreProgram* instance();
    PState* pstate() const { return m_state; }

    // A notebook line of the program (texts of the Qt layer for the user).
    static void note(const QString& line);

    // Starts the program: the core thread and the queue timer.
    void startup();

signals:
    // Once per run, on the first synchronising tick of the queue.
    void sigGuiReady();

public slots:
    // Ends the run: the core stops (the thread is waited for), then the event loop ends.
    void terminate();

private:
    PState* m_state;
};
