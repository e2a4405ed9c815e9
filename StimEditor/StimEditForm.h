#pragma once
// The widget tree of the stimulus editor window: one pointer per widget and layout, named
// after its object name, built once on the window and captioned by retranslate().
#include <QtCore/QCoreApplication>

class ChannelList;
class DragBox;
class ListBox;
class QCheckBox;
class QDialog;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;
class ToggleButton;
class Viewport;

struct StimEditForm {
    // Window and main layout.
    QVBoxLayout* mainLayout;
    QHBoxLayout* toolBar;
    QHBoxLayout* horizontalLayout3;
    QVBoxLayout* verticalLayout;
    // Tool bar.
    QToolButton *StimEdit_Load, *StimEdit_Merge, *StimEdit_Save, *StimEdit_SaveAs, *StimEdit_CopyToPool;
    QLabel* StimEdit_CheckLabel;
    ToggleButton* StimEdit_Checking;
    ListBox* StimEdit_ShowMode;
    // Sequence pool.
    QFrame* poolFrame;
    QVBoxLayout* verticalLayout_6;
    QLabel* poolHeader;
    QListView* sequenceView;
    QFrame* seqBtnFrame;
    QHBoxLayout* horizontalLayout_5;
    QToolButton *StimEdit_DuplSequence, *StimEdit_AddSequence, *StimEdit_DelSequence;
    // Sequence settings.
    QFrame* stimFrame;
    QGridLayout* stimLayout;
    QLabel *label_5, *sweepIntervalH, *startSegH, *stSampleIntFreqH, *label_8, *filterFactorH, *stBandwidthH,
        *stAutoRangeH;
    QSpinBox *StimEdit_stSweeps, *StimEdit_stStartSeg, *StimEdit_stAutoRange;
    ListBox* StimEdit_stExtTrigger;
    QCheckBox *StimEdit_stBreakNext, *stStartWait, *StimEdit_UseScanRates, *StimEdit_stGapFree, *stContAq;
    DragBox *StimEdit_stSweepInt, *StimEdit_stSampleInt, *stSampleRate, *StimEdit_dataStartTime,
        *StimEdit_stFilterFactor;
    QToolButton* stSampleIntBtn;
    QFrame* summaryFrame;
    QVBoxLayout* summaryVLayout;
    QLabel *totalLengthH, *storedLengthH, *stimLengthH, *leakInfo;
    // Channel pane.
    QFrame* chFrame;
    QVBoxLayout* chFrameLayout;
    QHBoxLayout* horizontalLayout6;
    ChannelList* channelView;
    QWidget* chBtnFrame;
    QVBoxLayout* verticalLayout_5;
    QToolButton *StimEdit_AddChannel, *StimEdit_DelChannel;
    QFrame* channelOptionsFrame;
    QHBoxLayout* channelLayout;
    QTabWidget* channelTabWidget;
    QWidget *outTab, *inTab;
    QGridLayout *outGridLayout, *inGridLayout;
    QWidget* btnWidget;
    QVBoxLayout* buttonsLayout;
    QStackedWidget* stackedWidget;
    // Output and input tabs.
    ListBox *chDacMode, *chDacChannel, *chDigOut, *chAmplMode;
    QLabel* chDacUnitH;
    QLineEdit* chDacUnit;
    QCheckBox *chRelative, *chLastSegAmpl, *chWavelength, *chFileTemplate;
    QToolButton* chFileTemplateEdit;
    ListBox *chAdcMode, *chAdcChannel, *chDigIn, *virtInputs;
    QLabel* chAdcUnitH;
    QLineEdit* chAdcUnit;
    // Page buttons.
    QToolButton *generalBtn, *analysisBtn, *sineBtn, *squareBtn, *chirpBtn, *leakBtn, *compressBtn,
        *wavelengthBtn, *imagingBtn;
    // Option pages.
    QWidget *generalPage, *analysisPage, *sinePage, *squarePage, *chirpPage, *leakPage, *compressPage, *photoPage,
        *imagingPage;
    QScrollArea *genScrollArea, *anaScrollArea, *sineScrollArea, *squareScrollArea, *chirpScrollArea,
        *leakScrollArea;
    // general
    QLabel *zeroH, *BuildInstrH;
    QSpinBox* chZeroSeg;
    QCheckBox *StimEdit_chDoWrite, *StimEdit_leakPulseOn, *StimEdit_chSeparateTime;
    ListBox* chBreakMode;
    DragBox* chBreakLevel;
    QLineEdit* buildInstruction;
    // analysis
    QLabel *anaMethodH, *chLinkH, *relXSegH, *relYSegH;
    ListBox* stAnalysisMethod;
    QToolButton* stAnalysisMethodClear;
    QSpinBox *chLink, *chRelXSeg, *chRelYSeg;
    // sine
    ListBox *sineKind, *sineSource;
    QLabel *sineAmplH, *sineCycleH, *actualFreqH, *pointsCycleH, *lockInSkipCyclesH, *lockInAvgCyclesH,
        *lockInTotCyclesH, *lockInVrevH;
    DragBox *sineAmpl, *sineCycle, *actualFreq, *pointsCycle, *lockInSkipCycles, *lockInAvgCycles, *lockInTotCycles,
        *lockInVrev;
    // square
    ListBox *squareKind, *squarePosSource, *squareNegSource;
    QLabel *squarePosAmplH, *squareNegAmplH, *squareReqFreqH, *squareActualFreqH, *squarePointsCycleH,
        *squareBaseIncrH, *squareDurFactorH, *sqLockInSkipCyclesH, *sqLockInAvgCyclesH, *sqLockInTotCyclesH,
        *sqLockInVRevH;
    DragBox *squarePosAmpl, *squareNegAmpl, *squareReqFreq, *squareActualFreq, *squarePointsCycle, *squareBaseIncr,
        *squareDurFactor, *sqLockInSkipCycles, *sqLockInAvgCycles, *sqLockInTotCycles, *sqLockInVRev;
    // chirp
    ListBox *chirpKind, *chirpSource;
    QLabel *chirpAmplH, *chirpStartH, *chirpEndH, *chirpMinPointsH, *chirpSegPointsH, *chirpSkipH;
    DragBox *chirpAmpl, *chirpStart, *chirpEnd, *chirpMinPoints, *chirpSegPoints, *chirpSkip;
    QCheckBox* chirpPreChirp;
    // leak
    QLabel *NumberLeaksH, *leakSizeH, *leakHoldH, *LeakDelayH;
    QSpinBox* stNumberLeaks;
    ListBox *leakStore, *leakHoldMode;
    DragBox *leakSize, *leakHold, *stLeakDelay;
    QCheckBox *AltLeakAveraging, *leakAlternate;
    // compression
    QLabel *factorH, *skipH, *offsetH;
    QSpinBox *compressFactor, *compressSkip, *compressOffset;
    QCheckBox *compressFilter, *compressStoreMean, *compressStoreReal;
    // photometry, imaging
    QLabel *label_14, *label_15, *roiH;
    QSpinBox *photoNumSegm, *photoMaxCycles, *imagingROICount;
    QCheckBox* photoAdapt;
    QToolButton *photoExpBtn, *photoTruncBtn;
    // Segment pane.
    QFrame* segFrame;
    QVBoxLayout* segFrameLayout;
    QHBoxLayout* horizontalLayout2;
    QListView* segmentView;
    QWidget* segBtnFrame;
    QToolButton *StimEdit_AddSegment, *StimEdit_DelSegment;
    QFrame* segmEditGrp;
    QGridLayout* gridLayout_2;
    QLabel *segmIndex, *segVoltageH, *segDurationH, *segSamples, *ScanRateH, *VIncrInfo, *TIncrInfo;
    ListBox *segTypeBox, *segStoreKind, *segVoltSource, *segDurSource;
    DragBox *segVoltage, *segDuration, *segScanrate;
    QFrame* incrInfo;
    QVBoxLayout* incrInfoLayout;
    QToolButton* StimEdit_IncrHelp;
    // Picture.
    QFrame* cartoonFrame;
    Viewport* cartoon;
    QFrame* cartDetailsFrame;
    QVBoxLayout* verticalLayout_7;
    ListBox* StimEdit_PictMode;
    QHBoxLayout* horizontalLayout_2;
    QLabel* holdingH;
    DragBox* StimEdit_Holding;
    // Parameter table.
    QTableWidget* pgf_paramsTable;

    // Builds every widget on the window; `boardMin` is the board's shortest sample interval,
    // `openMin` the one of the interface that is open.
    void setupUi(QDialog* window, double boardMin, double openMin);
    void retranslateUi(QDialog* window);
};
