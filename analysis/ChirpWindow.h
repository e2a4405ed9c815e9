#pragma once
// The Chirp window ("Spectroscopy"): the form of the chirp settings. The core dialog "Chirp"
// drives its controls by their control keys; the window itself only shows the resistance frame
// while "Reference Element Correction" is checked.
#include "app/CoreDialog.h"

class DragBox;
class ListBox;
class QCheckBox;
class QFrame;
class QLabel;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

class Chirp : public CoreDialog {
    Q_OBJECT
public:
    explicit Chirp(ActionPool* program);

    // The settings writer of the windows the core opens when it needs them (Chirp, LockIn,
    // Photometry): the base's geometry, visibility and corner, then "showDlg" false, so that
    // the next start does not show the window by its settings.
    static void writeSettingsOf(CoreDialog* window);

    QVBoxLayout* verticalLayout2 = nullptr;
    QFrame* mainFrame = nullptr;
    QFrame* resistanceFrame = nullptr;
    QFrame* offlineFrame = nullptr;
    QFrame* rangesFrame = nullptr;
    ListBox* Chirp_ChirpMode = nullptr;
    ListBox* Chirp_InputSource = nullptr;
    QCheckBox* Chirp_RefCorrection = nullptr;
    QRadioButton* Chirp_RefUseMeasured = nullptr;
    QRadioButton* Chirp_RefUseResistor = nullptr;
    DragBox* Chirp_RefResistor = nullptr;
    QCheckBox* Chirp_LogCompression = nullptr;
    DragBox* Chirp_LogCompFactor = nullptr;
    QCheckBox* Chirp_CreateAdmitY = nullptr;
    QCheckBox* Chirp_CreatePhase = nullptr;
    QCheckBox* Chirp_CreateAvg = nullptr;
    QCheckBox* Chirp_CreateRealY = nullptr;
    QCheckBox* Chirp_CreateImagY = nullptr;
    QCheckBox* Chirp_CreateRealZ = nullptr;
    QCheckBox* Chirp_CreateImagZ = nullptr;
    QCheckBox* Chirp_CreateImpZ = nullptr;
    ListBox* Chirp_ChirpParent = nullptr;
    QToolButton* Chirp_Compute = nullptr;
    DragBox* Chirp_YRangeAdmitY = nullptr;
    DragBox* Chirp_YRangePhase = nullptr;
    DragBox* Chirp_YRangeRealY = nullptr;
    DragBox* Chirp_YRangeImagY = nullptr;
    DragBox* Chirp_YRangeRealZ = nullptr;
    DragBox* Chirp_YRangeImagZ = nullptr;
    DragBox* Chirp_YRangeImpZ = nullptr;

public slots:
    void writeSettings() override;

private:
    void buildForm();
};
