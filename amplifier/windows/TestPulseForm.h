#pragma once
// The widgets of the test-pulse window: one view per amplifier (a clickable frame with its
// check box, amplitude box and plot view), the settings, scaling, sound and zap groups. The
// build step only creates and places; the window fills lists, styles and binds keys later.
#include <QtWidgets/QFrame>

class DragBox;
class ListBox;
class ToggleButton;
class Viewport;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QRadioButton;
class QSpacerItem;
class QToolButton;
class QWidget;

// The frame around one amplifier's view: a left click makes that amplifier the active one.
class ViewFrame : public QFrame {
    Q_OBJECT
public:
    explicit ViewFrame(QWidget* parent = nullptr);

signals:
    void sigClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

struct TestPulseForm {
    static constexpr int kViews = 8;
    // The zap button's style sheet as the form gives it (the window replaces it).
    static const char* const kZapStyle;

    QGridLayout* gridLayout_2 = nullptr;
    QHBoxLayout* TopLayout = nullptr;
    QLabel* TestPulse_PulseOnH = nullptr;
    ToggleButton* TestPulse_PulseOn = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QToolButton* TestPulse_Setup = nullptr;
    QToolButton* TestPulse_Seal = nullptr;
    QToolButton* TestPulse_WholeCell = nullptr;
    QSpacerItem* horizontalSpacer_2 = nullptr;
    QToolButton* TestPulse_Tweak = nullptr;
    QGridLayout* ViewLayout = nullptr;
    ViewFrame* viewFrame[kViews] = {};
    QGridLayout* viewLayout[kViews] = {};
    QCheckBox* viewCheck[kViews] = {};
    QLabel* amplitudeLabel[kViews] = {};
    DragBox* amplitude[kViews] = {};
    Viewport* viewport[kViews] = {};
    QGridLayout* tpSettingsLayout = nullptr;
    QGroupBox* SettingsGroup = nullptr;
    QGridLayout* settingsLayout = nullptr;
    QRadioButton* TestPulse_NoiseOn = nullptr;
    QRadioButton* TestPulse_ShapeOn = nullptr;
    ListBox* TestPulse_PulseMode = nullptr;
    QLabel* TestPulse_PulseDurH = nullptr;
    DragBox* TestPulse_PulseDur = nullptr;
    QLabel* TestPulse_TestOverlayH = nullptr;
    ToggleButton* TestPulse_TestOverlay = nullptr;
    QLabel* TestPulse_FilterFactorH = nullptr;
    DragBox* TestPulse_FilterFactor = nullptr;
    QSpacerItem* settingsSpacer1 = nullptr;
    QSpacerItem* settingsSpacer2 = nullptr;
    QGroupBox* ScaleGroup = nullptr;
    QGridLayout* scaleLayout = nullptr;
    QLabel* TestPulse_IScaleH = nullptr;
    DragBox* TestPulse_IScale = nullptr;
    QLabel* TestPulse_VScaleH = nullptr;
    DragBox* TestPulse_VScale = nullptr;
    QLabel* TestPulse_IOffsetH = nullptr;
    DragBox* TestPulse_IOffset = nullptr;
    QLabel* TestPulse_VOffsetH = nullptr;
    DragBox* TestPulse_VOffset = nullptr;
    QSpacerItem* scaleSpacer1 = nullptr;
    QSpacerItem* scaleSpacer2 = nullptr;
    QGroupBox* SoundGroup = nullptr;
    QGridLayout* soundLayout = nullptr;
    QLabel* TestPulse_SoundOnH = nullptr;
    ToggleButton* TestPulse_SoundOn = nullptr;
    QLabel* TestPulse_SoundVolH = nullptr;
    DragBox* TestPulse_SoundVol = nullptr;
    QLabel* TestPulse_SoundHzH = nullptr;
    DragBox* TestPulse_SoundHz = nullptr;
    QLabel* Configuration_SoundH = nullptr;
    ListBox* Configuration_Sound = nullptr;
    QSpacerItem* soundSpacer1 = nullptr;
    QSpacerItem* soundSpacer2 = nullptr;
    QGroupBox* ZapGroup = nullptr;
    QGridLayout* zapLayout = nullptr;
    QToolButton* TestPulse_Zap = nullptr;
    QLabel* TestPulse_ZapAmplH = nullptr;
    DragBox* TestPulse_ZapAmpl = nullptr;
    QLabel* TestPulse_ZapDurH = nullptr;
    DragBox* TestPulse_ZapDur = nullptr;
    QLabel* TestPulse_ZapOncellH = nullptr;
    ToggleButton* TestPulse_ZapOncell = nullptr;
    QSpacerItem* zapSpacer1 = nullptr;
    QSpacerItem* zapSpacer2 = nullptr;

    // Creation order of every object above (layouts, spacers, group boxes and controls).
    int objectCount = 0;

    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);
};
