#include "app/CoreProgram.h"

#include "app/PState.h"
#include "base/ServiceHooks.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
QPointer<CoreProgram> gProgram;
}

CoreProgram::CoreProgram(const QString& applicationName, QObject* parent)
    : ActionQueue(parent), m_state(new PState(this, applicationName.toLatin1()))
{
    if (!gProgram)
        gProgram = this;
    connect(this, &ActionQueue::sigLegacySync, this, &CoreProgram::sigGuiReady, Qt::DirectConnection);
}

CoreProgram::~CoreProgram() { shutdownCore(); }

CoreProgram* CoreProgram::instance() { return gProgram.data(); }

void CoreProgram::note(const QString& line)
{
    ServiceHooks::Get().writeLine(line.toLatin1().constData());
}

void CoreProgram::startup()
{
    if (!running())
        startQueue(true);
}

void CoreProgram::terminate()
{
    shutdownCore();
    QCoreApplication::exit(0);
}
