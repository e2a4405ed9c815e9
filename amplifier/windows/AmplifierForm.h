/*
 * Holds the pointers through which the Amplifier window reaches its widgets, and declares the
 * functions that build them. The pointers have no initial values, so the window's constructor
 * calls setupUi before it touches a member. After that the window shows, hides, fills and moves
 * the widgets through these members, while action keys, findChild and style sheets go by text
 * names. A renamed widget therefore has to be followed in those strings too, where the compiler
 * gives no help.
 */
#pragma once
// The widget tree of the Amplifier window: one pointer per object, named after its object name
// (the control key where it has one), built once on the window. The left column holds the tool
// bar, one row per amplifier and the control groups; the right column the four option pages.
class DragBox;
class ListBox;
class QCheckBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpacerItem;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;
class ToggleButton;

// Has no destructor: deleting the form in ~Amplifier frees the pointers and not the widgets they
// point to.
struct AmplifierForm {
    QHBoxLayout* mainLayout;

    // ---- left column
    QWidget* amplWidget;
    QVBoxLayout* verticalLayout;
    QWidget* toolBar;
    QHBoxLayout* horizontalLayout;
    QToolButton *Amplifier_SaveRpip, *Amplifier_Reset, *Amplifier_Tweak;
    QFrame* amplSwitchFrame;
    QGridLayout* AmplMonLayout;
    // Index 0 is amplifier 1.
    QWidget* ampl[8];
    QGridLayout* AmplMonLayouts[8];
    // updateControlGroups finds these buttons by object name and not through the array: index 2 is
    // looked up as "Amplifier_Ampl3".
    QToolButton* Amplifier_Ampl[8];
    QLabel *Amplifier_Ipip[8], *Amplifier_Vmon[8], *Amplifier_Rmemb[8], *Amplifier_Clipping[8];
    QWidget* amplH;
    QHBoxLayout* AmplHMonLayout;
    QWidget* dummyWidget;
    QLabel *Amplifier_IpipH, *Amplifier_VmonH, *Amplifier_RmembH;
    // The colour style sheet selects "QFrame#modeFrame", so it stops matching if the object name
    // changes.
    QFrame* modeFrame;
    QVBoxLayout* vBoxLayout;
    QGroupBox* recModeGrp;
    QGridLayout* recModeGridLayout;
    // Row 4 is what syncRecMode takes as current clamp; a row inserted above it would shift that
    // test.
    ListBox* Amplifier_Mode;
    QLabel* Amplifier_ModeH;
    QGroupBox* holdingBox;
    QGridLayout* holdingLayout;
    // Both boxes sit in cell (1, 1) of holdingLayout and would overlap if shown together.
    DragBox *Amplifier_VHold, *Amplifier_IHold;
    QLabel *Amplifier_VHoldH, *gainLabel;
    ListBox* Amplifier_Gain;
    QGroupBox* LJComp;
    QHBoxLayout* LJHLayout;
    QLabel* LjuncHLabel;
    DragBox* Amplifier_Ljunc;
    QGroupBox* vPipComp;
    QHBoxLayout* offsetLayout;
    DragBox* Amplifier_Vzero;
    QToolButton* Amplifier_AutoZero;
    QGroupBox* cfastComp;
    QHBoxLayout* cFastHLayout;
    QLabel *cFastLabel, *cFastTauLabel;
    // Ranges are in stored units: 2e-10 with factor 1e12 reads 200 pF, 8e-6 with factor 1e6 reads
    // 8 µs.
    DragBox *Amplifier_CFastTot, *Amplifier_CFastTau;
    QToolButton* Amplifier_AutoCFast;
    QGroupBox* cslowComp;
    QGridLayout* cSlowGridLayout;
    DragBox *Amplifier_RSeries, *Amplifier_CSlow;
    QLabel *cSlowRangeLabel, *CSlowCMLabel, *cSlowRSLabel;
    QToolButton* Amplifier_AutoCSlow;
    ListBox* Amplifier_CSlowRange;
    QGroupBox* rsComp;
    QGridLayout* rsLayout;
    QToolButton *Amplifier_AutoRsComp, *Amplifier_RsOff;
    // Moves with Amplifier_RsComp into bridgeHLayout in current clamp and back to rsLayout
    // otherwise, so neither has a fixed parent.
    ListBox* Amplifier_RsMode;
    DragBox *Amplifier_RsComp, *Amplifier_RsPrediction;
    QCheckBox* Amplifier_RsPredictOn;
    QGroupBox* bridgeComp;
    QHBoxLayout* bridgeHLayout;
    QLabel* bridgeTauLabel;
    QGroupBox* leakCompGroup;
    QHBoxLayout* leakHLayout;
    DragBox* Amplifier_GLeak;
    QToolButton* Amplifier_AutoGLeak;
    QGroupBox* filtersGroup;
    QVBoxLayout* filterVLayout;
    QWidget *filter1Widget, *filter2Widget;
    QHBoxLayout *filter1HLayout, *filter2HLayout;
    QLabel *filter1Label, *filter2Label;
    ListBox *Amplifier_Filter1, *Amplifier_F2Response;
    DragBox* Amplifier_Filter2;
    QWidget* spacer;

    // ---- right column: the option pages
    QTabWidget* optionsTab;
    // Page order matters: initWidgets removes tabs by position, 3 before 2, because removing 2
    // first would shift the other.
    QWidget *viewTab, *hardwareTab, *toolsTab, *compTab;
    // View
    QVBoxLayout* viewVLayout;
    QScrollArea* viewScrollArea;
    QWidget* scrollAreaWidgetContents2;
    QGridLayout* gridLayout;
    // updateControlGroups is connected to released, which setChecked does not emit; code that sets
    // these boxes must call it afterwards, as readSettings does.
    ToggleButton *Amplifier_ShowVpip, *Amplifier_ShowLeak, *Amplifier_ShowBridge, *Amplifier_ShowRs,
        *Amplifier_ShowFilter1, *Amplifier_ShowCFast, *Amplifier_ShowFilter2, *Amplifier_ShowCSlow,
        *Amplifier_ShowLJ;
    QLabel *Filter1Label, *RsCompLabel, *BridgeBalanceLabel, *CSlowCompLabel, *LeakCompLabel, *CFastCompLabel,
        *label26, *Filter2Label, *showLJLabel;
    QGroupBox* AmplifiersGrp;
    // The constructor adds eight check boxes, two to a row: number 5 lands in row 2, column 0.
    QGridLayout* AmplBoardsLayout;
    QCheckBox* Configuration_CompCtrl;
    // Hardware
    QVBoxLayout* hardwareVLayout;
    QScrollArea* hardwareScrollArea;
    QWidget* HWScrollAreaWidgetContents;
    QGridLayout* hwScrollGridLayout;
    QGroupBox* groupBox;
    QGridLayout* gridLayout5;
    ToggleButton *Amplifier_AutoFilter, *Amplifier_ExtCfRange, *Amplifier_ExtStimRange, *Configuration_Elec3Mode;
    QLabel *AutoFilterH, *extCFastLabel, *extStimRangeLabel, *threeElectrLabel;
    ListBox* Amplifier_ElectrMode;
    // Hidden while the four controls listed in the constructor are all hidden; a control added
    // here must join that list to keep the group visible.
    QGroupBox* LFVCGrp;
    QGridLayout* lfvcGridLayout;
    QToolButton *Amplifier_VmonToLFVCVmemb, *Amplifier_VmembToLFVCVmemb;
    QLabel *LFVCVmemb_Label, *LFVCSpeedH;
    DragBox* Amplifier_LFVCVmemb;
    ListBox* Amplifier_LFVCVmembTau;
    QGroupBox* ccOtionsGrp;
    QGridLayout* ccOptGridLayout;
    QLabel *vmonX100Label, *ccGainLabel, *gentleSwitchLabel;
    ListBox* Amplifier_CCGain;
    ToggleButton *Amplifier_GentleSwitch, *Amplifier_VmonX100;
    QGroupBox* extScaleGrp;
    QGridLayout* extScaleGridLayout;
    ListBox* Amplifier_StimFilter;
    QLabel *GapJuncModeH, *Amplifier_ExtScaleH, *StimFilter_Label, *ExtStimInputH;
    DragBox* Amplifier_ExtScale;
    ToggleButton *Amplifier_GapJuncMode, *Amplifier_ExtStimInput;
    // Tools
    QVBoxLayout* toolsVLayout;
    QPushButton *Amplifier_AmplInfo, *Amplifier_Initialize, *Amplifier_Calibrate, *Amplifier_FullTest,
        *Amplifier_SaveTest, *Amplifier_PrintTest, *Amplifier_JoinUnits, *Amplifier_SplitUnits;
    // Compensation
    QVBoxLayout* compVLayout;
    QScrollArea* compScrollArea;
    QWidget* CompScrollAreaWidgetContents;
    QVBoxLayout* compScrollVLayout;
    QGroupBox* cFastParamsGrpBox;
    QVBoxLayout* cfastVLayout;
    QRadioButton *Amplifier_CFastLookup, *Amplifier_CFastComputed;
    QGroupBox* cSlowParamsGrpBox;
    QGridLayout* cslowParamGLayout;
    QPushButton* Amplifier_cSlowDefBtn;
    QLabel *label6, *label5, *label3, *label;
    // The starting values 5 and 10 are written in both initWidgets and setCSlowDef; change them
    // together.
    DragBox *cSlowAmpl, *cSlowCycles;
    QGroupBox* timeoutGrpBox;
    QGridLayout* timeoutGLayout;
    QLabel *cFastDefLabel, *label11, *gLeakDefLabel, *offsetDefLabel, *label10, *label8, *label9, *cSlowDefLabel;
    // Limited to 1 to 120 s: a stored 0.5 is shown as 8, a stored 300 as 120. setTimeout1 picks
    // the target by key, and the C-slow value is written under the store's write lock.
    DragBox *Amplifier_TO_AutoCSlow, *Amplifier_TO_AutoOffset, *Amplifier_TO_AutoCFast, *Amplifier_TO_AutoGLeak;
    QPushButton* Amplifier_timeoutsDefBtn;
    QGroupBox* SearchModeParamsGrpBox;
    QGridLayout* searchDelayGridLayout;
    QLabel *searchModeDelayLabel, *seachModeDefLabel;
    DragBox* searchModeDelay;
    QPushButton* Amplifier_searchDefBtn;

    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);

private:
    void setupLeftColumn(QWidget* window);
    void setupAmplifierRow(int n);
    void setupControlGroups();
    void setupViewPage();
    void setupHardwarePage();
    void setupToolsPage();
    void setupCompensationPage();
};
