#pragma once
// The Photometry window: the form of the core dialog "Photometry" in three tabs (wavelength,
// recompute, calibration with the monochromator scan). The core dialog drives the controls by their control keys; the
// window itself only shows the tabs and groups of the configured light source and names itself
// after the configured photometry or imaging kind.
#include "app/CoreDialog.h"

class GraphicsWindow;
class QTabWidget;
class Viewport;
class QWidget;
class QGroupBox;
class QVBoxLayout;

class Photometry : public CoreDialog {
    Q_OBJECT
public:
    explicit Photometry(ActionPool* program);

    QVBoxLayout* verticalLayout = nullptr;
    QTabWidget* tabWidget = nullptr;
    QWidget* WavelengthTab = nullptr;
    QWidget* RecomputeTab = nullptr;
    QWidget* CalibTab = nullptr;
    QGroupBox* wavesGroup = nullptr;
    QGroupBox* shutterGroup = nullptr;
    QGroupBox* filterGroup = nullptr;
    QGroupBox* recomputeGroup = nullptr;
    QGroupBox* calibGroup = nullptr;
    // The monochromator scan's drawing ("Photometry_ScanWindow") and its scene.
    Viewport* scanView = nullptr;
    GraphicsWindow* scanScene = nullptr;

public slots:
    void activate();
    void deactivate();
    void setDialogTitle();
    void initGUI() override;
    void writeSettings() override;

private:
    void buildForm();
};
