#pragma once
// The widget tree of the Configuration window: four tool buttons across the top and a tab
// widget with the pages General, Extensions, Hardware, Files, Trace Colors and
// Miscellaneous. Every control's object name is its control key; the core dialog fills the
// lists, ranges and values through the keys at run time.
class DragBox;
class ListBox;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpacerItem;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

struct ConfigurationForm {
    // The trace-colour editor is a widget of the plot layer; it supplies it through this
    // factory. Without one the page holds a plain widget of the editor's size.
    using ColorEditFactory = QWidget* (*)(QWidget* parent);
    static ColorEditFactory& colorEditFactory();

    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);

    QGridLayout* gridLayout4;
    QGridLayout* topPaneGrid;
    QToolButton* Configuration_Save;
    QToolButton* Configuration_SaveAs;
    QToolButton* Configuration_SetDef;
    QToolButton* Configuration_KeyEdit;
    QTabWidget* tabWidget;

    // General
    QWidget* ConfigurationPaneGeneral;
    QVBoxLayout* verticalLayout;
    QGridLayout* gridLayout;
    QLabel* Configuration_ShownTracesH;
    DragBox* Configuration_ShownTraces;
    QLabel* Configuration_ShownValuesH;
    DragBox* Configuration_ShownValues;
    QLabel* Configuration_MaxPointsH;
    DragBox* Configuration_MaxPoints;
    QLabel* Configuration_MaxTracesH;
    QHBoxLayout* horizontalLayout;
    DragBox* Configuration_MaxTraces;
    DragBox* Configuration_MaxStim;
    QLabel* MaxFFTSamplesH;
    ListBox* Configuration_MaxFFT;
    QCheckBox* Configuration_SpectrLogCompr;
    QLabel* Configuration_UsernameH;
    QLineEdit* Configuration_Username;
    QLabel* BatchCommH;
    ListBox* Configuration_BatchComm;
    QHBoxLayout* horizontalLayout2;
    QCheckBox* Configuration_BatchLogging;
    ListBox* Configuration_BatchAddresses;
    ListBox* Configuration_BatchTarget;

    // Extensions
    QWidget* ConfigurationPaneExtensions;
    QGridLayout* extensionsLayout;
    QGroupBox* extensionBox;
    QGridLayout* gridLayout2;
    QLabel* LockInH;
    ListBox* Configuration_LockIn;
    QLabel* ChirpH;
    ListBox* Configuration_Chirp;
    QLabel* PhotoH;
    ListBox* Configuration_Photo;
    QLabel* PerfusionH;
    ListBox* Configuration_Perfusion;

    // Hardware
    QWidget* ConfigurationPaneHardware;
    QHBoxLayout* horizontalLayout_2;
    QVBoxLayout* verticalLayout_2;
    QGroupBox* AmplBox;
    QVBoxLayout* verticalLayout2;
    ListBox* Configuration_Amplifier;
    ListBox* Configuration_ADBoard;
    QCheckBox* Configuration_DemoMode;
    QGroupBox* assignBox;
    QGridLayout* gridLayout11;
    QLabel* Configuration_VCScaleH;
    DragBox* Configuration_VCScale;
    QLabel* Configuration_CCScaleH;
    DragBox* Configuration_CCScale;
    QLabel* Configuration_VoltInScaleH;
    DragBox* Configuration_VoltInScale;
    QLabel* Configuration_VmembOutH;
    ListBox* Configuration_VmembOut;
    QLabel* Configuration_TestTrigH;
    ListBox* Configuration_TestTrig;
    QLabel* Configuration_CurrentInH;
    ListBox* Configuration_CurrentIn;
    QLabel* Configuration_VoltageInH;
    ListBox* Configuration_VoltageIn;
    QGroupBox* showParametersGroup;
    QGridLayout* gridLayout5;
    ListBox* Configuration_AdcScale;
    ListBox* Configuration_DacScale;
    // The 22 rows of the "Input Scaling" box in row order: caption, value box, source list
    // (none in the DAC row) and scale button.
    static constexpr int kScaleRows = 22;
    struct ScaleRow {
        QLabel* caption;
        DragBox* value;
        ListBox* source;
        QToolButton* scale;
    } scaleRows[kScaleRows];

    // Files
    QWidget* ConfigurationPaneFiles;
    QGridLayout* gridLayout3;
    QLabel* Configuration_DataPathH;
    QToolButton* Configuration_DataPath;
    QLabel* Configuration_EquationsFileH;
    QToolButton* Configuration_EquationsFile;
    QCheckBox* Configuration_SaveSet;
    QCheckBox* Configuration_AutoName;
    QLineEdit* Configuration_NameDescr;
    QCheckBox* Configuration_AskData;
    QLabel* StartProtocolH;
    QLineEdit* Configuration_StartProtocol;
    QCheckBox* Configuration_SaveStop;
    QLabel* Configuration_ExpNumberH;
    DragBox* Configuration_ExpNumber;
    QCheckBox* Configuration_Verify;
    QLabel* Configuration_MaxFileH;
    DragBox* Configuration_MaxFile;

    // Trace Colors
    QWidget* Configuration_PaneColorEdit;
    QGridLayout* colorEditLayout;
    QWidget* Configuration_ColorEdit;

    // Miscellaneous
    QWidget* ConfigurationPaneMisc;
    QGridLayout* miscLayout;
    QGroupBox* analysisGroup;
    QGridLayout* AnaGroupLayout;
    QLabel* ConfAnalysisSwpsH;
    DragBox* Configuration_AnalysisSwps;
    QLabel* ConfAnalysisResultsH;
    DragBox* Configuration_AnalysisResults;
    QLabel* Configuration_AnalysisExtendH;
    ListBox* Configuration_AnalysisExtend;
    QLabel* Configuration_AnalysisMaxSwpH;
    DragBox* Configuration_AnalysisMaxSwp;
    QCheckBox* Configuration_CompressVectors;
};
