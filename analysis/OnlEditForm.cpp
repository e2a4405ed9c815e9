/*
 * Builds the analysis editor's window in code and then puts the visible texts into it. setupUi
 * works from the outside in: small helpers create and name the widgets, layouts nest them, and the
 * resulting pointers land in the fields of the record for other code to use. The three tab pages
 * start without a parent and get their owner when they are added to the tab widget. setupUi ends
 * by calling retranslateUi, which goes through the stored pointers and so needs the finished tree.
 * No signals are connected here, and the list boxes are left without entries.
 */
#include "analysis/OnlEditForm.h"

#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"

#include <QtGui/QIcon>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Creates a widget and gives it its object name in one step. W needs a constructor that takes a
// parent widget; that parent then owns the result and deletes it. With a null parent, as for the
// tab pages, the widget has no owner until something adopts it. The name is copied into a QString,
// so the literal need not outlive the call.
template <class W>
W* Make(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// Equal minimum and maximum sizes pin the button at 40 by 40 pixels, whatever the style or the
// layout would prefer. The icon size is the same, so the picture may use the whole button. The
// icon path starts with ":/", which makes it a compiled-in Qt resource; a path that names no
// resource gives an empty icon and no error.
QToolButton* BigToolButton(QWidget* parent, const char* name, const char* icon)
{
    auto* b = Make<QToolButton>(parent, name);
    b->setMinimumSize(40, 40);
    b->setMaximumSize(40, 40);
    b->setIcon(QIcon(QLatin1String(icon)));
    b->setIconSize(QSize(40, 40));
    return b;
}

// Unlike BigToolButton this sets no sizes, so the style's default icon size decides how large the
// button becomes.
QToolButton* SmallToolButton(QWidget* parent, const char* name, const char* icon)
{
    auto* b = Make<QToolButton>(parent, name);
    b->setIcon(QIcon(QLatin1String(icon)));
    return b;
}

// Shared by the method list and the function list, so both can be reordered by dragging.
// InternalMove together with MoveAction confines a drag to moving rows within the same view; items
// are neither copied nor accepted from other views. A change here alters both lists.
void SetUpListView(QListView* v)
{
    v->setFocusPolicy(Qt::StrongFocus);
    v->setAcceptDrops(true);
    v->setFrameShape(QFrame::NoFrame);
    v->setDropIndicatorShown(true);
    v->setDragEnabled(true);
    v->setDragDropMode(QAbstractItemView::InternalMove);
    v->setDefaultDropAction(Qt::MoveAction);
    v->setAlternatingRowColors(false);
}

// Returns the box and hands its layout back through the reference, because the caller needs the
// layout to add rows. The layout passed in before is only replaced in the variable, not deleted:
// its own group box still owns it.
QGroupBox* Group(QWidget* parent, const char* name, QVBoxLayout*& layout)
{
    auto* g = Make<QGroupBox>(parent, name);
    layout = new QVBoxLayout(g);
    layout->setSpacing(6);
    layout->setContentsMargins(6, 6, 6, 6);
    return g;
}

}  // namespace

void OnlEditForm::setupUi(QWidget* w)
{
    // A name the host has already given the window is kept; the default fills in only when there
    // is none.
    if (w->objectName().isEmpty())
        w->setObjectName(QStringLiteral("OnlEdit"));
    // The window opens at 670 by 635. The minimum below keeps that width but allows 500 in height,
    // so the user can take away 135 pixels of height and none of the width.
    w->resize(670, 635);
    w->setMinimumSize(670, 500);
    // Constructing the layout with w installs it as the window's top layout. Qt allows one such
    // layout per widget, so setupUi must run on a window that has none yet, and only once.
    mainLayout = new QVBoxLayout(w);
    mainLayout->setSpacing(2);
    mainLayout->setContentsMargins(0, 0, 0, 0);

    // Tool bar row.
    toolRow = new QHBoxLayout();
    // The row is created without a parent; addLayout at the end of this block makes it part of
    // mainLayout, which then owns it.
    toolRow->setSpacing(5);
    toolRow->setContentsMargins(0, 0, 0, 0);
    OnlEdit_Load = BigToolButton(w, "OnlEdit_Load", ":/toolbutton_load.png");
    OnlEdit_Merge = BigToolButton(w, "OnlEdit_Merge", ":/toolbutton_merge.png");
    OnlEdit_Save = BigToolButton(w, "OnlEdit_Save", ":/toolbutton_save.png");
    OnlEdit_SaveAs = BigToolButton(w, "OnlEdit_SaveAs", ":/toolbutton_saveAs.png");
    // The order in this list is the order of the buttons from left to right.
    for (QToolButton* b : {OnlEdit_Load, OnlEdit_Merge, OnlEdit_Save, OnlEdit_SaveAs})
        toolRow->addWidget(b);
    toolRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Preferred, QSizePolicy::Minimum));
    OnlEdit_OnlineControl = Make<ListBox>(w, "OnlEdit_OnlineControl");
    OnlEdit_OnlineControl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // This is a lower limit only; together with the adjust policy below it keeps the box usable
    // while it is still empty.
    OnlEdit_OnlineControl->setMinimumSize(200, 28);
    // Its entries are filled after the window was first shown: its width follows them.
    OnlEdit_OnlineControl->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    toolRow->addWidget(OnlEdit_OnlineControl);
    // This Expanding spacer takes the spare width of the row, so the list box stays near the
    // buttons when the window grows.
    toolRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mainLayout->addLayout(toolRow);

    bodyRow = new QHBoxLayout();
    bodyRow->setSpacing(2);
    bodyRow->setContentsMargins(2, 0, 2, 2);

    // Method pool column.
    methodPool = Make<QFrame>(w, "methodPool");
    methodPool->setFrameShape(QFrame::StyledPanel);
    // The button strip below the list has the same limit of 160, so widening the window benefits
    // the method frame and not this column.
    methodPool->setMaximumWidth(160);
    poolLayout = new QVBoxLayout(methodPool);
    poolLayout->setSpacing(0);
    poolLayout->setContentsMargins(0, 0, 0, 0);
    poolHead = Make<QLabel>(methodPool, "poolHead");
    // font() gives a copy, so the heavier weight shows only once the font is set back on the
    // label.
    QFont bold = poolHead->font();
    bold.setWeight(75);
    poolHead->setFont(bold);
    poolHead->setMinimumHeight(18);
    poolHead->setFrameShape(QFrame::NoFrame);
    poolHead->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    poolHead->setTextInteractionFlags(Qt::NoTextInteraction);
    poolLayout->addWidget(poolHead);
    methList = Make<QListView>(methodPool, "methList");
    // Fixed across and Expanding down: the list keeps its width and takes the height that the
    // heading and the button strip leave.
    methList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    methList->setBaseSize(160, 0);
    SetUpListView(methList);
    poolLayout->addWidget(methList);
    methButs = Make<QFrame>(methodPool, "methButs");
    methButs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    methButs->setMaximumWidth(160);
    methButs->setFrameShape(QFrame::NoFrame);
    methButsLayout = new QHBoxLayout(methButs);
    methButsLayout->setSpacing(1);
    methButsLayout->setContentsMargins(0, 0, 0, 0);
    OnlEdit_DuplicateMethod = SmallToolButton(methButs, "OnlEdit_DuplicateMethod", ":/Protocol_duplicate.png");
    OnlEdit_AddMethod = SmallToolButton(methButs, "OnlEdit_AddMethod", ":/StimEditor/icons/Add-icon.png");
    OnlEdit_DelMethod = SmallToolButton(methButs, "OnlEdit_DelMethod", ":/StimEditor/icons/Remove-icon.png");
    for (QToolButton* b : {OnlEdit_DuplicateMethod, OnlEdit_AddMethod, OnlEdit_DelMethod})
        methButsLayout->addWidget(b);
    // The stretch after the last button keeps the buttons together at the left edge.
    methButsLayout->addItem(new QSpacerItem(136, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    poolLayout->addWidget(methButs);
    bodyRow->addWidget(methodPool);

    // Method frame.
    methodFrame = Make<QFrame>(w, "methodFrame");
    methodFrame->setFrameShape(QFrame::StyledPanel);
    methodLayout = new QVBoxLayout(methodFrame);
    methodLayout->setSpacing(6);
    methodLayout->setContentsMargins(0, 6, 0, 0);
    nameRow = new QHBoxLayout();
    nameRow->setSpacing(12);
    nameRow->setContentsMargins(6, 0, 10, 0);
    methodNameLabel = Make<QLabel>(methodFrame, "methodNameLabel");
    nameRow->addWidget(methodNameLabel);
    methName = Make<QLineEdit>(methodFrame, "methName");
    // With ClickFocus the name field is reached by the mouse and skipped by the Tab key, so moving
    // through the window with the keyboard does not end in the name. The function identifier and
    // the graph header follow the same rule.
    methName->setFocusPolicy(Qt::ClickFocus);
    nameRow->addWidget(methName);
    methodLayout->addLayout(nameRow);
    // The tab widget is still empty here. Its pages are built further down and inserted with
    // addTab in the order Functions, Graphs, Layout.
    methodEdit = Make<QTabWidget>(methodFrame, "methodEdit");
    methodLayout->addWidget(methodEdit);
    bodyRow->addWidget(methodFrame);
    mainLayout->addLayout(bodyRow);

    // ---- Functions page ----
    funcPage = Make<QWidget>(nullptr, "funcPage");
    // The page has no owner between its creation and the addTab call at the end of this section,
    // so that call must stay on the path.
    funcPage->setMinimumSize(100, 100);
    funcPageLayout = new QHBoxLayout(funcPage);
    funcPageLayout->setSpacing(6);
    funcPageLayout->setContentsMargins(0, 6, 6, 0);
    funcColumn = new QVBoxLayout();
    funcColumn->setSpacing(0);
    funcColumn->setSizeConstraint(QLayout::SetFixedSize);
    funcList = Make<QListView>(funcPage, "funcList");
    funcList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    funcList->setMinimumSize(160, 200);
    SetUpListView(funcList);
    // Function items are not edited in place; a function's label is changed through the fnIdent
    // field instead.
    funcList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The parameter panel shows one function at a time, so the list lets just one be selected.
    funcList->setSelectionMode(QAbstractItemView::SingleSelection);
    funcList->setSelectionRectVisible(true);
    funcColumn->addWidget(funcList);
    funcButs = Make<QFrame>(funcPage, "funcButs");
    funcButs->setFrameShape(QFrame::NoFrame);
    funcButs->setFrameShadow(QFrame::Raised);
    funcButsLayout = new QHBoxLayout(funcButs);
    funcButsLayout->setSpacing(1);
    funcButsLayout->setContentsMargins(0, 0, 0, 0);
    OnlEdit_DuplicateFunction = SmallToolButton(funcButs, "OnlEdit_DuplicateFunction", ":/Protocol_duplicate.png");
    OnlEdit_AddFunction = SmallToolButton(funcButs, "OnlEdit_AddFunction", ":/StimEditor/icons/Add-icon.png");
    OnlEdit_DelFunction = SmallToolButton(funcButs, "OnlEdit_DelFunction", ":/StimEditor/icons/Remove-icon.png");
    OnlEdit_EditFunction = SmallToolButton(funcButs, "OnlEdit_EditFunction", ":/StimEditor/icons/edit.png");
    for (QToolButton* b : {OnlEdit_DuplicateFunction, OnlEdit_AddFunction, OnlEdit_DelFunction, OnlEdit_EditFunction})
        funcButsLayout->addWidget(b);
    funcButsLayout->addItem(new QSpacerItem(136, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    funcColumn->addWidget(funcButs);
    funcPageLayout->addLayout(funcColumn);

    fnParameters = Make<QFrame>(funcPage, "fnParameters");
    fnParameters->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Wide enough for the longest list entries ("Cursors relative to Segment") in whole.
    fnParameters->setMinimumWidth(310);
    // The same value as the minimum, which pins the frame. Choosing another function shows and
    // hides many controls inside, and without the fixed width the function list beside it would
    // shift each time.
    fnParameters->setMaximumWidth(310);
    fnParametersLayout = new QVBoxLayout(fnParameters);
    fnParametersLayout->setSpacing(6);
    fnParametersLayout->setContentsMargins(0, 0, 0, 0);
    fnHeader = new QGridLayout();
    fnIndex = Make<QLabel>(fnParameters, "fnIndex");
    // showFunction writes the one-based position with a colon here, for example "3:" for the
    // function in row 2. The fixed width keeps the column beside it in place whatever the number.
    fnIndex->setAlignment(Qt::AlignCenter);
    fnIndex->setFixedWidth(20);
    fnHeader->addWidget(fnIndex, 0, 0);
    fnTypeH = Make<QLabel>(fnParameters, "fnTypeH");
    fnHeader->addWidget(fnTypeH, 0, 1);
    fnTypeLabel = Make<QLabel>(fnParameters, "fnTypeLabel");
    fnTypeLabel->setMinimumWidth(80);
    fnTypeLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fnHeader->addWidget(fnTypeLabel, 0, 2);
    // Column 0 holds the index in row 0 and stays empty in row 1, so this heading lines up under
    // the class heading.
    fnNameH = Make<QLabel>(fnParameters, "fnNameH");
    fnHeader->addWidget(fnNameH, 1, 1);
    fnIdent = Make<QLineEdit>(fnParameters, "fnIdent");
    fnIdent->setMinimumWidth(50);
    fnIdent->setFocusPolicy(Qt::ClickFocus);
    fnHeader->addWidget(fnIdent, 1, 2);
    fnParametersLayout->addLayout(fnHeader);

    // One variable serves the four group boxes in turn. Each call of Group redirects it, so rows
    // must be added to g before the next group is created.
    QVBoxLayout* g = nullptr;
    cursorGroup = Group(fnParameters, "cursorGroup", g);
    {
        auto* row1 = new QHBoxLayout();
        OnlEdit_LBound = Make<DragBox>(cursorGroup, "OnlEdit_LBound");
        OnlEdit_RBound = Make<DragBox>(cursorGroup, "OnlEdit_RBound");
        // Both bounds get the same setup, so the left and right cursor fields stay alike.
        // WheelFocus lets them take the focus by Tab, click and mouse wheel, and NoButtons leaves
        // the narrow field to the number.
        for (DragBox* b : {OnlEdit_LBound, OnlEdit_RBound}) {
            b->setMaximumWidth(80);
            b->setFocusPolicy(Qt::WheelFocus);
            b->setAlignment(Qt::AlignCenter);
            b->setButtonSymbols(QAbstractSpinBox::NoButtons);
            row1->addWidget(b);
        }
        row1->addItem(new QSpacerItem(5, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
        OnlEdit_Cursor = Make<QPushButton>(cursorGroup, "OnlEdit_Cursor");
        // Being checkable, the button keeps an on or off state rather than acting as a single
        // push.
        OnlEdit_Cursor->setCheckable(true);
        OnlEdit_Cursor->setFixedWidth(60);
        row1->addWidget(OnlEdit_Cursor);
        g->addLayout(row1);
        // The entries are not fixed texts: fillCursorLists rebuilds them, because they list the
        // functions of the current method as sources to copy cursors from.
        cursorKind = Make<ListBox>(cursorGroup, "cursorKind");
        cursorKind->setMinimumWidth(200);
        cursorKind->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        g->addWidget(cursorKind);
        auto* row3 = new QHBoxLayout();
        cursorAdjustLabel = Make<QLabel>(cursorGroup, "cursorAdjustLabel");
        cursorAdjust = Make<ListBox>(cursorGroup, "cursorAdjust");
        cursorAdjust->setMinimumWidth(100);
        row3->addWidget(cursorAdjustLabel);
        row3->addWidget(cursorAdjust);
        g->addLayout(row3);
        auto* row4 = new QHBoxLayout();
        segOffsetLabel = Make<QLabel>(cursorGroup, "segOffsetLabel");
        xSegOffs = Make<QSpinBox>(cursorGroup, "xSegOffs");
        segOffsYLabel = Make<QLabel>(cursorGroup, "segOffsYLabel");
        segOffsYLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ySegOffs = Make<QSpinBox>(cursorGroup, "ySegOffs");
        for (QSpinBox* s : {xSegOffs, ySegOffs}) {
            // The range also limits what can be displayed: a stored offset of 150 would show as
            // 100. showFunction blocks the signals while it sets the value, so such a clamped
            // number is not written back to the record.
            s->setRange(-100, 100);
            s->setFixedWidth(50);
            // The offset boxes do not accept the keyboard focus.
            s->setFocusPolicy(Qt::NoFocus);
        }
        row4->addWidget(segOffsetLabel);
        row4->addWidget(xSegOffs);
        row4->addWidget(segOffsYLabel);
        row4->addWidget(ySegOffs);
        g->addLayout(row4);
    }
    fnParametersLayout->addWidget(cursorGroup);

    inputGroup = Group(fnParameters, "inputGroup", g);
    {
        auto* row1 = new QHBoxLayout();
        threshold = Make<QLabel>(inputGroup, "threshold");
        threshold->setMinimumWidth(70);
        inputIndex = Make<ListBox>(inputGroup, "inputIndex");
        constValue = Make<DragBox>(inputGroup, "constValue");
        constValue->setMaximumWidth(80);
        // This is the starting range. showFunction narrows it to 0.01 to 0.99 for functions with a
        // percentage threshold and puts these same limits back for the others.
        constValue->setRange(-1e9, 1e9);
        row1->addWidget(threshold);
        row1->addWidget(inputIndex);
        row1->addWidget(constValue);
        g->addLayout(row1);
        // The Y list comes first in the column, and its length matters beyond itself: the number
        // of traces for both lists is worked out from the count of this one.
        sourceTraceY = Make<ListBox>(inputGroup, "sourceTraceY");
        g->addWidget(sourceTraceY);
        sourceTraceX = Make<ListBox>(inputGroup, "sourceTraceX");
        g->addWidget(sourceTraceX);
        auto* row4 = new QHBoxLayout();
        leftOp = Make<QSpinBox>(inputGroup, "leftOp");
        leftOp->setFocusPolicy(Qt::NoFocus);
        fn_type_label = Make<QLabel>(inputGroup, "fn_type_label");
        fn_type_label->setAlignment(Qt::AlignCenter);
        rightOp = Make<QSpinBox>(inputGroup, "rightOp");
        // Operands are one-based function numbers, hence the lower limit of 1. The upper limit is
        // provisional: showFunction replaces it with one that follows the number of functions in
        // the method.
        for (QSpinBox* s : {leftOp, rightOp})
            s->setRange(1, 32);
        row4->addWidget(leftOp);
        row4->addWidget(fn_type_label);
        row4->addWidget(rightOp);
        g->addLayout(row4);
    }
    fnParametersLayout->addWidget(inputGroup);

    outputGroup = Group(fnParameters, "outputGroup", g);
    toNoteBookBox = Make<QCheckBox>(outputGroup, "toNoteBookBox");
    g->addWidget(toNoteBookBox);
    outputIndex = Make<ListBox>(outputGroup, "outputIndex");
    g->addWidget(outputIndex);
    fnParametersLayout->addWidget(outputGroup);

    // This group stacks the options of quite different kinds of function. showFunction hides those
    // the current code does not use, and a hidden widget takes no space in a box layout, so the
    // rest close up.
    optionsGroup = Group(fnParameters, "optionsGroup", g);
    {
        fitBox = Make<QCheckBox>(optionsGroup, "fitBox");
        g->addWidget(fitBox);
        rampsOnly = Make<QCheckBox>(optionsGroup, "rampsOnly");
        g->addWidget(rampsOnly);
        baselineMode = Make<ListBox>(optionsGroup, "baselineMode");
        g->addWidget(baselineMode);
        auto* eqRow = new QHBoxLayout();
        equationEdit = Make<QLineEdit>(optionsGroup, "equationEdit");
        equationEdit->setMaxLength(64);
        eqEditBtn = Make<QPushButton>(optionsGroup, "eqEditBtn");
        eqEditBtn->setMaximumWidth(50);
        eqRow->addWidget(equationEdit);
        eqRow->addWidget(eqEditBtn);
        g->addLayout(eqRow);
        crossingMode = Make<ListBox>(optionsGroup, "crossingMode");
        g->addWidget(crossingMode);
        auto* intRow = new QHBoxLayout();
        intInputLabel = Make<QLabel>(optionsGroup, "intInputLabel");
        integerInput = Make<DragBox>(optionsGroup, "integerInput");
        intRow->addWidget(intInputLabel);
        intRow->addWidget(integerInput);
        g->addLayout(intRow);
    }
    fnParametersLayout->addWidget(optionsGroup);
    // The stretch at the bottom soaks up free height, so the groups stay at the top when others
    // above or between them are hidden.
    fnParametersLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    funcPageLayout->addWidget(fnParameters);
    // addTab makes the tab widget the owner of the page. The title stays empty until retranslateUi
    // finds the page again by its pointer.
    methodEdit->addTab(funcPage, QString());

    // ---- Graphs page ----
    graphPage = Make<QWidget>(nullptr, "graphPage");
    graphPage->setAutoFillBackground(true);
    graphPageLayout = new QHBoxLayout(graphPage);
    graphPageLayout->setSpacing(6);
    graphPageLayout->setContentsMargins(0, 6, 6, 0);
    graphGrid = new QGridLayout();
    header = Make<QLabel>(graphPage, "header");
    graphGrid->addWidget(header, 0, 0);
    grHeader = Make<QLineEdit>(graphPage, "grHeader");
    // Typing stops at 31 characters, and a longer text set by the program is cut to that length.
    grHeader->setMaxLength(31);
    grHeader->setFocusPolicy(Qt::ClickFocus);
    graphGrid->addWidget(grHeader, 0, 1);
    graphList = Make<QListWidget>(graphPage, "graphList");
    // With this policy a right click only emits customContextMenuRequested; a menu appears only if
    // a connected handler opens one.
    graphList->setContextMenuPolicy(Qt::CustomContextMenu);
    graphList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    graphList->setDropIndicatorShown(false);
    graphList->setAlternatingRowColors(false);
    // The list spans both columns. Row 1 of the grid is left empty.
    graphGrid->addWidget(graphList, 2, 0, 1, 2);
    grAxis = Make<QGroupBox>(graphPage, "grAxis");
    // A checkable group box has a check mark in its title and disables its children while it is
    // off. It starts unchecked, so the controls created inside it below begin disabled.
    grAxis->setCheckable(true);
    grAxis->setChecked(false);
    {
        auto* axisGrid = new QGridLayout(grAxis);
        axisGrid->setContentsMargins(6, 6, 6, 6);
        grOverlay = Make<QCheckBox>(grAxis, "grOverlay");
        grOverlay->setFocusPolicy(Qt::NoFocus);
        grOvrlSweep = Make<QCheckBox>(grAxis, "grOvrlSweep");
        grShareX = Make<QCheckBox>(grAxis, "grShareX");
        grShareX->setFocusPolicy(Qt::NoFocus);
        OnlEdit_Wrap = Make<ListBox>(grAxis, "OnlEdit_Wrap");
        OnlEdit_Wrap->setFocusPolicy(Qt::NoFocus);
        // One control a row: two a row do not fit beside the entries frame.
        axisGrid->addWidget(grOverlay, 0, 0);
        axisGrid->addWidget(grOvrlSweep, 1, 0);
        axisGrid->addWidget(grShareX, 2, 0);
        axisGrid->addWidget(OnlEdit_Wrap, 3, 0);
    }
    graphGrid->addWidget(grAxis, 3, 0, 1, 2);
    graphPageLayout->addLayout(graphGrid);
    // Only the frame and its empty layout are prepared here; no entries are added during setup.
    // The fixed size policy keeps it from competing with the graph list for spare width.
    grEntries = Make<QFrame>(graphPage, "grEntries");
    grEntries->setFrameShape(QFrame::StyledPanel);
    grEntries->setFrameShadow(QFrame::Raised);
    grEntries->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    grEntries->setMinimumWidth(200);
    grEntriesLayout = new QVBoxLayout(grEntries);
    grEntriesLayout->setSpacing(10);
    grEntriesLayout->setContentsMargins(0, 0, 0, 0);
    graphPageLayout->addWidget(grEntries);
    methodEdit->addTab(graphPage, QString());

    // ---- Layout page ----
    layoutPage = Make<QWidget>(nullptr, "layoutPage");
    layoutPage->setAutoFillBackground(true);
    layoutGrid = new QGridLayout(layoutPage);
    graphWin1Label = Make<QLabel>(layoutPage, "graphWin1Label");
    layoutGrid->addWidget(graphWin1Label, 0, 0);
    OnlEdit_GrLayout1 = Make<MultiCheck>(layoutPage, "OnlEdit_GrLayout1");
    OnlEdit_GrLayout1->setMinimumHeight(30);
    layoutGrid->addWidget(OnlEdit_GrLayout1, 0, 1);
    graphWin2Label = Make<QLabel>(layoutPage, "graphWin2Label");
    layoutGrid->addWidget(graphWin2Label, 2, 0);
    OnlEdit_GrLayout2 = Make<MultiCheck>(layoutPage, "OnlEdit_GrLayout2");
    OnlEdit_GrLayout2->setMinimumHeight(30);
    layoutGrid->addWidget(OnlEdit_GrLayout2, 2, 1);
    // The spacer sits below the two layout rows and takes the remaining height, so the rows stay
    // together at the top of the page.
    layoutGrid->addItem(new QSpacerItem(20, 509, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);
    methodEdit->addTab(layoutPage, QString());

    // The three lists live on different pages and frames. Qt can chain widgets only within one
    // window, so these calls must follow addTab, which brings the pages into this window. The
    // resulting order is methods, graphs, functions.
    QWidget::setTabOrder(methList, graphList);
    QWidget::setTabOrder(graphList, funcList);
    // This must come after the widgets and tabs exist: retranslateUi uses the pointers without
    // testing them and looks up the tabs by page.
    retranslateUi(w);
    // The starting page is chosen by widget, so it stays right if the order of the tabs changes.
    methodEdit->setCurrentWidget(funcPage);
}

// Can run again after a change of language, since it only sets texts. It also resets fields that
// carry live data, namely the index, the class and the identifier of the function, so the current
// function has to be shown again afterwards.
void OnlEditForm::retranslateUi(QWidget* w)
{
    w->setWindowTitle(tr("Analysis Editor"));
    // These buttons are recognised by their icons, so their texts are cleared.
    for (QToolButton* b : {OnlEdit_Load, OnlEdit_Merge, OnlEdit_Save, OnlEdit_SaveAs, OnlEdit_DuplicateMethod,
                           OnlEdit_AddMethod, OnlEdit_DelMethod, OnlEdit_DuplicateFunction, OnlEdit_AddFunction,
                           OnlEdit_DelFunction, OnlEdit_EditFunction})
        b->setText(QString());
    poolHead->setText(tr("Methods"));
    OnlEdit_DuplicateMethod->setToolTip(tr("Duplicate Analysis Method"));
    OnlEdit_AddMethod->setToolTip(tr("Append Analysis Method"));
    OnlEdit_DelMethod->setToolTip(tr("Remove Analysis Method"));
    methodNameLabel->setText(tr("Method Name"));
    OnlEdit_AddFunction->setToolTip(tr("Append Analysis Function"));
    OnlEdit_DelFunction->setToolTip(tr("Remove Analysis Function"));
    OnlEdit_EditFunction->setToolTip(tr("Edit Analysis Function"));
    fnIndex->setText(tr("0"));
    fnTypeH->setText(tr("Class"));
    fnTypeLabel->setText(tr("..."));
    fnNameH->setText(tr("Identifier"));
    fnIdent->setText(tr("enter identifier..."));
    fnIdent->setPlaceholderText(tr("Function Name"));
    cursorGroup->setTitle(tr(" Cursors "));
    OnlEdit_Cursor->setText(tr("Show"));
    cursorAdjustLabel->setText(tr("Adjust to Function"));
    segOffsetLabel->setText(tr("Segm. Offset X:"));
    segOffsYLabel->setText(tr("Y:"));
    inputGroup->setTitle(tr(" Input "));
    threshold->setText(tr("Threshold"));
    leftOp->setToolTip(tr("Function Index"));
    fn_type_label->setText(tr("fn"));
    rightOp->setToolTip(tr("Function Index"));
    outputGroup->setTitle(tr(" Output "));
    toNoteBookBox->setText(tr("Write Result to Notebook"));
    optionsGroup->setTitle(tr(" Options "));
    fitBox->setText(tr("Fit before Analysis"));
    rampsOnly->setText(tr("Ramp Segments Only"));
    equationEdit->setPlaceholderText(tr("Equation"));
    eqEditBtn->setText(tr("Edit"));
    intInputLabel->setText(tr("Integer Input"));
    header->setText(tr("Header"));
    grHeader->setPlaceholderText(tr("enter header text..."));
    // The title sits beside the group's check mark and so acts as its label.
    grAxis->setTitle(tr("show Graph"));
    grOverlay->setText(tr("Overlay"));
    grOvrlSweep->setText(tr("Ovrl. Sweeps"));
    grShareX->setText(tr("Share X Axis"));
    graphWin1Label->setText(tr("Graph Layout 1"));
    graphWin2Label->setText(tr("Graph Layout 2"));
    // indexOf finds the tab from the page pointer, so no tab number is written down. For a page
    // that was not added it gives -1, and setTabText then does nothing.
    methodEdit->setTabText(methodEdit->indexOf(funcPage), tr("Functions"));
    methodEdit->setTabText(methodEdit->indexOf(graphPage), tr("Graphs"));
    methodEdit->setTabText(methodEdit->indexOf(layoutPage), tr("Layout"));
}
