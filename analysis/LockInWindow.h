#pragma once
// The LockIn window ("Lock-In"): the form of the lock-in settings. The core dialog "LockIn"
// drives every control by its control key; the window has no logic of its own.
#include "app/CoreDialog.h"

class LockIn : public CoreDialog {
    Q_OBJECT
public:
    explicit LockIn(ActionPool* program);

public slots:
    void writeSettings() override;
};
