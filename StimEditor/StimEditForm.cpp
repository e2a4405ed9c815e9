/*
 * Builds the widgets of the sequence editor window and puts them into nested layouts, from the
 * tool bar and sequence pool through the settings, channel and segment panes to the picture and
 * the parameter table. setupUi creates the widgets, stores them in the form's members and then
 * calls retranslateUi, which supplies the English source texts and can be run again after a change
 * of language. Small helpers give new widgets their parent, object name and basic limits. No
 * signals are connected here, so behaviour comes from the code that uses the members. The order of
 * tabs, stacked pages and list entries matters, because other code addresses them by index.
 */
#include "StimEditor/StimEditForm.h"

#include "StimEditor/ChannelList.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/ToggleButton.h"
#include "graphics/Viewport.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <limits>

namespace {

// Creates a widget under the given parent and names it. The parent deletes it, so the pointers
// kept in the form are not owning. A null parent is allowed for a widget that is handed to a
// container later, as the two channel tabs are. W needs a constructor that takes just the parent.
template <class W>
W* make(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// Labels are right-aligned by default so that a caption ends next to the box on its right. Passing
// false keeps the usual left alignment, which suits notes and values that follow a box. The text
// stays empty until retranslateUi.
QLabel* label(QWidget* parent, const char* name, bool right = true)
{
    auto* l = make<QLabel>(parent, name);
    if (right)
        l->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    return l;
}

// A positive side fixes both button and icon to a square of that many pixels, 40 for the tool bar.
// With 0 the size is left to the style and the layout, as for the small add and remove buttons.
QToolButton* iconButton(QWidget* parent, const char* name, const char* icon, int side)
{
    auto* b = make<QToolButton>(parent, name);
    b->setIcon(QIcon(QLatin1String(icon)));
    if (side > 0) {
        b->setFixedSize(side, side);
        b->setIconSize(QSize(side, side));
    }
    return b;
}

// Creates a number box with its limits, step and unit. The unit is just a suffix on the display;
// it does not scale the value, so limits and step must be given in that same unit.
DragBox* drag(QWidget* parent, const char* name, double lo, double hi, double step, const char* unit = "")
{
    auto* d = make<DragBox>(parent, name);
    d->setRange(lo, hi);
    d->setStepSize(step);
    d->setSuffix(QLatin1String(unit));
    return d;
}

// QSpinBox keeps its value within its range, so a box whose lower limit is above 0 starts at that
// limit: a range of 1 to 100000 starts at 1, without a setValue.
QSpinBox* spin(QWidget* parent, const char* name, int lo, int hi)
{
    auto* s = make<QSpinBox>(parent, name);
    s->setRange(lo, hi);
    return s;
}

// Entries are optional; most lists here start empty and need their entries from the code that uses
// the form. The qualified call goes straight to QComboBox::addItem, whatever addItem the ListBox
// class may declare itself.
ListBox* list(QWidget* parent, const char* name, const QStringList& entries = {})
{
    auto* l = make<ListBox>(parent, name);
    for (const QString& e : entries)
        l->QComboBox::addItem(e);
    return l;
}

// A scroll area page: frameless and resizable, its content widget carries a grid.
QGridLayout* scrollPage(QWidget* page, QScrollArea*& area, const char* areaName)
{
    // Returns the grid for the page's widgets and hands the scroll area back through the
    // reference. Callers must create those widgets on area->widget(), not on the page, or they
    // would not scroll with the rest.
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(6, 6, 6, 6);
    area = make<QScrollArea>(page, areaName);
    area->setFrameShape(QFrame::NoFrame);
    // The content is still empty when it is handed over. Being resizable, it grows with the
    // widgets added afterwards; otherwise it would keep the size it had at setWidget.
    area->setWidgetResizable(true);
    // Made without a parent because setWidget below takes ownership. Its name is the area's name
    // with "Contents" added, for example "genScrollAreaContents".
    auto* content = new QWidget();
    content->setObjectName(QLatin1String(areaName) + QLatin1String("Contents"));
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(6, 6, 6, 6);
    area->setWidget(content);
    pageLayout->addWidget(area);
    return grid;
}

}  // namespace

// Must run before any member is used, and once per window, because it installs a new main layout
// on w. Both times are in seconds and must be above zero, since their reciprocals become the upper
// limits of the frequency boxes: an openMin of 2e-6 gives 500000 Hz. boardMin also sets the
// smallest sample interval and the step of the time boxes tied to the board.
void StimEditForm::setupUi(QDialog* w, double boardMin, double openMin)
{
    w->setObjectName(QStringLiteral("StimEdit"));
    w->resize(1230, 898);
    mainLayout = new QVBoxLayout(w);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    // ---- tool bar
    toolBar = new QHBoxLayout();
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setSpacing(4);
    toolBar->setContentsMargins(4, 0, 4, 0);
    StimEdit_Load = iconButton(w, "StimEdit_Load", ":/toolbutton_load.png", 40);
    StimEdit_Merge = iconButton(w, "StimEdit_Merge", ":/toolbutton_merge.png", 40);
    StimEdit_Save = iconButton(w, "StimEdit_Save", ":/toolbutton_save.png", 40);
    StimEdit_SaveAs = iconButton(w, "StimEdit_SaveAs", ":/toolbutton_saveAs.png", 40);
    StimEdit_CopyToPool = iconButton(w, "StimEdit_CopyToPool", ":/toolbutton_copyToPool.png", 40);
    for (QToolButton* b : {StimEdit_Load, StimEdit_Merge, StimEdit_Save, StimEdit_SaveAs, StimEdit_CopyToPool})
        toolBar->addWidget(b);
    // The layout takes ownership of the spacer. Together with the stretch added after the toggle
    // button it keeps the checking switch apart from the file buttons on the left and the mode
    // list on the right.
    toolBar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    StimEdit_CheckLabel = label(w, "StimEdit_CheckLabel", false);
    toolBar->addWidget(StimEdit_CheckLabel);
    StimEdit_Checking = make<ToggleButton>(w, "StimEdit_Checking");
    // Set through the property system by name, which needs no matching setter in ToggleButton. The
    // name must be spelled exactly, since a wrong one would merely add an unused dynamic property,
    // without a compile error.
    StimEdit_Checking->setProperty("checkable", true);
    toolBar->addWidget(StimEdit_Checking);
    toolBar->addStretch();
    StimEdit_ShowMode = list(w, "StimEdit_ShowMode");
    StimEdit_ShowMode->setFixedSize(180, 32);
    toolBar->addWidget(StimEdit_ShowMode);
    mainLayout->addLayout(toolBar);

    horizontalLayout3 = new QHBoxLayout();
    horizontalLayout3->setObjectName(QStringLiteral("horizontalLayout3"));
    horizontalLayout3->setContentsMargins(2, 2, 2, 2);
    mainLayout->addLayout(horizontalLayout3);

    // ---- sequence pool
    poolFrame = make<QFrame>(w, "poolFrame");
    poolFrame->setFrameShape(QFrame::StyledPanel);
    // A provisional width. The header has no text yet, so the final width is worked out after
    // retranslateUi as the larger of 160 and the header's hint plus 8: a hint of 170 gives 178,
    // one of 120 leaves 160.
    poolFrame->setFixedWidth(160);
    verticalLayout_6 = new QVBoxLayout(poolFrame);
    verticalLayout_6->setObjectName(QStringLiteral("verticalLayout_6"));
    verticalLayout_6->setSpacing(0);
    verticalLayout_6->setContentsMargins(0, 0, 0, 0);
    poolHeader = make<QLabel>(poolFrame, "poolHeader");
    // This is a copy of the label's font, so the new weight has no effect until setFont hands it
    // back.
    QFont bold = poolHeader->font();
    bold.setWeight(75);
    poolHeader->setFont(bold);
    poolHeader->setAlignment(Qt::AlignCenter);
    verticalLayout_6->addWidget(poolHeader);
    sequenceView = make<QListView>(poolFrame, "sequenceView");
    sequenceView->setBaseSize(150, 0);
    sequenceView->setFrameShape(QFrame::NoFrame);
    sequenceView->setDragEnabled(true);
    // InternalMove limits dragging to reordering rows inside this view, and the move action makes
    // a drop shift the row instead of copying it. Whether a drop succeeds is still up to the
    // model.
    sequenceView->setDragDropMode(QAbstractItemView::InternalMove);
    sequenceView->setDefaultDropAction(Qt::MoveAction);
    sequenceView->setAlternatingRowColors(false);
    verticalLayout_6->addWidget(sequenceView);
    seqBtnFrame = make<QFrame>(poolFrame, "seqBtnFrame");
    seqBtnFrame->setFrameShape(QFrame::NoFrame);
    horizontalLayout_5 = new QHBoxLayout(seqBtnFrame);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    horizontalLayout_5->setSpacing(1);
    horizontalLayout_5->setContentsMargins(0, 0, 0, 0);
    StimEdit_DuplSequence = iconButton(seqBtnFrame, "StimEdit_DuplSequence", ":/Protocol_duplicate.png", 0);
    StimEdit_AddSequence = iconButton(seqBtnFrame, "StimEdit_AddSequence", ":/StimEditor/icons/Add-icon.png", 0);
    StimEdit_DelSequence = iconButton(seqBtnFrame, "StimEdit_DelSequence", ":/StimEditor/icons/Remove-icon.png", 0);
    horizontalLayout_5->addWidget(StimEdit_DuplSequence);
    horizontalLayout_5->addWidget(StimEdit_AddSequence);
    horizontalLayout_5->addWidget(StimEdit_DelSequence);
    horizontalLayout_5->addStretch();
    verticalLayout_6->addWidget(seqBtnFrame);
    horizontalLayout3->addWidget(poolFrame);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(2);
    horizontalLayout3->addLayout(verticalLayout);

    // ---- sequence settings
    stimFrame = make<QFrame>(w, "stimFrame");
    stimFrame->setFrameShape(QFrame::StyledPanel);
    stimFrame->setFrameShadow(QFrame::Sunken);
    stimFrame->setLineWidth(1);
    stimFrame->setFixedHeight(100);
    stimLayout = new QGridLayout(stimFrame);
    stimLayout->setObjectName(QStringLiteral("stimLayout"));
    stimLayout->setSpacing(6);
    stimLayout->setContentsMargins(6, 6, 6, 6);
    label_5 = label(stimFrame, "label_5");
    // The grid rows used here are 1 to 4. Captions stand in column 0, boxes in column 1 and notes
    // such as the frequency in column 2; a second group uses columns 4 and 5, the check boxes
    // column 7 and the summary column 9.
    stimLayout->addWidget(label_5, 1, 0);
    StimEdit_stSweeps = spin(stimFrame, "StimEdit_stSweeps", 1, 100000);
    StimEdit_stSweeps->setFixedWidth(85);
    stimLayout->addWidget(StimEdit_stSweeps, 1, 1);
    StimEdit_stExtTrigger = list(stimFrame, "StimEdit_stExtTrigger");
    stimLayout->addWidget(StimEdit_stExtTrigger, 1, 4, 1, 2);
    StimEdit_stBreakNext = make<QCheckBox>(stimFrame, "StimEdit_stBreakNext");
    stimLayout->addWidget(StimEdit_stBreakNext, 1, 7);
    sweepIntervalH = label(stimFrame, "sweepIntervalH");
    stimLayout->addWidget(sweepIntervalH, 2, 0);
    StimEdit_stSweepInt = drag(stimFrame, "StimEdit_stSweepInt", 0, 1000, 0.001, "s");
    StimEdit_stSweepInt->setFixedWidth(85);
    stimLayout->addWidget(StimEdit_stSweepInt, 2, 1);
    stStartWait = make<QCheckBox>(stimFrame, "stStartWait");
    stimLayout->addWidget(stStartWait, 2, 2);
    // Expanding spacers stand in columns 3, 6 and 8 so that extra width goes between the groups
    // and not into the boxes. One row is enough for them, because a grid column has the same width
    // in all its rows.
    stimLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 3);
    startSegH = label(stimFrame, "startSegH");
    stimLayout->addWidget(startSegH, 2, 4);
    StimEdit_stStartSeg = spin(stimFrame, "StimEdit_stStartSeg", 1, 9999);
    StimEdit_stStartSeg->setFixedWidth(80);
    stimLayout->addWidget(StimEdit_stStartSeg, 2, 5);
    stimLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 6);
    StimEdit_UseScanRates = make<QCheckBox>(stimFrame, "StimEdit_UseScanRates");
    stimLayout->addWidget(StimEdit_UseScanRates, 2, 7);
    stimLayout->addItem(new QSpacerItem(10, 10, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 8);
    stSampleIntBtn = make<QToolButton>(stimFrame, "stSampleIntBtn");
    // At least 100 pixels, and what its text and drop-down arrow need in this font.
    stSampleIntBtn->setMinimumWidth(100);
    // Fixed horizontally, the button takes the width its text and arrow ask for and does not
    // stretch with the column. The vertical policy is read back and kept as the style set it.
    stSampleIntBtn->setSizePolicy(QSizePolicy::Fixed, stSampleIntBtn->sizePolicy().verticalPolicy());
    stSampleIntBtn->setCheckable(false);
    // A press opens the button's menu at once, and the button's own action is not triggered. No
    // menu is attached here, so the code that uses the form has to supply it.
    stSampleIntBtn->setPopupMode(QToolButton::InstantPopup);
    stimLayout->addWidget(stSampleIntBtn, 3, 0);
    // boardMin is both the lower limit and the step, so the box cannot go below the shortest
    // interval passed in and moves by that same amount.
    StimEdit_stSampleInt = drag(stimFrame, "StimEdit_stSampleInt", boardMin, 1000, boardMin, "s");
    StimEdit_stSampleInt->setFixedWidth(85);
    stimLayout->addWidget(StimEdit_stSampleInt, 3, 1);
    // The window places the rate box into the interval's cell; it starts outside the grid.
    stSampleRate = drag(stimFrame, "stSampleRate", 0.1, 1.0 / boardMin, 100, "Hz");
    // The same 85 pixels as the interval box, so trading places in that cell does not shift the
    // column. The upper limit is the reciprocal of the shortest interval: 1e-5 s gives 100000 Hz.
    stSampleRate->setFixedWidth(85);
    stSampleRate->setValue(100);
    stSampleIntFreqH = label(stimFrame, "stSampleIntFreqH", false);
    stimLayout->addWidget(stSampleIntFreqH, 3, 2);
    label_8 = label(stimFrame, "label_8");
    stimLayout->addWidget(label_8, 3, 4);
    // Runs from 0 to 120 s in board steps. StimEdit::fixDataStartTime writes a corrected time back
    // into this box with its signals blocked.
    StimEdit_dataStartTime = drag(stimFrame, "StimEdit_dataStartTime", 0, 120, boardMin, "s");
    StimEdit_dataStartTime->setFixedWidth(80);
    stimLayout->addWidget(StimEdit_dataStartTime, 3, 5);
    StimEdit_stGapFree = make<QCheckBox>(stimFrame, "StimEdit_stGapFree");
    stimLayout->addWidget(StimEdit_stGapFree, 3, 7);
    filterFactorH = label(stimFrame, "filterFactorH");
    filterFactorH->setMinimumSize(100, 20);
    stimLayout->addWidget(filterFactorH, 4, 0);
    StimEdit_stFilterFactor = drag(stimFrame, "StimEdit_stFilterFactor", 0, 1000, 0.5, "");
    StimEdit_stFilterFactor->setFixedWidth(85);
    stimLayout->addWidget(StimEdit_stFilterFactor, 4, 1);
    stBandwidthH = label(stimFrame, "stBandwidthH", false);
    stimLayout->addWidget(stBandwidthH, 4, 2);
    stAutoRangeH = label(stimFrame, "stAutoRangeH");
    stimLayout->addWidget(stAutoRangeH, 4, 4);
    StimEdit_stAutoRange = spin(stimFrame, "StimEdit_stAutoRange", 0, 2);
    StimEdit_stAutoRange->setFixedWidth(80);
    stimLayout->addWidget(StimEdit_stAutoRange, 4, 5);
    stContAq = make<QCheckBox>(stimFrame, "stContAq");
    stimLayout->addWidget(stContAq, 4, 7);
    summaryFrame = make<QFrame>(stimFrame, "summaryFrame");
    summaryFrame->setFrameShape(QFrame::Box);
    summaryFrame->setFrameShadow(QFrame::Sunken);
    summaryFrame->setMinimumWidth(180);
    summaryVLayout = new QVBoxLayout(summaryFrame);
    summaryVLayout->setObjectName(QStringLiteral("summaryVLayout"));
    summaryVLayout->setContentsMargins(6, 6, 6, 6);
    totalLengthH = label(summaryFrame, "totalLengthH", false);
    storedLengthH = label(summaryFrame, "storedLengthH", false);
    stimLengthH = label(summaryFrame, "stimLengthH", false);
    leakInfo = label(summaryFrame, "leakInfo", false);
    for (QLabel* l : {totalLengthH, storedLengthH, stimLengthH, leakInfo})
        summaryVLayout->addWidget(l);
    summaryVLayout->addStretch();
    // Spans the four rows 1 to 4 in the last column, so the summary stands beside the whole
    // settings block without adding height to a row of its own.
    stimLayout->addWidget(summaryFrame, 1, 9, 4, 1);
    verticalLayout->addWidget(stimFrame);

    // ---- channel pane
    chFrame = make<QFrame>(w, "chFrame");
    chFrame->setFrameShape(QFrame::StyledPanel);
    chFrame->setFrameShadow(QFrame::Sunken);
    chFrame->setLineWidth(1);
    chFrameLayout = new QVBoxLayout(chFrame);
    chFrameLayout->setObjectName(QStringLiteral("chFrameLayout"));
    chFrameLayout->setSpacing(0);
    chFrameLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout6 = new QHBoxLayout();
    horizontalLayout6->setObjectName(QStringLiteral("horizontalLayout6"));
    horizontalLayout6->setSpacing(0);
    // Built directly and not through make, so its object name has to be set by hand on the next
    // line.
    channelView = new ChannelList(chFrame);
    channelView->setObjectName(QStringLiteral("channelView"));
    channelView->setMinimumSize(240, 120);
    channelView->setFrameShape(QFrame::NoFrame);
    channelView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows cannot be edited in place; a channel is changed through the controls in the tabs and
    // pages below the list.
    channelView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalLayout6->addWidget(channelView);
    chBtnFrame = make<QWidget>(chFrame, "chBtnFrame");
    chBtnFrame->setFixedWidth(24);
    verticalLayout_5 = new QVBoxLayout(chBtnFrame);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    verticalLayout_5->setSpacing(0);
    verticalLayout_5->setContentsMargins(0, 0, 0, 0);
    StimEdit_AddChannel = iconButton(chBtnFrame, "StimEdit_AddChannel", ":/StimEditor/icons/Add-icon.png", 0);
    StimEdit_DelChannel = iconButton(chBtnFrame, "StimEdit_DelChannel", ":/StimEditor/icons/Remove-icon.png", 0);
    verticalLayout_5->addWidget(StimEdit_AddChannel);
    verticalLayout_5->addWidget(StimEdit_DelChannel);
    verticalLayout_5->addStretch();
    horizontalLayout6->addWidget(chBtnFrame);
    chFrameLayout->addLayout(horizontalLayout6);

    channelOptionsFrame = make<QFrame>(chFrame, "channelOptionsFrame");
    // The tab widget, the page buttons and the page stack share this height of 140 and stand side
    // by side. Changing it means changing the matching 140 in each of them, or one part will be
    // cut off or leave a gap.
    channelOptionsFrame->setMaximumHeight(140);
    channelLayout = new QHBoxLayout(channelOptionsFrame);
    channelLayout->setObjectName(QStringLiteral("channelLayout"));
    channelLayout->setSpacing(0);
    channelLayout->setContentsMargins(0, 0, 0, 0);
    channelTabWidget = make<QTabWidget>(channelOptionsFrame, "channelTabWidget");
    channelTabWidget->setMinimumSize(360, 140);
    channelTabWidget->setMaximumSize(1000, 140);
    channelTabWidget->setAutoFillBackground(true);
    // Created without a parent because addTab moves it into the tab widget. The same holds for
    // inTab, and until then neither has an owner.
    outTab = make<QWidget>(nullptr, "outTab");
    outGridLayout = new QGridLayout(outTab);
    outGridLayout->setObjectName(QStringLiteral("outGridLayout"));
    outGridLayout->setContentsMargins(6, 6, 6, 6);
    inTab = make<QWidget>(nullptr, "inTab");
    inGridLayout = new QGridLayout(inTab);
    inGridLayout->setObjectName(QStringLiteral("inGridLayout"));
    inGridLayout->setContentsMargins(6, 6, 6, 6);
    // The order of the two calls makes the output tab index 0 and the input tab index 1.
    // retranslateUi sets the titles by these indexes, so swapping the calls would swap the
    // captions.
    channelTabWidget->addTab(outTab, QString());
    channelTabWidget->addTab(inTab, QString());
    channelLayout->addWidget(channelTabWidget);
    channelLayout->addSpacing(6);

    // output tab; the mode lists are 130 wide at least and at most, so that no entry is cut
    chDacMode = list(outTab, "chDacMode");
    chDacMode->setMinimumWidth(130);
    chDacMode->setMaximumWidth(130);
    outGridLayout->addWidget(chDacMode, 0, 0);
    chDacChannel = list(outTab, "chDacChannel");
    chDacChannel->setMinimumWidth(120);
    chDacChannel->setMaximumWidth(120);
    outGridLayout->addWidget(chDacChannel, 0, 1);
    // Gets no grid cell here, though it has the same width as chDacChannel. A child outside the
    // layout keeps its own position and size until other code places or hides it.
    chDigOut = list(outTab, "chDigOut");
    chDigOut->setMinimumWidth(120);
    chDigOut->setMaximumWidth(120);
    chDacUnitH = label(outTab, "chDacUnitH");
    outGridLayout->addWidget(chDacUnitH, 0, 2);
    chDacUnit = make<QLineEdit>(outTab, "chDacUnit");
    chDacUnit->setFixedWidth(50);
    chDacUnit->setMaxLength(8);
    outGridLayout->addWidget(chDacUnit, 0, 3);
    chAmplMode = list(outTab, "chAmplMode");
    chAmplMode->setMinimumWidth(130);
    chAmplMode->setMaximumWidth(130);
    outGridLayout->addWidget(chAmplMode, 1, 0);
    chRelative = make<QCheckBox>(outTab, "chRelative");
    outGridLayout->addWidget(chRelative, 2, 0);
    chLastSegAmpl = make<QCheckBox>(outTab, "chLastSegAmpl");
    outGridLayout->addWidget(chLastSegAmpl, 2, 1, 1, 2);
    chWavelength = make<QCheckBox>(outTab, "chWavelength");
    // Starts disabled, so the user cannot tick it until other code enables it. Code can still set
    // its state meanwhile.
    chWavelength->setEnabled(false);
    outGridLayout->addWidget(chWavelength, 3, 0);
    chFileTemplate = make<QCheckBox>(outTab, "chFileTemplate");
    outGridLayout->addWidget(chFileTemplate, 3, 1, 1, 2);
    chFileTemplateEdit = make<QToolButton>(outTab, "chFileTemplateEdit");
    outGridLayout->addWidget(chFileTemplateEdit, 3, 3);

    // input tab
    chAdcMode = list(inTab, "chAdcMode");
    chAdcMode->setFixedWidth(110);
    inGridLayout->addWidget(chAdcMode, 0, 0);
    chAdcChannel = list(inTab, "chAdcChannel");
    chAdcChannel->setFixedWidth(100);
    inGridLayout->addWidget(chAdcChannel, 0, 1);
    // Like chDigOut, this list and virtInputs are children of the tab without a cell in its grid;
    // the grid places just the mode, the channel and the unit.
    chDigIn = list(inTab, "chDigIn");
    virtInputs = list(inTab, "virtInputs");
    chAdcUnitH = label(inTab, "chAdcUnitH", false);
    inGridLayout->addWidget(chAdcUnitH, 0, 2);
    chAdcUnit = make<QLineEdit>(inTab, "chAdcUnit");
    chAdcUnit->setFixedWidth(70);
    chAdcUnit->setMaxLength(8);
    inGridLayout->addWidget(chAdcUnit, 0, 3);

    // page buttons
    btnWidget = make<QWidget>(channelOptionsFrame, "btnWidget");
    // The width is a 120 pixel button plus the two 6 pixel margins. In 140 pixels of height four
    // buttons of 24 fit with their gaps and margins (96 + 12 + 12 = 120), while a fifth would need
    // 148.
    btnWidget->setFixedSize(132, 140);
    buttonsLayout = new QVBoxLayout(btnWidget);
    buttonsLayout->setObjectName(QStringLiteral("buttonsLayout"));
    buttonsLayout->setSpacing(4);
    buttonsLayout->setContentsMargins(6, 6, 6, 6);
    // Holds the address of each member pointer, so the loop below can create a button and store it
    // in the right member. The order of entries is the order on screen and matches the order of
    // pages in the stack. A null icon means a button with text alone.
    const struct {
        QToolButton** button;
        const char* name;
        const char* icon;
    } pageButtons[] = {
        {&generalBtn, "generalBtn", ":/StimEditor/icons/zerosub1.png"}, {&analysisBtn, "analysisBtn", nullptr},
        {&sineBtn, "sineBtn", nullptr},
        {&squareBtn, "squareBtn", nullptr},
        {&chirpBtn, "chirpBtn", nullptr},
        {&leakBtn, "leakBtn", nullptr},
        {&compressBtn, "compressBtn", ":/StimEditor/icons/compress.png"},
        {&wavelengthBtn, "wavelengthBtn", nullptr},
        {&imagingBtn, "imagingBtn", ":/StimEditor/icons/Camera.png"},
    };
    for (const auto& p : pageButtons) {
        auto* b = make<QToolButton>(btnWidget, p.name);
        b->setCheckable(true);
        // Auto-exclusive buttons form one group when they share a parent, so checking one releases
        // the others. A page button made outside btnWidget would not take part in this.
        b->setAutoExclusive(true);
        b->setMinimumSize(120, 24);
        b->setMaximumHeight(24);
        // Buttons show just their icon by default once they have one, so the style is changed here
        // to keep the caption next to it.
        if (p.icon) {
            b->setIcon(QIcon(QLatin1String(p.icon)));
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        buttonsLayout->addWidget(b);
        *p.button = b;
    }
    // The others have a minimum width of 120 and may grow, while this one is held at exactly that
    // width.
    analysisBtn->setFixedSize(120, 24);
    buttonsLayout->addStretch();
    channelLayout->addWidget(btnWidget);

    // Pages get their index from the order of the addWidget calls below: general 0, analysis 1,
    // sine 2, square 3, chirp 4, leak 5, compression 6, photometry 7, imaging 8.
    // StimEdit::reshowWavePage relies on 2, 3 and 4, so a new page belongs at the end unless such
    // code is changed with it.
    stackedWidget = make<QStackedWidget>(channelOptionsFrame, "stackedWidget");
    stackedWidget->setMinimumSize(320, 140);
    stackedWidget->setMaximumSize(1000, 140);
    stackedWidget->setFrameShape(QFrame::NoFrame);
    channelLayout->addWidget(stackedWidget);
    chFrameLayout->addWidget(channelOptionsFrame);

    // general page
    generalPage = make<QWidget>(stackedWidget, "generalPage");
    // g and c stand for the grid and the content widget of the page being built and are pointed at
    // the next page in turn.
    QGridLayout* g = scrollPage(generalPage, genScrollArea, "genScrollArea");
    QWidget* c = genScrollArea->widget();
    zeroH = label(c, "zeroH");
    g->addWidget(zeroH, 0, 0);
    chZeroSeg = spin(c, "chZeroSeg", 0, 1000);
    chZeroSeg->setFixedSize(80, 18);
    // The special text replaces the lowest value on display, so a stored 0 reads "OFF" and 1 to
    // 1000 read as numbers. It works only while the minimum stays 0.
    chZeroSeg->setSpecialValueText(QStringLiteral("OFF"));
    g->addWidget(chZeroSeg, 0, 1);
    StimEdit_chDoWrite = make<QCheckBox>(c, "StimEdit_chDoWrite");
    g->addWidget(StimEdit_chDoWrite, 0, 2);
    chBreakMode = list(c, "chBreakMode");
    g->addWidget(chBreakMode, 1, 0);
    // The limits are so wide that they hardly restrict the level. The box starts disabled and has
    // no unit suffix.
    chBreakLevel = drag(c, "chBreakLevel", -1e18, 1e18, 0.001);
    chBreakLevel->setFixedSize(80, 18);
    chBreakLevel->setEnabled(false);
    g->addWidget(chBreakLevel, 1, 1);
    StimEdit_leakPulseOn = make<QCheckBox>(c, "StimEdit_leakPulseOn");
    g->addWidget(StimEdit_leakPulseOn, 1, 2);
    StimEdit_chSeparateTime = make<QCheckBox>(c, "StimEdit_chSeparateTime");
    g->addWidget(StimEdit_chSeparateTime, 2, 2);
    BuildInstrH = label(c, "BuildInstrH");
    BuildInstrH->setMinimumWidth(100);
    // Rows 3 to 5 hold nothing, and empty grid rows take no height, so the instruction still
    // follows directly below the check boxes.
    g->addWidget(BuildInstrH, 6, 0);
    buildInstruction = make<QLineEdit>(c, "buildInstruction");
    // Input stops at 128 characters, whether typed or pasted.
    buildInstruction->setMaxLength(128);
    buildInstruction->setClearButtonEnabled(true);
    g->addWidget(buildInstruction, 6, 1, 1, 3);
    stackedWidget->addWidget(generalPage);

    // analysis page
    analysisPage = make<QWidget>(stackedWidget, "analysisPage");
    // g and c must both be moved to the new page before its first widget is made; a widget created
    // on the old c would turn up on the general page.
    g = scrollPage(analysisPage, anaScrollArea, "anaScrollArea");
    c = anaScrollArea->widget();
    anaMethodH = label(c, "anaMethodH");
    g->addWidget(anaMethodH, 0, 1);
    stAnalysisMethod = list(c, "stAnalysisMethod");
    stAnalysisMethod->setMinimumWidth(160);
    g->addWidget(stAnalysisMethod, 0, 2);
    stAnalysisMethodClear = make<QToolButton>(c, "stAnalysisMethodClear");
    g->addWidget(stAnalysisMethodClear, 0, 3);
    chLinkH = label(c, "chLinkH");
    g->addWidget(chLinkH, 1, 1);
    chLink = spin(c, "chLink", 1, 32);
    chLink->setFixedWidth(60);
    g->addWidget(chLink, 1, 2);
    relXSegH = label(c, "relXSegH");
    g->addWidget(relXSegH, 2, 1);
    chRelXSeg = spin(c, "chRelXSeg", 1, 1000);
    chRelXSeg->setFixedWidth(60);
    chRelXSeg->setValue(1);
    g->addWidget(chRelXSeg, 2, 2);
    relYSegH = label(c, "relYSegH");
    g->addWidget(relYSegH, 3, 1);
    chRelYSeg = spin(c, "chRelYSeg", 1, 1000);
    chRelYSeg->setFixedWidth(60);
    g->addWidget(chRelYSeg, 3, 2);
    stackedWidget->addWidget(analysisPage);

    // sine page
    const double openMax = 1.0 / openMin;
    sinePage = make<QWidget>(stackedWidget, "sinePage");
    g = scrollPage(sinePage, sineScrollArea, "sineScrollArea");
    // The scroll bar is shown even when it is not needed, so the width left for the rows does not
    // change.
    sineScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c = sineScrollArea->widget();
    sineKind = list(c, "sineKind");
    g->addWidget(sineKind, 0, 1, 1, 2);
    // Each row pairs a caption with a number box and names the members that receive them. The type
    // is declared with the first table and used again for the square and chirp tables. openMax,
    // the reciprocal of openMin, caps the requested and actual frequency in the sine and square
    // tables.
    const struct Row {
        QLabel** label;
        const char* labelName;
        DragBox** box;
        const char* name;
        double lo, hi, step;
        const char* unit;
    } sineRows[] = {
        {&sineAmplH, "sineAmplH", &sineAmpl, "sineAmpl", -20, 20, 0.001, "V"},
        {&sineCycleH, "sineCycleH", &sineCycle, "sineCycle", 0.01, openMax, 0.01, "Hz"},
        {&actualFreqH, "actualFreqH", &actualFreq, "actualFreq", 0, openMax, 0.01, "Hz"},
        {&pointsCycleH, "pointsCycleH", &pointsCycle, "pointsCycle", 0, 1000000, 1, ""},
        {&lockInSkipCyclesH, "lockInSkipCyclesH", &lockInSkipCycles, "lockInSkipCycles", 0, 9999, 0.01, ""},
        {&lockInAvgCyclesH, "lockInAvgCyclesH", &lockInAvgCycles, "lockInAvgCycles", 1, 9999, 1, ""},
        {&lockInTotCyclesH, "lockInTotCyclesH", &lockInTotCycles, "lockInTotCycles", 0, 1000000, 1, ""},
        {&lockInVrevH, "lockInVrevH", &lockInVrev, "lockInVrev", -10, 10, 0.001, "V"},
    };
    // Row 0 holds the wave kind list, so the table starts in row 1. The grid row of an entry is
    // its position in the table plus one: sineAmpl lands in row 1 and lockInVrev, the eighth, in
    // row 8.
    int row = 1;
    // The caption is created before its box and both are stored through the pointers in the entry.
    // After this loop the members are valid, which the setEnabled calls below depend on.
    for (const Row& r : sineRows) {
        *r.label = label(c, r.labelName);
        g->addWidget(*r.label, row, 0);
        *r.box = drag(c, r.name, r.lo, r.hi, r.step, r.unit);
        g->addWidget(*r.box, row, 1);
        ++row;
    }
    // Stands in row 1 beside the amplitude box. Moving the amplitude entry within the table would
    // leave this list next to another value.
    sineSource = list(c, "sineSource");
    g->addWidget(sineSource, 1, 2);
    // This box and the total cycles are disabled, so the user can read but not change them.
    // setValue still works on them from code.
    actualFreq->setEnabled(false);
    lockInTotCycles->setEnabled(false);
    stackedWidget->addWidget(sinePage);

    // square page
    squarePage = make<QWidget>(stackedWidget, "squarePage");
    g = scrollPage(squarePage, squareScrollArea, "squareScrollArea");
    c = squareScrollArea->widget();
    squareKind = list(c, "squareKind");
    g->addWidget(squareKind, 0, 1, 1, 2);
    // The positive and negative amplitudes come first because the source lists below are placed
    // beside rows 1 and 2. Skip cycles move in whole steps here, whereas the sine page steps them
    // by 0.01.
    const Row squareRows[] = {
        {&squarePosAmplH, "squarePosAmplH", &squarePosAmpl, "squarePosAmpl", -20, 20, 0.001, "V"},
        {&squareNegAmplH, "squareNegAmplH", &squareNegAmpl, "squareNegAmpl", -20, 20, 0.001, "V"},
        {&squareReqFreqH, "squareReqFreqH", &squareReqFreq, "squareReqFreq", 0.01, openMax, 0.01, "Hz"},
        {&squareActualFreqH, "squareActualFreqH", &squareActualFreq, "squareActualFreq", 0, openMax, 0.01, "Hz"},
        {&squarePointsCycleH, "squarePointsCycleH", &squarePointsCycle, "squarePointsCycle", 0, 1000000, 1, ""},
        {&squareBaseIncrH, "squareBaseIncrH", &squareBaseIncr, "squareBaseIncr", -20, 20, 0.001, "V"},
        {&squareDurFactorH, "squareDurFactorH", &squareDurFactor, "squareDurFactor", 0, 1, 0.001, ""},
        {&sqLockInSkipCyclesH, "sqLockInSkipCyclesH", &sqLockInSkipCycles, "sqLockInSkipCycles", 0, 9999, 1, ""},
        {&sqLockInAvgCyclesH, "sqLockInAvgCyclesH", &sqLockInAvgCycles, "sqLockInAvgCycles", 1, 9999, 1, ""},
        {&sqLockInTotCyclesH, "sqLockInTotCyclesH", &sqLockInTotCycles, "sqLockInTotCycles", 0, 1000000, 1, ""},
        {&sqLockInVRevH, "sqLockInVRevH", &sqLockInVRev, "sqLockInVRev", -10, 10, 0.001, "V"},
    };
    // The counter is shared by the three wave pages and must be reset for each, or the rows would
    // continue below the previous page's numbers.
    row = 1;
    for (const Row& r : squareRows) {
        *r.label = label(c, r.labelName);
        g->addWidget(*r.label, row, 0);
        *r.box = drag(c, r.name, r.lo, r.hi, r.step, r.unit);
        g->addWidget(*r.box, row, 1);
        ++row;
    }
    // This list belongs to the first table entry, the positive amplitude, and squareNegSource to
    // the second. Their row numbers are fixed and have to follow any reordering of squareRows.
    squarePosSource = list(c, "squarePosSource");
    squarePosSource->setMinimumWidth(75);
    g->addWidget(squarePosSource, 1, 2);
    squareNegSource = list(c, "squareNegSource");
    squareNegSource->setMinimumWidth(75);
    g->addWidget(squareNegSource, 2, 2);
    // The actual frequency and the total cycles are for display and do not accept input, as on the
    // sine page.
    squareActualFreq->setEnabled(false);
    sqLockInTotCycles->setEnabled(false);
    stackedWidget->addWidget(squarePage);

    // chirp page
    chirpPage = make<QWidget>(stackedWidget, "chirpPage");
    g = scrollPage(chirpPage, chirpScrollArea, "chirpScrollArea");
    c = chirpScrollArea->widget();
    chirpKind = list(c, "chirpKind");
    g->addWidget(chirpKind, 0, 1, 1, 2);
    // The start and end frequencies have a fixed limit of 200000 Hz instead of the one derived
    // from openMin. The minimum number of points begins at 2 and has in effect no upper limit,
    // because its maximum is the largest double.
    const Row chirpRows[] = {
        {&chirpAmplH, "chirpAmplH", &chirpAmpl, "chirpAmpl", -10, 10, 0.0001, "V"},
        {&chirpStartH, "chirpStartH", &chirpStart, "chirpStart", 0, 200000, 0.01, "Hz"},
        {&chirpEndH, "chirpEndH", &chirpEnd, "chirpEnd", 0, 200000, 0.01, "Hz"},
        {&chirpMinPointsH, "chirpMinPointsH", &chirpMinPoints, "chirpMinPoints", 2,
         std::numeric_limits<double>::max(), 0.1, ""},
        {&chirpSegPointsH, "chirpSegPointsH", &chirpSegPoints, "chirpSegPoints", 0, 1000000, 1, ""},
        {&chirpSkipH, "chirpSkipH", &chirpSkip, "chirpSkip", 0, 9999, 1, ""},
    };
    row = 1;
    // Works like the loops of the other wave pages, but also gives the boxes a minimum width of 75
    // so that the narrow columns do not squeeze them.
    for (const Row& r : chirpRows) {
        *r.label = label(c, r.labelName);
        g->addWidget(*r.label, row, 0);
        *r.box = drag(c, r.name, r.lo, r.hi, r.step, r.unit);
        (*r.box)->setMinimumWidth(75);
        g->addWidget(*r.box, row, 1);
        ++row;
    }
    chirpSource = list(c, "chirpSource");
    g->addWidget(chirpSource, 1, 2);
    // Placed in row 2 beside the start frequency, the second entry of chirpRows, with the source
    // list above it beside the amplitude.
    chirpPreChirp = make<QCheckBox>(c, "chirpPreChirp");
    g->addWidget(chirpPreChirp, 2, 2);
    // Shown for information, not for input, so it stays disabled while code updates its value.
    chirpSegPoints->setEnabled(false);
    stackedWidget->addWidget(chirpPage);

    // leak page
    leakPage = make<QWidget>(stackedWidget, "leakPage");
    g = scrollPage(leakPage, leakScrollArea, "leakScrollArea");
    c = leakScrollArea->widget();
    NumberLeaksH = label(c, "NumberLeaksH");
    g->addWidget(NumberLeaksH, 0, 0);
    // No range is set here, so QSpinBox's own default of 0 to 99 applies until other code changes
    // it.
    stNumberLeaks = make<QSpinBox>(c, "stNumberLeaks");
    g->addWidget(stNumberLeaks, 0, 1);
    leakStore = list(c, "leakStore");
    g->addWidget(leakStore, 0, 2);
    leakSizeH = label(c, "leakSizeH");
    g->addWidget(leakSizeH, 1, 0);
    // Entered as a percentage, and negative values are accepted: -25 is shown as -25%. Code
    // reading the box gets the number as displayed, not a fraction.
    leakSize = drag(c, "leakSize", -100, 100, 1, "%");
    g->addWidget(leakSize, 1, 1);
    leakHoldH = label(c, "leakHoldH");
    g->addWidget(leakHoldH, 2, 0);
    leakHold = drag(c, "leakHold", -99, 99.99, 0.001, "V");
    g->addWidget(leakHold, 2, 1);
    leakHoldMode = list(c, "leakHoldMode");
    g->addWidget(leakHoldMode, 2, 2);
    LeakDelayH = label(c, "LeakDelayH");
    g->addWidget(LeakDelayH, 3, 0);
    // The delay may be negative as well as positive, from -100 to 100 s, so code reading it must
    // not assume a sign.
    stLeakDelay = drag(c, "stLeakDelay", -100, 100, 0.001, "s");
    g->addWidget(stLeakDelay, 3, 1);
    AltLeakAveraging = make<QCheckBox>(c, "AltLeakAveraging");
    g->addWidget(AltLeakAveraging, 4, 1);
    leakAlternate = make<QCheckBox>(c, "leakAlternate");
    g->addWidget(leakAlternate, 4, 2);
    stackedWidget->addWidget(leakPage);

    // compression page
    compressPage = make<QWidget>(stackedWidget, "compressPage");
    // This page and the two after it put their grid directly on the page, without a scroll area.
    // Their widgets therefore have the page itself as parent, and c still points at the leak
    // page's content and must not be used.
    g = new QGridLayout(compressPage);
    g->setContentsMargins(6, 6, 6, 6);
    factorH = label(compressPage, "factorH");
    g->addWidget(factorH, 1, 0);
    // The lower limit of 1 rules out a factor of zero, so a reader of this box may divide by its
    // value.
    compressFactor = spin(compressPage, "compressFactor", 1, 10000);
    compressFactor->setValue(1);
    g->addWidget(compressFactor, 1, 1);
    skipH = label(compressPage, "skipH");
    g->addWidget(skipH, 2, 0);
    compressSkip = spin(compressPage, "compressSkip", 0, 10000);
    g->addWidget(compressSkip, 2, 1);
    offsetH = label(compressPage, "offsetH");
    g->addWidget(offsetH, 2, 2);
    compressOffset = spin(compressPage, "compressOffset", 0, 10000);
    // The lower limit is 0, so this start value of 1 has to be set explicitly, unlike the factor,
    // whose minimum is already 1.
    compressOffset->setValue(1);
    g->addWidget(compressOffset, 2, 3);
    compressFilter = make<QCheckBox>(compressPage, "compressFilter");
    g->addWidget(compressFilter, 4, 1);
    compressStoreMean = make<QCheckBox>(compressPage, "compressStoreMean");
    g->addWidget(compressStoreMean, 5, 1);
    compressStoreReal = make<QCheckBox>(compressPage, "compressStoreReal");
    g->addWidget(compressStoreReal, 5, 2, 1, 2);
    stackedWidget->addWidget(compressPage);

    // photometry page
    photoPage = make<QWidget>(stackedWidget, "photoPage");
    // The photometry page holds index 7 in the stack, the same position as wavelengthBtn in the
    // button table.
    g = new QGridLayout(photoPage);
    g->setContentsMargins(6, 6, 6, 6);
    label_14 = label(photoPage, "label_14");
    g->addWidget(label_14, 0, 0);
    // Both counts on this page start at 1, the lower limit, so neither can be zero.
    photoNumSegm = spin(photoPage, "photoNumSegm", 1, 999);
    g->addWidget(photoNumSegm, 0, 1);
    label_15 = label(photoPage, "label_15");
    g->addWidget(label_15, 1, 0);
    photoMaxCycles = spin(photoPage, "photoMaxCycles", 1, 999);
    g->addWidget(photoMaxCycles, 1, 1);
    photoAdapt = make<QCheckBox>(photoPage, "photoAdapt");
    g->addWidget(photoAdapt, 2, 1, 1, 2);
    photoExpBtn = make<QToolButton>(photoPage, "photoExpBtn");
    g->addWidget(photoExpBtn, 3, 1);
    photoTruncBtn = make<QToolButton>(photoPage, "photoTruncBtn");
    g->addWidget(photoTruncBtn, 3, 2);
    stackedWidget->addWidget(photoPage);

    // imaging page
    imagingPage = make<QWidget>(stackedWidget, "imagingPage");
    g = new QGridLayout(imagingPage);
    g->setContentsMargins(6, 6, 6, 6);
    roiH = label(imagingPage, "roiH");
    g->addWidget(roiH, 0, 0);
    // As with the number of leaks, the range is left at QSpinBox's default of 0 to 99.
    imagingROICount = make<QSpinBox>(imagingPage, "imagingROICount");
    g->addWidget(imagingROICount, 0, 1);
    stackedWidget->addWidget(imagingPage);
    verticalLayout->addWidget(chFrame);

    // ---- segment pane
    segFrame = make<QFrame>(w, "segFrame");
    segFrame->setFrameShape(QFrame::StyledPanel);
    segFrame->setFrameShadow(QFrame::Sunken);
    segFrame->setLineWidth(1);
    segFrameLayout = new QVBoxLayout(segFrame);
    segFrameLayout->setObjectName(QStringLiteral("segFrameLayout"));
    segFrameLayout->setSpacing(0);
    segFrameLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout2 = new QHBoxLayout();
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout2"));
    horizontalLayout2->setSpacing(0);
    segmentView = make<QListView>(segFrame, "segmentView");
    // The same 120 pixels as the strip with the add and remove buttons, so the two line up in
    // their row.
    segmentView->setFixedHeight(120);
    segmentView->setFrameShape(QFrame::NoFrame);
    segmentView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    segmentView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    segmentView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Segments can be put in a new order by dragging them within the view, as in the sequence
    // pool. Editing in place is off, so a drag or click does not open an editor.
    segmentView->setDragEnabled(true);
    segmentView->setDragDropMode(QAbstractItemView::InternalMove);
    segmentView->setDefaultDropAction(Qt::MoveAction);
    segmentView->setSelectionMode(QAbstractItemView::SingleSelection);
    // A zero icon size keeps room from being reserved for a decoration, leaving the items to their
    // text.
    segmentView->setIconSize(QSize(0, 0));
    // Segments run from left to right in the order of the model, so a long sequence scrolls
    // sideways. That is why the horizontal scroll bar may appear and the vertical one is switched
    // off.
    segmentView->setFlow(QListView::LeftToRight);
    segmentView->setViewMode(QListView::ListMode);
    horizontalLayout2->addWidget(segmentView);
    segBtnFrame = make<QWidget>(segFrame, "segBtnFrame");
    segBtnFrame->setFixedSize(24, 120);
    // Kept in a local variable because nothing needs it after setup; segBtnFrame owns the layout.
    auto* segBtnLayout = new QVBoxLayout(segBtnFrame);
    segBtnLayout->setContentsMargins(0, 0, 0, 0);
    segBtnLayout->setSpacing(0);
    StimEdit_AddSegment = iconButton(segBtnFrame, "StimEdit_AddSegment", ":/StimEditor/icons/Add-icon.png", 0);
    StimEdit_DelSegment = iconButton(segBtnFrame, "StimEdit_DelSegment", ":/StimEditor/icons/Remove-icon.png", 0);
    segBtnLayout->addWidget(StimEdit_AddSegment);
    segBtnLayout->addWidget(StimEdit_DelSegment);
    segBtnLayout->addStretch();
    horizontalLayout2->addWidget(segBtnFrame);
    segFrameLayout->addLayout(horizontalLayout2);

    segmEditGrp = make<QFrame>(segFrame, "segmEditGrp");
    segmEditGrp->setFixedHeight(120);
    segmEditGrp->setFrameShape(QFrame::NoFrame);
    gridLayout_2 = new QGridLayout(segmEditGrp);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setContentsMargins(6, 6, 6, 6);
    segmIndex = label(segmEditGrp, "segmIndex", false);
    gridLayout_2->addWidget(segmIndex, 0, 0, 1, 2);
    segTypeBox = list(segmEditGrp, "segTypeBox");
    segTypeBox->setMinimumWidth(160);
    gridLayout_2->addWidget(segTypeBox, 0, 2, 1, 2);
    // The four empty entries reserve indexes 0 to 3. retranslateUi fills them with setItemText,
    // which has no effect on an index that does not exist, so the number of entries here must
    // match the texts there.
    segStoreKind = list(segmEditGrp, "segStoreKind", {QString(), QString(), QString(), QString()});
    gridLayout_2->addWidget(segStoreKind, 0, 5, 1, 2);
    segVoltageH = label(segmEditGrp, "segVoltageH");
    segVoltageH->setMinimumWidth(60);
    gridLayout_2->addWidget(segVoltageH, 1, 0);
    segVoltSource = list(segmEditGrp, "segVoltSource");
    segVoltSource->setMinimumWidth(80);
    gridLayout_2->addWidget(segVoltSource, 1, 2);
    segVoltage = drag(segmEditGrp, "segVoltage", -1, 1, 0.001, "V");
    segVoltage->setFixedWidth(80);
    gridLayout_2->addWidget(segVoltage, 1, 3);
    incrInfo = make<QFrame>(segmEditGrp, "incrInfo");
    incrInfo->setFrameShape(QFrame::Panel);
    incrInfo->setFrameShadow(QFrame::Sunken);
    incrInfo->setMinimumSize(150, 40);
    incrInfoLayout = new QVBoxLayout(incrInfo);
    incrInfoLayout->setObjectName(QStringLiteral("incrInfoLayout"));
    incrInfoLayout->setContentsMargins(6, 6, 6, 6);
    VIncrInfo = label(incrInfo, "VIncrInfo", false);
    TIncrInfo = label(incrInfo, "TIncrInfo", false);
    incrInfoLayout->addWidget(VIncrInfo);
    incrInfoLayout->addWidget(TIncrInfo);
    // Covers rows 1 to 3, beside the voltage, duration and scan rate, so the two increment lines
    // add no height of their own.
    gridLayout_2->addWidget(incrInfo, 1, 5, 3, 1);
    StimEdit_IncrHelp = iconButton(segmEditGrp, "StimEdit_IncrHelp", ":/StimEditor/icons/edit.png", 0);
    // iconButton was called with a side of 0 and set no sizes, so they are given here: a button of
    // at least 48 pixels around an 18 pixel icon.
    StimEdit_IncrHelp->setMinimumSize(48, 48);
    StimEdit_IncrHelp->setIconSize(QSize(18, 18));
    StimEdit_IncrHelp->setCheckable(true);
    gridLayout_2->addWidget(StimEdit_IncrHelp, 1, 6, 2, 1);
    segDurationH = label(segmEditGrp, "segDurationH");
    segDurationH->setMinimumWidth(60);
    gridLayout_2->addWidget(segDurationH, 2, 0);
    segDurSource = list(segmEditGrp, "segDurSource");
    segDurSource->setMinimumWidth(80);
    gridLayout_2->addWidget(segDurSource, 2, 2);
    // Zero is allowed, and the step is the board's shortest interval. StimEdit::checkDurations
    // writes the checked duration back here with signals blocked, so that the repair does not
    // start another edit.
    segDuration = drag(segmEditGrp, "segDuration", 0, 1000, boardMin, "s");
    segDuration->setFixedWidth(80);
    gridLayout_2->addWidget(segDuration, 2, 3);
    segSamples = label(segmEditGrp, "segSamples", false);
    // The minimum width leaves room for the count that StimEdit::showSampleCount writes, such as
    // "(1000 Samples)", so short and long counts up to that width do not shift the grid.
    segSamples->setMinimumWidth(120);
    gridLayout_2->addWidget(segSamples, 2, 4);
    ScanRateH = label(segmEditGrp, "ScanRateH");
    gridLayout_2->addWidget(ScanRateH, 3, 0);
    // The rate is signed, so a falling ramp has a negative value: from 0.5 V to -0.5 V in 2 s is
    // -0.5 V/s.
    segScanrate = drag(segmEditGrp, "segScanrate", -1000, 1000, 0.001, "V/s");
    segScanrate->setFixedHeight(18);
    gridLayout_2->addWidget(segScanrate, 3, 2, 1, 2);
    segFrameLayout->addWidget(segmEditGrp);
    verticalLayout->addWidget(segFrame);

    // ---- picture
    cartoonFrame = make<QFrame>(w, "cartoonFrame");
    cartoonFrame->setFrameShape(QFrame::StyledPanel);
    cartoonFrame->setFrameShadow(QFrame::Raised);
    auto* cartoonLayout = new QHBoxLayout(cartoonFrame);
    cartoonLayout->setContentsMargins(0, 0, 0, 0);
    cartoon = new Viewport(cartoonFrame, 0, false);
    cartoon->setObjectName(QStringLiteral("cartoon"));
    // Sets the smallest width to 800; the height is then fixed at 140 by the next line, while the
    // width can still grow with the window.
    cartoon->setMinimumSize(800, 140);
    cartoon->setFixedHeight(140);
    cartoon->setInteractive(false);
    cartoonLayout->addWidget(cartoon);
    cartDetailsFrame = make<QFrame>(cartoonFrame, "cartDetailsFrame");
    cartDetailsFrame->setFrameShape(QFrame::StyledPanel);
    cartDetailsFrame->setFrameShadow(QFrame::Raised);
    // The details column keeps this width, so extra space goes to the picture. Its height is
    // capped at the picture's 140.
    cartDetailsFrame->setFixedWidth(220);
    cartDetailsFrame->setMaximumHeight(140);
    verticalLayout_7 = new QVBoxLayout(cartDetailsFrame);
    verticalLayout_7->setObjectName(QStringLiteral("verticalLayout_7"));
    verticalLayout_7->setContentsMargins(6, 6, 6, 6);
    StimEdit_PictMode = list(cartDetailsFrame, "StimEdit_PictMode");
    verticalLayout_7->addWidget(StimEdit_PictMode);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    holdingH = label(cartDetailsFrame, "holdingH");
    // Created without a unit, so the number stands alone until other code sets a suffix.
    StimEdit_Holding = drag(cartDetailsFrame, "StimEdit_Holding", -10, 10, 0.001);
    horizontalLayout_2->addWidget(holdingH);
    horizontalLayout_2->addWidget(StimEdit_Holding);
    verticalLayout_7->addLayout(horizontalLayout_2);
    cartoonLayout->addWidget(cartDetailsFrame);
    verticalLayout->addWidget(cartoonFrame);

    // ---- parameter table
    pgf_paramsTable = make<QTableWidget>(w, "pgf_paramsTable");
    // The table has a fixed shape of two rows by ten columns with no items yet. Code that reads a
    // cell must allow for a null item until the cells are filled.
    pgf_paramsTable->setRowCount(2);
    pgf_paramsTable->setColumnCount(10);
    pgf_paramsTable->setMinimumHeight(42);
    pgf_paramsTable->setMaximumHeight(50);
    pgf_paramsTable->setFrameShape(QFrame::NoFrame);
    pgf_paramsTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With all triggers on, a cell can enter editing by a click, a key press or merely by becoming
    // current. Code that changes the current cell has to expect an editor to open.
    pgf_paramsTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
    pgf_paramsTable->setCornerButtonEnabled(false);
    pgf_paramsTable->horizontalHeader()->setVisible(false);
    pgf_paramsTable->verticalHeader()->setVisible(false);
    // Hiding the headers does not disable their sizes: ten columns of 80 make 800 pixels, the
    // minimum width of the picture above.
    pgf_paramsTable->horizontalHeader()->setDefaultSectionSize(80);
    pgf_paramsTable->horizontalHeader()->setMinimumSectionSize(20);
    // Two rows of 23 need 46 pixels, which lies between the table's minimum of 42 and maximum of
    // 50. With the vertical scroll bar off, taller rows would be cut.
    pgf_paramsTable->verticalHeader()->setDefaultSectionSize(23);
    verticalLayout->addWidget(pgf_paramsTable);

    // Has to come after the last widget is made, since it uses the members without testing them,
    // and before the two size adjustments below, since the header's hint and the layout's minimum
    // depend on the texts.
    retranslateUi(w);
    // The pool column keeps its width, but never narrower than its bold header in this font.
    poolFrame->setFixedWidth(std::max(160, poolHeader->sizeHint().width() + 8));
    // The window opens at least as large as its layout needs in this font.
    w->resize(w->size().expandedTo(mainLayout->minimumSize()));
    // The window starts on the output tab and the general page, both index 0 by the order in which
    // they were added.
    channelTabWidget->setCurrentIndex(0);
    stackedWidget->setCurrentIndex(0);
}

// Sets captions, tool tips and placeholders, and the entries of segStoreKind; entries of the other
// lists are not touched. Some labels also carry live values, such as the lengths, frequencies,
// increments and sample count. Running it again puts them back to their start texts, so the window
// must refill them afterwards.
void StimEditForm::retranslateUi(QDialog* w)
{
    // The context "StimEdit" must match the one in the translation files. Where no translation is
    // found, translate returns the English text passed in, so the window is usable without a
    // translation file.
    auto tr = [](const char* s) { return QCoreApplication::translate("StimEdit", s); };
    w->setWindowTitle(tr("Dialog"));
    StimEdit_CheckLabel->setText(tr("Sequence checking"));
    StimEdit_Checking->setWhatsThis(tr("The OnOff Toggle Button is an alternative to the standard checkbox widget."));
    poolHeader->setText(tr("Stimulation Sequences"));
    // These buttons carry icons, and a tool button with an icon shows no text by default, so the
    // dots are not drawn beside it.
    for (QToolButton* b : {StimEdit_AddSequence, StimEdit_DelSequence, StimEdit_AddChannel, StimEdit_DelChannel,
                           StimEdit_AddSegment, StimEdit_DelSegment})
        b->setText(QStringLiteral("..."));
    label_5->setText(tr("# Sweeps:"));
    StimEdit_stBreakNext->setText(tr("Break On \"Skip\""));
    sweepIntervalH->setText(tr("Sweep Interval"));
    stStartWait->setText(tr("Wait before 1st Sweep"));
    startSegH->setText(tr("Start Segm."));
    StimEdit_UseScanRates->setText(tr("Use Scan Rates"));
    stSampleIntBtn->setText(tr("Sample Interval"));
    // A start value, to be replaced once a sample interval is known; the same text is used for the
    // bandwidth label.
    stSampleIntFreqH->setText(tr("( 0 Hz)"));
    label_8->setText(tr("Start Time"));
    StimEdit_stGapFree->setText(tr("Gap-Free Acquisition"));
    filterFactorH->setText(tr("Filter Factor"));
    stBandwidthH->setText(tr("( 0 Hz)"));
    stAutoRangeH->setText(tr("Use HT-Template"));
    stContAq->setText(tr("Allow Continuous Redraw"));
    totalLengthH->setText(tr("Total Length:"));
    storedLengthH->setText(tr("Stored:"));
    stimLengthH->setText(tr("Stimulus:"));
    leakInfo->setText(tr("Leak:"));
    // Tabs are addressed by index, so 0 and 1 must keep the order of the addTab calls in setupUi.
    channelTabWidget->setTabText(0, tr("Output Channel"));
    channelTabWidget->setTabText(1, tr("Input Channel"));
    chDacUnitH->setText(tr("Unit"));
    chDacUnit->setPlaceholderText(tr("Unit"));
    chRelative->setText(tr("Relative Stimulus"));
    chLastSegAmpl->setText(tr("Last Segm. Ampl."));
    chLastSegAmpl->setToolTip(tr("Set Last Segment Amplitude"));
    chWavelength->setText(tr("Use For Wavelength"));
    chFileTemplate->setText(tr("Use File Template"));
    chFileTemplateEdit->setText(tr("Edit Template"));
    chAdcUnitH->setText(tr("Unit"));
    chAdcUnit->setPlaceholderText(tr("Unit"));
    // The leading spaces set the caption apart from the icon. The three page captions that begin
    // with spaces belong to the three buttons with icons, and a translation should keep the gap.
    generalBtn->setText(tr("     General"));
    analysisBtn->setText(tr("Analysis"));
    sineBtn->setText(tr("Sine Wave"));
    squareBtn->setText(tr("Square Wave"));
    chirpBtn->setText(tr("Chirp"));
    leakBtn->setText(tr("P/n Leak"));
    compressBtn->setText(tr("  Compression"));
    wavelengthBtn->setText(tr("Wavelength"));
    imagingBtn->setText(tr("      Imaging"));
    zeroH->setText(tr("Zero Segment"));
    StimEdit_chDoWrite->setText(tr("Store Trace"));
    StimEdit_leakPulseOn->setText(tr("Apply Leak Pulses"));
    StimEdit_chSeparateTime->setText(tr("Separate Timing"));
    BuildInstrH->setText(tr("Build Instruction"));
    // A placeholder appears while the field is empty and is not part of its text, so reading the
    // field then gives an empty string and not this example.
    buildInstruction->setPlaceholderText(tr("Example: t1 * 5;name=\"Test\""));
    anaMethodH->setText(tr("Analysis Method"));
    stAnalysisMethodClear->setText(tr("Clear"));
    chLinkH->setText(tr("Linked Channel"));
    relXSegH->setText(tr("Rel. X Segm."));
    relYSegH->setText(tr("Rel. Y Segm."));
    sineAmplH->setText(tr("Amplitude"));
    sineCycleH->setText(tr("Requested Frequency"));
    actualFreqH->setText(tr("Actual Frequency"));
    pointsCycleH->setText(tr("Points / Cycle"));
    lockInSkipCyclesH->setText(tr("Skip Cycles"));
    lockInAvgCyclesH->setText(tr("Average Cycles"));
    lockInTotCyclesH->setText(tr("Total Cycles"));
    lockInVrevH->setText(tr("Reversal"));
    squarePosAmplH->setText(tr("Pos. Amplitude"));
    squareNegAmplH->setText(tr("Neg. Amplitude"));
    squareReqFreqH->setText(tr("Requested Frequency"));
    squareActualFreqH->setText(tr("Actual Frequency"));
    squarePointsCycleH->setText(tr("Points / Cycle"));
    squareBaseIncrH->setText(tr("Base Incr."));
    squareDurFactorH->setText(tr("Dur. Factor"));
    sqLockInSkipCyclesH->setText(tr("Skip Cycles"));
    sqLockInAvgCyclesH->setText(tr("Average Cycles"));
    sqLockInTotCyclesH->setText(tr("Total Cycles"));
    sqLockInVRevH->setText(tr("Reversal"));
    chirpAmplH->setText(tr("Amplitude"));
    chirpStartH->setText(tr("Start Freq."));
    chirpPreChirp->setText(tr("Pre-Chirp"));
    chirpEndH->setText(tr("End Freq."));
    chirpMinPointsH->setText(tr("Min. Points"));
    chirpSegPointsH->setText(tr("Segment Points"));
    chirpSkipH->setText(tr("Chirps to Skip"));
    NumberLeaksH->setText(tr("# Leak Pulses"));
    leakSizeH->setText(tr("Relative Leak Size"));
    leakHoldH->setText(tr("Leak Holding"));
    LeakDelayH->setText(tr("Leak Delay"));
    AltLeakAveraging->setText(tr("Alt. Leak Averaging"));
    leakAlternate->setText(tr("Leak Alternate"));
    factorH->setText(tr("Factor"));
    skipH->setText(tr("Skip"));
    offsetH->setText(tr("Offset"));
    compressFilter->setText(tr("Digital Filter"));
    compressStoreMean->setText(tr("Store Mean"));
    compressStoreReal->setText(tr("Store As 4-Byte"));
    label_14->setText(tr("Number of Segments"));
    label_15->setText(tr("Max Cycles"));
    photoAdapt->setText(tr("Adapt to Sweep Length"));
    photoExpBtn->setText(tr("Expand"));
    photoTruncBtn->setText(tr("Truncate"));
    roiH->setText(tr("ROIs"));
    segmIndex->setText(tr("Segment"));
    // The index is what tells the four storage choices apart, so the texts must stay in this order
    // whatever the language.
    segStoreKind->setItemText(0, tr("Don't Store Segment Data"));
    segStoreKind->setItemText(1, tr("Store Segment Data"));
    segStoreKind->setItemText(2, tr("Don't Store, but use in First Sweep template"));
    segStoreKind->setItemText(3, tr("Don't Store, but use in Last Sweep template"));
    segStoreKind->setToolTip(tr("Store Segment"));
    segVoltageH->setText(tr("Voltage"));
    // These two lines are what the increment panel shows until other code describes the increments
    // of the chosen segment.
    VIncrInfo->setText(tr("No V Increment"));
    TIncrInfo->setText(tr("No T Increment"));
    segDurationH->setText(tr("Duration"));
    // Stands until StimEdit::showSampleCount replaces it, which it does once there is a segment
    // and a sample interval above zero.
    segSamples->setText(tr("0 Samples"));
    ScanRateH->setText(tr("Scan Rate"));
    holdingH->setText(tr("Holding:"));
}
