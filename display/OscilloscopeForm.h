#pragma once
// The widget tree of the oscilloscope window: one pointer per widget, named after its object
// name (the control key where it has one), built once on the window.
class DragBox;
class ListBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class Viewport;

struct OscilloscopeForm {
    QVBoxLayout* mainLayout;
    QWidget* ToolBay;
    QHBoxLayout* toolBayLayout;
    QToolButton *Oscilloscope_Disp, *Oscilloscope_Cursors, *Oscilloscope_Measure, *Oscilloscope_Scanner,
        *Oscilloscope_Freeze, *Oscilloscope_Wipe, *Oscilloscope_TrProp, *Oscilloscope_Tweak;
    QGroupBox* Oscilloscope_Buttons;
    QHBoxLayout* ButtonBay;
    QLabel* Oscilloscope_Statistics;
    QFrame* OverlayBox;
    QHBoxLayout* horizontalLayout7;
    QLabel* Overlay;
    QPushButton *Oscilloscope_OverlSwp, *Oscilloscope_OverlSer;
    QFrame* AutoscaleBox;
    QHBoxLayout* horizontalLayout8;
    QLabel* AutoYScale;
    QPushButton *Oscilloscope_AutoSeries, *Oscilloscope_YCenter;
    // The auto Y scale of the shown sweep (NUM /) sits in the Y settings, always in view.
    QToolButton* Oscilloscope_AutoSweep;
    QGridLayout* ExpansionBay;
    Viewport* Oscilloscope_OsciWindow;
    QGroupBox* Oscilloscope_Controls;
    QVBoxLayout* controlsLayout;
    QGroupBox* traceBox;
    QGridLayout* gridLayout_2;
    QLabel* Oscilloscope_DispTraceCol;
    ListBox* Oscilloscope_DispTrace;
    QGroupBox* filterBox;
    QGridLayout* gridLayout_3;
    DragBox* Oscilloscope_DFilter;
    QGroupBox* yGroup;
    QGridLayout* gridLayout2;
    QLabel *Oscilloscope_YOffsetT, *Oscilloscope_YScaleT;
    DragBox *Oscilloscope_YScale, *Oscilloscope_YOffset;
    QToolButton *Oscilloscope_ResetY, *Oscilloscope_ResetAllY;
    QGroupBox* xBox;
    QGridLayout* gridLayout;
    QLabel *Oscilloscope_XmaxT, *Oscilloscope_XminT;
    DragBox *Oscilloscope_Xmin, *Oscilloscope_Xmax;
    QToolButton* Oscilloscope_ResetX;
    QGroupBox* pageBox;
    QVBoxLayout* verticalLayout5;
    QGridLayout* pageLayout;
    DragBox* Oscilloscope_Page;
    QToolButton *Oscilloscope_PageRight, *Oscilloscope_PageLeft, *Oscilloscope_ResetP;

    void setupUi(QWidget* window);
};
