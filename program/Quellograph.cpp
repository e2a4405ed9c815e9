#include "program/Quellograph.h"

#include "app/PState.h"

#include <QCoreApplication>
#include <QSettings>

Quellograph::Quellograph() : CoreProgram(QCoreApplication::applicationName())
{
    // After the program state, before any window: the settings choose and read their file.
    m_setup = new Setup(this);
    snapshotSettings();
}

void Quellograph::setRunning(bool running) { pstate()->setRunning(running); }

void Quellograph::snapshotSettings()
{
    m_settingsSnapshot.clear();
    const QString file = Settings::folders().settingsFile;
    if (file.isEmpty())
        return;
    QSettings settings(file, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        m_settingsSnapshot.insert(key, settings.value(key));
}

int Quellograph::amplKind() const { return PState::AmplKind(); }

// The amplifier control model sets this when a multiple amplifier starts; no amplifier
// layer runs in this program yet, so none has been started.
bool Quellograph::multiAmplifier() const { return false; }
