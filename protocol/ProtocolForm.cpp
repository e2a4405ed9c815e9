// The frame of the protocol editor form: window, outer layouts, tweak tab, tool bar,
// parameter frame, the three list columns with their header row and the command palette.
// The pages themselves are built in ProtocolFormPages.cpp.
#include "protocol/ProtocolForm.h"

#include "protocol/HCommandTree.h"
#include "protocol/ProtocolFormBuild.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QUndoView>
#include <QtWidgets/QVBoxLayout>

#include "app/ListBox.h"

using namespace ProtocolFormBuild;

// The tool bar shares the pictures that the Control and Configuration windows ship.
static void InitProtocolIcons() {
  // Q_INIT_RESOURCE declares a function in the scope where it stands and cannot be used inside a
  // namespace, so this function stays outside the unnamed one below.
  Q_INIT_RESOURCE(ProtocolIcons);
  Q_INIT_RESOURCE(icons);
  Q_INIT_RESOURCE(ConfigurationIcons);
}

namespace {

// One heading of the command palette with its entries. The count travels along because the length
// of an array is lost once it is held as a pointer.
struct PaletteCategory {
  const char* text;
  const char* const* entries;
  int count;
};

// The order within these lists is the order shown under each heading. Both the creation of the
// items and their labelling loop over the same table, so an entry added here appears in the
// palette without a change to either loop.
const char* const kSequence[] = {"Break", "Chain Protocol", "Clear Key", "Goto", "Goto Mark",
                                 "If...Then", "Elseif...Then", "Else", "Launch", "Macro Command",
                                 "Repeat", "Show Dialog", "Wait"};
const char* const kAcquisition[] = {"Acquire Series", "Acquire Each Sweep", "Set Sweep Label",
                                    "Test Pulse", "Test Pulse Properties"};
const char* const kHardware[] = {"Amplifier", "Serial Output", "Set DA Output",
                                 "Set Digital Output", "Set Digital Out (Word)", "Solution Changer"};
const char* const kData[] = {"Analysis", "Digital Filters", "Display Properties", "Export",
                             "File Operation", "Replay", "Trace Buffer"};
const char* const kValue[] = {"PGF Parameters", "Set Solutions", "Set Value"};
const char* const kMessages[] = {"Annotation", "Beep", "Write Icon Value"};
const char* const kExtensions[] = {"LockIn", "Sondarix", "Photometry"};
const char* const kMethods[] = {"Cyclic Voltammetry", "Impedance Spectroscopy",
                                "Open Circuit Potential", "Squarewave Voltammetry"};

// The count is worked out from the array itself, so list must be the name of a real array and not
// a pointer. For kSequence the size of 13 pointers divided by the size of one gives 13.
#define QG_CATEGORY(text, list) {text, list, int(sizeof(list) / sizeof(list[0]))}
// The position in this table ties a category to its top-level item: setupPalette creates the items
// in this order and translateColumns finds them again by index.
const PaletteCategory kPalette[] = {
    QG_CATEGORY("Protocol Sequence", kSequence), QG_CATEGORY("Acquisition", kAcquisition),
    QG_CATEGORY("Hardware", kHardware),          QG_CATEGORY("Data/Display", kData),
    QG_CATEGORY("Value/Parameter", kValue),      QG_CATEGORY("Messages", kMessages),
    QG_CATEGORY("Extensions", kExtensions),      QG_CATEGORY("Methods", kMethods),
};
#undef QG_CATEGORY

// Makes a button for the tool bar. The on picture belongs to the checked state and may be null, as
// for Undo, Redo, Step and Help; the off picture then serves both states. Icon and maximum button
// size are both 40 by 40, so the picture can fill the button.
QToolButton* ToolButton(QWidget* parent, const char* name, const char* off, const char* on,
                        bool checkable) {
  QToolButton* b = Make<QToolButton>(parent, name);
  b->setMaximumSize(40, 40);
  // A missing picture adds nothing to the icon: the button then keeps its off picture.
  QIcon icon;
  // The empty size states no wanted size for the file.
  icon.addFile(QString::fromLatin1(off), QSize(), QIcon::Normal, QIcon::Off);
  if (on) icon.addFile(QString::fromLatin1(on), QSize(), QIcon::Normal, QIcon::On);
  b->setIcon(icon);
  b->setIconSize(QSize(40, 40));
  b->setCheckable(checkable);
  return b;
}

// Makes a button for the rows under the two lists. Unlike ToolButton it sets neither a size limit
// nor an icon size, so the style decides unless the caller does, as for Protocol_DuplEvent.
QToolButton* SmallButton(QWidget* parent, const char* name, const char* image) {
  QToolButton* b = Make<QToolButton>(parent, name);
  QIcon icon;
  icon.addFile(QString::fromLatin1(image), QSize(), QIcon::Normal, QIcon::Off);
  b->setIcon(icon);
  return b;
}

}  // namespace

// Gives null while there is no stack and, through QStackedWidget, for an index outside its pages,
// so callers have to test the result.
QWidget* ProtocolForm::page(int index) const {
  return stackedWidget ? stackedWidget->widget(index) : nullptr;
}

// Appends the page, so its index is the number of pages added before it: the order of the calls
// fixes what page(index) returns. The stack must exist already, and it takes ownership of the
// page.
void ProtocolForm::addPage(QWidget* page) { stackedWidget->addWidget(page); }

// Builds the whole form once, in a fixed order. setupFrame creates mainWidget, gridLayout_2 and
// stackedWidget, which the later steps fill. The page groups have to run in ascending order
// because a page's index comes from its place in the stack. The palette items must exist before
// retranslateUi, which writes their texts through unchecked pointers.
void ProtocolForm::setupUi(QWidget* window) {
  InitProtocolIcons();
  setupFrame(window);
  setupPages0to3();
  setupPages4to15();
  setupPages16to30();
  setupPages31to41();
  setupColumns();
  setupPalette();

  // Texts come after all building steps, since each widget named there is used without a null
  // test.
  retranslateUi(window);
  tweaksTabs->setCurrentIndex(0);
  stackedWidget->setCurrentIndex(0);
  amplifierAutoFilter->setCurrentIndex(1);
  // Index -1 means no entry in Qt's convention, so both sources of the condition start without a
  // choice, while the selectors around them start on a definite entry.
  ifCondLeftSource->setCurrentIndex(-1);
  ifCondRightSource->setCurrentIndex(-1);
  analysisUsage->setCurrentIndex(0);
  pgfParamOperator->setCurrentIndex(0);
  sdxPosType->setCurrentIndex(0);
  sqrPeak->setCurrentIndex(2);
  // This has to stay last: it searches the children that exist now and connects their signals to
  // slots of the window named on_objectName_signalName. Object names are therefore part of the
  // wiring, and renaming one can drop a connection without a compile error.
  QMetaObject::connectSlotsByName(window);
}

void ProtocolForm::setupFrame(QWidget* window) {
  // A name the caller has already given the window is kept.
  if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("Protocol"));
  window->resize(1325, 550);
  Policy(window, QSizePolicy::Preferred, QSizePolicy::Minimum);
  window->setMinimumSize(1025, 550);
  // A right click on the window offers the actions added to it. The tree and the pool list use
  // CustomContextMenu instead, which only emits a signal and leaves the menu to the receiver.
  window->setContextMenuPolicy(Qt::ActionsContextMenu);

  // Passing the window to the constructor installs the layout on it; a widget can hold only one,
  // so the window must come without a layout.
  mainLayout = new QVBoxLayout(window);
  mainLayout->setSpacing(0);
  mainLayout->setObjectName(QStringLiteral("mainLayout"));
  mainLayout->setSizeConstraint(QLayout::SetMinimumSize);
  mainLayout->setContentsMargins(0, 0, 0, 0);

  mainWidget = Make<QWidget>(window, "mainWidget");
  Policy(mainWidget, QSizePolicy::Preferred, QSizePolicy::Minimum);
  mainWidget->setMinimumSize(0, 0);

  // Cells filled in this file: the tool bar in row 0 across columns 0 to 2, the list area in row
  // 5, column 0, and the tweak tabs in column 3 down rows 0 to 5.
  mainLayout2 = new QGridLayout(mainWidget);
  mainLayout2->setObjectName(QStringLiteral("mainLayout2"));
  mainLayout2->setSizeConstraint(QLayout::SetMinimumSize);
  mainLayout2->setHorizontalSpacing(0);
  mainLayout2->setVerticalSpacing(1);
  mainLayout2->setContentsMargins(4, 4, 0, 4);

  // Tweak tab with the undo stack.
  tweaksTabs = Make<QTabWidget>(mainWidget, "tweaksTabs");
  Policy(tweaksTabs, QSizePolicy::Fixed, QSizePolicy::Preferred);
  // Equal minimum and maximum pin the width at 300, so widening the window benefits the lists and
  // not this tab.
  tweaksTabs->setMinimumSize(300, 0);
  tweaksTabs->setMaximumSize(300, kMax);
  tweaksTabs->setTabShape(QTabWidget::Rounded);
  // Created without a parent; addTab below hands it to the tab widget, which then owns it.
  UndoStackPage = new QWidget();
  UndoStackPage->setObjectName(QStringLiteral("UndoStackPage"));
  Policy(UndoStackPage, QSizePolicy::Fixed, QSizePolicy::Preferred);
  gridLayout_3 = new QGridLayout(UndoStackPage);
  gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
  gridLayout_3->setContentsMargins(5, 0, 5, 5);
  undoView = Make<QUndoView>(UndoStackPage, "undoView");
  gridLayout_3->addWidget(undoView, 0, 0, 1, 4);
  // The undo view spans all four columns. Below it this spacer in column 0 and its twin in column
  // 3 take up the spare width equally, which keeps the label and the spin box in the middle.
  undoSpacerLeft = new QSpacerItem(40, 20, QSizePolicy::Preferred, QSizePolicy::Minimum);
  gridLayout_3->addItem(undoSpacerLeft, 1, 0, 1, 1);
  undoLimitLabel = Make<QLabel>(UndoStackPage, "undoLimitLabel");
  gridLayout_3->addWidget(undoLimitLabel, 1, 1, 1, 1);
  undoLimit = Make<QSpinBox>(UndoStackPage, "undoLimit");
  Policy(undoLimit, QSizePolicy::Fixed, QSizePolicy::Fixed);
  // QUndoStack reads a limit of 0 as unlimited, a value this box cannot produce. QUndoStack also
  // accepts a new limit only while it is empty.
  undoLimit->setMinimum(1);
  undoLimit->setMaximum(50);
  gridLayout_3->addWidget(undoLimit, 1, 2, 1, 1);
  undoSpacerRight = new QSpacerItem(40, 20, QSizePolicy::Preferred, QSizePolicy::Minimum);
  gridLayout_3->addItem(undoSpacerRight, 1, 3, 1, 1);
  // The tab starts without a title; retranslateUi finds it through its page and sets the text.
  tweaksTabs->addTab(UndoStackPage, QString());
  mainLayout2->addWidget(tweaksTabs, 0, 3, 6, 1);

  // Tool bar.
  toolBar = new QHBoxLayout();
  toolBar->setSpacing(4);
  toolBar->setObjectName(QStringLiteral("toolBar"));
  toolBar->setSizeConstraint(QLayout::SetMinimumSize);
  {
    int l, t, r, b;
    // The margins are read first so that only the top and the right one change; left and bottom
    // keep their values.
    toolBar->getContentsMargins(&l, &t, &r, &b);
    toolBar->setContentsMargins(l, 0, 4, b);
  }
  Protocol_Load = ToolButton(mainWidget, "Protocol_Load", ":/toolbutton_load.png",
                             ":/toolbutton_load_down.png", false);
  toolBar->addWidget(Protocol_Load);
  Protocol_Merge = ToolButton(mainWidget, "Protocol_Merge", ":/toolbutton_merge.png",
                              ":/toolbutton_merge_down.png", false);
  toolBar->addWidget(Protocol_Merge);
  Protocol_Save = ToolButton(mainWidget, "Protocol_Save", ":/toolbutton_save.png",
                             ":/toolbutton_save_down.png", false);
  toolBar->addWidget(Protocol_Save);
  Protocol_SaveAs = ToolButton(mainWidget, "Protocol_SaveAs", ":/toolbutton_saveAs.png",
                               ":/toolbutton_saveAs_down.png", false);
  toolBar->addWidget(Protocol_SaveAs);
  Protocol_Undo = ToolButton(mainWidget, "Protocol_Undo", ":/toolbutton_undo.png", nullptr, false);
  toolBar->addWidget(Protocol_Undo);
  Protocol_Redo = ToolButton(mainWidget, "Protocol_Redo", ":/toolbutton_redo.png", nullptr, false);
  toolBar->addWidget(Protocol_Redo);
  // The two expanding spacers split the bar into three groups: file and undo buttons on the left,
  // record, step and run in the middle, tweak and help on the right.
  toolSpacer1 = new QSpacerItem(250, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  toolBar->addItem(toolSpacer1);
  // Record and Tweak are the only checkable buttons of the bar: they stay down until clicked
  // again, and their on picture shows that state. The others act as plain push buttons.
  Protocol_Record = ToolButton(mainWidget, "Protocol_Record", ":/toolbutton_record_off.png",
                               ":/toolbutton_record_on.png", true);
  toolBar->addWidget(Protocol_Record);
  Protocol_Step = ToolButton(mainWidget, "Protocol_Step", ":/toolbutton_step.png", nullptr, false);
  toolBar->addWidget(Protocol_Step);
  Protocol_ToEnd = ToolButton(mainWidget, "Protocol_ToEnd", ":/toolbutton_run.png",
                              ":/toolbutton_run_down.png", false);
  toolBar->addWidget(Protocol_ToEnd);
  toolSpacer2 = new QSpacerItem(400, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  toolBar->addItem(toolSpacer2);
  Protocol_Tweak = ToolButton(mainWidget, "Protocol_Tweak", ":/toolbutton_tweak.png",
                              ":/toolbutton_tweak_down.png", true);
  toolBar->addWidget(Protocol_Tweak);
  Protocol_Help = ToolButton(mainWidget, "Protocol_Help", ":/toolbutton_help.png", nullptr, false);
  toolBar->addWidget(Protocol_Help);
  mainLayout2->addLayout(toolBar, 0, 0, 1, 3);

  // Main area.
  gridLayout_2 = new QGridLayout();
  gridLayout_2->setSpacing(0);
  gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
  gridLayout_2->setSizeConstraint(QLayout::SetMinimumSize);
  {
    int l, t, r, b;
    // Only the right margin is replaced, by 4; the other three are written back as read.
    gridLayout_2->getContentsMargins(&l, &t, &r, &b);
    gridLayout_2->setContentsMargins(l, t, 4, b);
  }

  paramFrame = Make<QFrame>(mainWidget, "paramFrame");
  // The fixed horizontal policy holds the frame at its hinted width, at least 275, so changing the
  // window's width does not stretch the parameter pages.
  Policy(paramFrame, QSizePolicy::Fixed, QSizePolicy::Expanding);
  paramFrame->setMinimumSize(275, 0);
  paramFrame->setFrameShape(QFrame::NoFrame);
  paramFrame->setFrameShadow(QFrame::Plain);
  paramFrame->setLineWidth(1);
  verticalLayout2 = new QVBoxLayout(paramFrame);
  verticalLayout2->setSpacing(0);
  verticalLayout2->setObjectName(QStringLiteral("verticalLayout2"));
  verticalLayout2->setSizeConstraint(QLayout::SetDefaultConstraint);
  verticalLayout2->setContentsMargins(0, 0, 0, 0);
  // Holds the parameter pages and shows one at a time. It must be created before the setupPages
  // calls, because addPage uses it without a test.
  stackedWidget = Make<QStackedWidget>(paramFrame, "stackedWidget");
  Policy(stackedWidget, QSizePolicy::MinimumExpanding, QSizePolicy::Expanding);
  stackedWidget->setMinimumSize(200, 0);
  stackedWidget->setMaximumSize(280, kMax);
  stackedWidget->setFrameShape(QFrame::StyledPanel);
  stackedWidget->setFrameShadow(QFrame::Sunken);
  verticalLayout2->addWidget(stackedWidget);
  gridLayout_2->addWidget(paramFrame, 2, 3, 1, 1);
}

// Builds the tree, the pool and the heading row, then hangs the finished grid into the main
// layout. The blocks are not in screen order: the tree comes first here but stands in column 2.
// Unless it is set elsewhere, Qt's tab order follows the order of creation, so moving a block can
// change how the keyboard walks through the window.
void ProtocolForm::setupColumns() {
  // Event tree.
  verticalLayout38 = new QVBoxLayout();
  verticalLayout38->setSpacing(0);
  verticalLayout38->setObjectName(QStringLiteral("verticalLayout38"));
  verticalLayout38->setSizeConstraint(QLayout::SetDefaultConstraint);
  verticalLayout38->setContentsMargins(0, 0, 0, 0);
  frame_3 = Make<QFrame>(mainWidget, "frame_3");
  frame_3->setMinimumSize(0, 0);
  frame_3->setFrameShape(QFrame::StyledPanel);
  frame_3->setFrameShadow(QFrame::Sunken);
  verticalLayout_3 = new QVBoxLayout(frame_3);
  verticalLayout_3->setSpacing(0);
  verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
  verticalLayout_3->setContentsMargins(0, 0, 0, 0);
  protocolTree = Make<QTreeView>(frame_3, "protocolTree");
  Policy(protocolTree, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  protocolTree->setMinimumSize(300, 0);
  protocolTree->setFocusPolicy(Qt::StrongFocus);
  protocolTree->setContextMenuPolicy(Qt::CustomContextMenu);
  protocolTree->setAcceptDrops(true);
  protocolTree->setAutoFillBackground(false);
  protocolTree->setFrameShape(QFrame::NoFrame);
  protocolTree->setFrameShadow(QFrame::Sunken);
  // Steps open for editing on the platform's edit key only, whereas the pool list below starts on
  // a double click.
  protocolTree->setEditTriggers(QAbstractItemView::EditKeyPressed);
  // Tab moves from item to item inside the tree instead of on to the next widget.
  protocolTree->setTabKeyNavigation(true);
  // With the indicator on, the view asks its style to draw PE_IndicatorItemViewItemDrop, the
  // primitive that DropIndicatorStyle paints in its own way.
  protocolTree->setProperty("showDropIndicator", QVariant(true));
  protocolTree->setDragEnabled(true);
  protocolTree->setDragDropMode(QAbstractItemView::DragDrop);
  // The view removes dragged rows itself only after a move. Copy as the preset action therefore
  // leaves the source rows in place unless the drag ends as a move.
  protocolTree->setDefaultDropAction(Qt::CopyAction);
  protocolTree->setAlternatingRowColors(false);
  // At most one step is selected at a time, so a command that acts on the selection has a single
  // target.
  protocolTree->setSelectionMode(QAbstractItemView::SingleSelection);
  protocolTree->header()->setVisible(false);
  verticalLayout_3->addWidget(protocolTree);
  horizontalFrame = Make<QFrame>(frame_3, "horizontalFrame");
  Policy(horizontalFrame, QSizePolicy::Preferred, QSizePolicy::Preferred);
  horizontalFrame->setMaximumSize(kMax, kMax);
  horizontalFrame->setFrameShape(QFrame::NoFrame);
  horizontalFrame->setFrameShadow(QFrame::Sunken);
  horizontalLayout_2 = new QHBoxLayout(horizontalFrame);
  horizontalLayout_2->setSpacing(0);
  horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
  horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
  // This button and Protocol_DelEvent stand under the event tree. Protocol_Duplicate and
  // Protocol_Delete under the pool show the same pictures, so only the object names tell the two
  // pairs apart in code.
  Protocol_DuplEvent = SmallButton(horizontalFrame, "Protocol_DuplEvent", ":/Protocol_duplicate.png");
  Protocol_DuplEvent->setIconSize(QSize(16, 16));
  Protocol_DuplEvent->setCheckable(false);
  Protocol_DuplEvent->setAutoRaise(false);
  horizontalLayout_2->addWidget(Protocol_DuplEvent);
  Protocol_DelEvent = SmallButton(horizontalFrame, "Protocol_DelEvent", ":/Protocol_remove.png");
  horizontalLayout_2->addWidget(Protocol_DelEvent);
  // Takes up the spare width and so keeps the buttons at the left edge.
  eventButtonSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  horizontalLayout_2->addItem(eventButtonSpacer);
  verticalLayout_3->addWidget(horizontalFrame);
  verticalLayout38->addWidget(frame_3);
  gridLayout_2->addLayout(verticalLayout38, 2, 2, 1, 1);

  // Protocol pool.
  verticalLayout5 = new QVBoxLayout();
  verticalLayout5->setSpacing(0);
  verticalLayout5->setObjectName(QStringLiteral("verticalLayout5"));
  {
    int l, t, r, b;
    verticalLayout5->getContentsMargins(&l, &t, &r, &b);
    // Top and right are set to 0; left and bottom stay as read.
    verticalLayout5->setContentsMargins(l, 0, 0, b);
  }
  frame_2 = Make<QFrame>(mainWidget, "frame_2");
  frame_2->setMinimumSize(0, 0);
  frame_2->setFrameShape(QFrame::StyledPanel);
  frame_2->setFrameShadow(QFrame::Sunken);
  verticalLayout_2 = new QVBoxLayout(frame_2);
  verticalLayout_2->setSpacing(0);
  verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  verticalLayout_2->setContentsMargins(0, 0, 0, 0);
  protocolList = Make<QListView>(frame_2, "protocolList");
  Policy(protocolList, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  protocolList->setMinimumSize(160, 0);
  protocolList->setMaximumSize(kMax, kMax);
  protocolList->setContextMenuPolicy(Qt::CustomContextMenu);
  // The pool list takes drops as well as starting drags, with copy preset for the same reason as
  // in the tree.
  protocolList->setAcceptDrops(true);
  protocolList->setFrameShape(QFrame::NoFrame);
  protocolList->setEditTriggers(QAbstractItemView::DoubleClicked);
  protocolList->setDragEnabled(true);
  protocolList->setDragDropMode(QAbstractItemView::DragDrop);
  protocolList->setDefaultDropAction(Qt::CopyAction);
  protocolList->setAlternatingRowColors(false);
  verticalLayout_2->addWidget(protocolList);
  frame = Make<QFrame>(frame_2, "frame");
  Policy(frame, QSizePolicy::Preferred, QSizePolicy::Preferred);
  frame->setMinimumSize(0, 0);
  frame->setMaximumSize(kMax, kMax);
  horizontalLayout_3 = new QHBoxLayout(frame);
  horizontalLayout_3->setSpacing(0);
  horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
  horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
  Protocol_Duplicate = SmallButton(frame, "Protocol_Duplicate", ":/Protocol_duplicate.png");
  horizontalLayout_3->addWidget(Protocol_Duplicate);
  Protocol_New = SmallButton(frame, "Protocol_New", ":/Protocol_add.png");
  horizontalLayout_3->addWidget(Protocol_New);
  Protocol_Delete = SmallButton(frame, "Protocol_Delete", ":/Protocol_remove.png");
  horizontalLayout_3->addWidget(Protocol_Delete);
  poolButtonSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
  horizontalLayout_3->addItem(poolButtonSpacer);
  verticalLayout_2->addWidget(frame);
  verticalLayout5->addWidget(frame_2);
  gridLayout_2->addLayout(verticalLayout5, 2, 0, 1, 1);

  // Header row.
  const Qt::Alignment leftCentred = Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter;
  protNameLabel = Make<QLabel>(mainWidget, "protNameLabel");
  Policy(protNameLabel, QSizePolicy::Preferred, QSizePolicy::Preferred);
  protNameLabel->setMinimumSize(80, 20);
  protNameLabel->setFont(Bold(protNameLabel));
  // Qt mirrors left alignment in a right-to-left layout; fixing the direction keeps the heading on
  // the left in any locale.
  protNameLabel->setLayoutDirection(Qt::LeftToRight);
  protNameLabel->setAlignment(leftCentred);
  protNameLabel->setIndent(10);
  gridLayout_2->addWidget(protNameLabel, 1, 0, 1, 1);

  eventLabel2 = Make<QLabel>(mainWidget, "eventLabel2");
  Policy(eventLabel2, QSizePolicy::Preferred, QSizePolicy::Preferred);
  eventLabel2->setMinimumSize(59, 20);
  eventLabel2->setFont(Bold(eventLabel2));
  eventLabel2->setLayoutDirection(Qt::LeftToRight);
  eventLabel2->setAlignment(leftCentred);
  eventLabel2->setIndent(10);
  gridLayout_2->addWidget(eventLabel2, 1, 1, 1, 1);

  // The heading above the tree shares one cell between two label pairs: the protocol pair on the
  // left and the line pair on the right, pushed apart by headerSpacer.
  horizontalLayout = new QHBoxLayout();
  horizontalLayout->setSpacing(5);
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  horizontalLayout->setContentsMargins(10, 0, 10, 0);
  eventLabel = Make<QLabel>(mainWidget, "eventLabel");
  Policy(eventLabel, QSizePolicy::Preferred, QSizePolicy::Preferred);
  eventLabel->setMinimumSize(59, 20);
  eventLabel->setMaximumSize(80, 20);
  eventLabel->setFont(Bold(eventLabel));
  eventLabel->setLayoutDirection(Qt::LeftToRight);
  eventLabel->setFrameShape(QFrame::NoFrame);
  eventLabel->setAlignment(leftCentred);
  eventLabel->setIndent(0);
  horizontalLayout->addWidget(eventLabel);
  protLabel = Make<QLabel>(mainWidget, "protLabel");
  protLabel->setMinimumSize(0, 20);
  protLabel->setMaximumSize(kMax, 20);
  horizontalLayout->addWidget(protLabel);
  headerSpacer = new QSpacerItem(5, 5, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
  horizontalLayout->addItem(headerSpacer);
  label = Make<QLabel>(mainWidget, "label");
  Policy(label, QSizePolicy::Fixed, QSizePolicy::Preferred);
  label->setMinimumSize(30, 20);
  label->setFont(Bold(label));
  label->setAlignment(leftCentred);
  horizontalLayout->addWidget(label);
  lineLabel = Make<QLabel>(mainWidget, "lineLabel");
  lineLabel->setMinimumSize(0, 20);
  lineLabel->setAlignment(leftCentred);
  horizontalLayout->addWidget(lineLabel);
  gridLayout_2->addLayout(horizontalLayout, 1, 2, 1, 1);

  commandLayout = new QHBoxLayout();
  commandLayout->setSpacing(0);
  commandLayout->setObjectName(QStringLiteral("commandLayout"));
  {
    int l, t, r, b;
    commandLayout->getContentsMargins(&l, &t, &r, &b);
    // Only the right margin is kept as read, the rest is 0.
    commandLayout->setContentsMargins(0, 0, r, 0);
  }
  commandName = Make<QLabel>(mainWidget, "commandName");
  commandName->setMinimumSize(100, 20);
  commandName->setMaximumSize(kMax, 20);
  commandName->setFont(Bold(commandName));
  commandName->setAlignment(leftCentred);
  commandName->setIndent(10);
  commandLayout->addWidget(commandName);
  // Pushes the skip box to the right edge, away from the command name.
  commandSpacer = new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum);
  commandLayout->addItem(commandSpacer);
  Protocol_Skip = Make<QCheckBox>(mainWidget, "Protocol_Skip");
  Policy(Protocol_Skip, QSizePolicy::Fixed, QSizePolicy::Fixed);
  Protocol_Skip->setMinimumSize(22, 0);
  Protocol_Skip->setMaximumSize(kMax, 20);
  commandLayout->addWidget(Protocol_Skip);
  gridLayout_2->addLayout(commandLayout, 1, 3, 1, 1);

  // Only the pool and the tree have a stretch factor, 1 and 3. If they share 800 pixels, the pool
  // gets 200 and the tree 600, as long as their minimum widths of 160 and 300 allow it.
  gridLayout_2->setColumnStretch(0, 1);
  gridLayout_2->setColumnStretch(2, 3);
  // From here the grid has a parent. setupPalette may still add to it afterwards, since a layout
  // takes new widgets at any time.
  mainLayout2->addLayout(gridLayout_2, 5, 0, 1, 1);
  mainLayout->addWidget(mainWidget);
}

// Creates the command tree in column 1 with one item per table entry, all still without text.
// translateColumns labels them by walking the same table, so the two loops must keep the same
// order and counts.
void ProtocolForm::setupPalette() {
  availableCommands = Make<HCommandTree>(mainWidget, "availableCommands");
  availableCommands->setEnabled(true);
  Policy(availableCommands, QSizePolicy::Fixed, QSizePolicy::Expanding);
  availableCommands->setMinimumSize(220, 200);
  // The same value as the minimum width, so the palette stays 220 wide and grows in height only.
  availableCommands->setMaximumSize(220, kMax);
  availableCommands->setFocusPolicy(Qt::StrongFocus);
  availableCommands->setFrameShape(QFrame::StyledPanel);
  availableCommands->setEditTriggers(QAbstractItemView::NoEditTriggers);
  availableCommands->setDragEnabled(true);
  // The palette is only a source: commands are dragged out of it and nothing can be dropped in.
  availableCommands->setDragDropMode(QAbstractItemView::DragOnly);
  // As the preset, IgnoreAction means no preference to Qt's item views, which then choose copy if
  // the model supports it.
  availableCommands->setDefaultDropAction(Qt::IgnoreAction);
  availableCommands->setAlternatingRowColors(false);
  availableCommands->setRootIsDecorated(true);
  availableCommands->setAnimated(false);
  availableCommands->header()->setVisible(false);

  for (const PaletteCategory& category : kPalette) {
    auto* top = new QTreeWidgetItem(availableCommands);
    // These flags replace the defaults and leave out ItemIsDragEnabled, so a heading cannot be
    // dragged. The entries below keep the default flags, which include it. No check box appears,
    // because no check state is set.
    top->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    QFont font = availableCommands->font();
    font.setBold(true);
    font.setWeight(75);
    top->setFont(0, font);
    // The constructor appends the new item to its parent, which owns it; that is why the pointer
    // is not kept.
    for (int i = 0; i < category.count; ++i) new QTreeWidgetItem(top);
  }
  gridLayout_2->addWidget(availableCommands, 2, 1, 1, 1);
}

// Sets the texts and builds nothing, so it needs every widget to exist, including the palette
// items.
void ProtocolForm::retranslateUi(QWidget* window) {
  window->setWindowTitle(Tr("Protocol Editor"));
  undoLimitLabel->setText(Tr("Undo Limit"));
  // The tab is looked up by its page, so the title stays right even if tabs are added before it.
  tweaksTabs->setTabText(tweaksTabs->indexOf(UndoStackPage), Tr("Undo Stack"));
  // A QToolButton shows only its icon by default, so these texts do not appear beside the
  // pictures.
  Protocol_Load->setText(Tr("..."));
  Protocol_Merge->setText(Tr("..."));
  Protocol_Save->setText(Tr("..."));
  Protocol_SaveAs->setText(QString());
  Protocol_Undo->setText(QString());
  Protocol_Redo->setText(QString());
  Protocol_Record->setText(Tr("..."));
  Protocol_Step->setText(Tr("..."));
  Protocol_ToEnd->setText(Tr("..."));
  Protocol_Tweak->setText(Tr("..."));
  Protocol_Help->setText(Tr("..."));
  translatePages();
  translateColumns();
}

// Labels the columns and then the palette, whose items must match kPalette in order and number.
void ProtocolForm::translateColumns() {
  Protocol_DuplEvent->setText(QString());
  Protocol_DelEvent->setText(QString());
  Protocol_Duplicate->setText(QString());
  Protocol_New->setText(QString());
  Protocol_Delete->setText(QString());
  protNameLabel->setText(Tr("Protocol Pool"));
  eventLabel2->setText(Tr("Events"));
  eventLabel->setText(Tr("Protocol"));
  protLabel->setText(Tr("(1 of 5)"));
  label->setText(Tr("Line"));
  lineLabel->setText(Tr("(1 of 5)"));
  commandName->setText(Tr("Parameters"));
  Protocol_Skip->setText(Tr("skip"));

  QTreeWidgetItem* header = availableCommands->headerItem();
  header->setText(0, Tr("Command Pool"));
#ifndef QT_NO_TOOLTIP
  // Qt leaves this method out when it is built without tool tips, hence the guard; the help text
  // below is guarded in the same way.
  header->setToolTip(0, Tr("List of commands"));
#endif
#ifndef QT_NO_WHATSTHIS
  header->setWhatsThis(0, Tr("List of commands"));
#endif
  const bool sorting = availableCommands->isSortingEnabled();
  // With sorting on, each setText could move an item and the next index would then hit the wrong
  // one. The former setting is restored after the loop.
  availableCommands->setSortingEnabled(false);
  int c = 0;
  for (const PaletteCategory& category : kPalette) {
    // The counter runs in step with the table and the result is not tested, because setupPalette
    // made one item per category. For c = 1 this is "Acquisition", and its child 3 becomes "Test
    // Pulse".
    QTreeWidgetItem* top = availableCommands->topLevelItem(c++);
    top->setText(0, Tr(category.text));
    for (int i = 0; i < category.count; ++i) top->child(i)->setText(0, Tr(category.entries[i]));
  }
  availableCommands->setSortingEnabled(sorting);
}
