#pragma once
// The main program class: the program object with the program settings. It is the
// program object that the settings know as their owner.
#include "app/CoreProgram.h"
#include "settings/Setup.h"

#include <QMap>
#include <QPointer>
#include <QVariant>

class Quellograph : public CoreProgram, public SetupProgram {
    Q_OBJECT
public:
    Quellograph();

    Setup* setup() const { return m_setup.data(); }

    // What the settings need of the program object.
    void setRunning(bool running) override;
    void snapshotSettings() override;
    int amplKind() const override;
    bool multiAmplifier() const override;

private:
    QPointer<Setup> m_setup;
    QMap<QString, QVariant> m_settingsSnapshot;  // every key of the settings file as last read
};
