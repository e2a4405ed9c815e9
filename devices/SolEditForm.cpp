/*
 * Builds the solution editor's window and leaves pointers to its widgets in the form, through
 * which the editor reads and fills them. Small helpers create a widget or layout under a given
 * parent and name it; setupUi then puts the tool bar over a splitter, with the solution list on
 * the left and the details above the chemical table on the right. The order of creation matters,
 * because splitter panes and stacked pages take their places as they are added. No signal is
 * connected here. The Qt parents own the widgets, and the form holds bare pointers.
 */
#include "devices/SolEditForm.h"

#include "app/DragBox.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// A size above 0 fixes button and icon to that square; 0 leaves both to the style, as for the
// small buttons below the lists.
QToolButton* iconButton(QWidget* parent, const char* key, const char* icon, int size)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(key));
    b->setIcon(QIcon(QLatin1String(icon)));
    if (size > 0) {
        b->setMinimumSize(size, size);
        b->setMaximumSize(size, size);
        b->setIconSize(QSize(size, size));
    }
    return b;
}

QFrame* frame(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(shape);
    f->setFrameShadow(shadow);
    return f;
}

// L is a box layout class. Constructing it with a parent installs it there at once, so a widget
// that already has a layout must not be passed. The margin applies to all four sides.
template <class L>
L* layout(QWidget* parent, const char* name, int spacing, int margin)
{
    auto* l = new L(parent);
    l->setObjectName(QLatin1String(name));
    l->setSpacing(spacing);
    l->setContentsMargins(margin, margin, margin, margin);
    return l;
}

QLabel* label(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QLatin1String(text), parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The key becomes the object name, so changing it also changes the control key by which the field
// is known.
QLineEdit* lineEdit(QWidget* parent, const char* key, const char* placeholder)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(key));
    e->setPlaceholderText(QLatin1String(placeholder));
    return e;
}

// The fixed width keeps the number boxes equally wide in the details grid, however far the window
// is stretched.
DragBox* dragBox(QWidget* parent, const char* key)
{
    auto* d = new DragBox(parent);
    d->setObjectName(QLatin1String(key));
    d->setFixedWidth(110);
    d->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    d->setFocusPolicy(Qt::StrongFocus);
    return d;
}

}  // namespace

// Meant to run once for a window: Qt does not install a second top layout on a widget that has
// one.
void SolEditForm::setupUi(QDialog* window)
{
    window->resize(639, 547);
    window->setWindowTitle(QStringLiteral("Dialog"));
    auto* mainLayout = layout<QVBoxLayout>(window, "mainLayout", 4, 4);

    toolBarFrame = frame(window, "ToolBarFrame", QFrame::NoFrame, QFrame::Plain);
    // 42 is the button height of 40 plus the top margin of 2 set below, so the bar fits its
    // buttons exactly.
    toolBarFrame->setMaximumHeight(42);
    auto* toolLayout = layout<QHBoxLayout>(toolBarFrame, "toolLayout", 2, 0);
    toolLayout->setContentsMargins(2, 2, 0, 0);
    load = iconButton(toolBarFrame, "SolEdit_Load", ":/toolbutton_load.png", 40);
    save = iconButton(toolBarFrame, "SolEdit_Save", ":/toolbutton_save.png", 40);
    saveAs = iconButton(toolBarFrame, "SolEdit_SaveAs", ":/toolbutton_saveAs.png", 40);
    for (QToolButton* b : {load, save, saveAs})
        toolLayout->addWidget(b);
    // The expanding spacer takes the spare width and keeps the buttons at the left.
    toolLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    mainLayout->addWidget(toolBarFrame);

    splitter = new QSplitter(Qt::Horizontal, window);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(true);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mainLayout->addWidget(splitter);

    // Creating a frame with the splitter as parent already adds it as a pane. This one comes first
    // and is therefore the left pane; detailsFrame follows as the right one.
    solFrame = frame(splitter, "solFrame", QFrame::StyledPanel, QFrame::Raised);
    solFrame->setMaximumWidth(300);
    auto* solLayout = layout<QVBoxLayout>(solFrame, "solLayout", 0, 0);
    solView = new QListView(solFrame);
    solView->setObjectName(QStringLiteral("solView"));
    solView->setMaximumWidth(300);
    solView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    solView->setFocusPolicy(Qt::StrongFocus);
    solView->setFrameShape(QFrame::NoFrame);
    solView->setAcceptDrops(true);
    solView->setDropIndicatorShown(true);
    solView->setDragEnabled(true);
    // Rows can be dragged only within this list, and a drop moves them instead of copying.
    // Dragging is on at first; enablePoolDrag later switches it according to the row.
    solView->setDragDropMode(QAbstractItemView::InternalMove);
    solView->setDefaultDropAction(Qt::MoveAction);
    solView->setSelectionBehavior(QAbstractItemView::SelectRows);
    solLayout->addWidget(solView);
    solBtnFrame = frame(solFrame, "solBtnFrame", QFrame::NoFrame, QFrame::Raised);
    auto* solButtons = layout<QHBoxLayout>(solBtnFrame, "horizontalLayout_4", 1, 0);
    duplicateSol = iconButton(solBtnFrame, "SolEdit_DuplicateSol", ":/Protocol_duplicate.png", 0);
    addSol = iconButton(solBtnFrame, "SolEdit_AddSol", ":/StimEditor/icons/Add-icon.png", 0);
    deleteSol = iconButton(solBtnFrame, "SolEdit_DeleteSol", ":/StimEditor/icons/Remove-icon.png", 0);
    for (QToolButton* b : {duplicateSol, addSol, deleteSol})
        solButtons->addWidget(b);
    solButtons->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    solLayout->addWidget(solBtnFrame);

    detailsFrame = frame(splitter, "detailsFrame", QFrame::NoFrame, QFrame::Plain);
    detailsFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* verticalLayout = layout<QVBoxLayout>(detailsFrame, "verticalLayout", 6, 0);

    incrGroup = new QStackedWidget(detailsFrame);
    incrGroup->setObjectName(QStringLiteral("IncrGroup"));
    // The fixed vertical policy keeps the detail fields at their natural height, so extra height
    // goes to the chemical table below.
    incrGroup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The pages are made without a parent; addWidget hands them over to the stack.
    blankPage = new QWidget();
    blankPage->setObjectName(QStringLiteral("blankPage"));
    auto* blankLayout = layout<QVBoxLayout>(blankPage, "verticalLayout_2", 0, 0);
    blankLayout->addWidget(frame(blankPage, "emptyFrame", QFrame::StyledPanel, QFrame::Raised));
    incrGroup->addWidget(blankPage);
    inputPage = new QWidget();
    inputPage->setObjectName(QStringLiteral("InputPage"));
    auto* grid = new QGridLayout(inputPage);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setVerticalSpacing(6);
    grid->setContentsMargins(6, 6, 6, 6);
    // The name has no label and relies on its placeholder text. It starts in column 1 like the
    // other fields, with column 0 left to the labels.
    name = lineEdit(inputPage, "SolEdit_Name", "Solution Name");
    grid->addWidget(name, 0, 1, 1, 3);
    num = lineEdit(inputPage, "SolEdit_Num", "Numeric Name");
    grid->addWidget(label(inputPage, "numeric_Label", "Numeric Name"), 1, 0);
    grid->addWidget(num, 1, 1, 1, 3);
    conc = dragBox(inputPage, "SolEdit_Conc");
    grid->addWidget(label(inputPage, "conc_Label", "Concentration"), 2, 0);
    grid->addWidget(conc, 2, 1);
    buffer = lineEdit(inputPage, "SolEdit_Buffer", "Buffer Component");
    grid->addWidget(label(inputPage, "buffer_Label", "Buffer"), 3, 0);
    grid->addWidget(buffer, 3, 1, 1, 3);
    pH = dragBox(inputPage, "SolEdit_pH");
    grid->addWidget(label(inputPage, "pH_Label", "pH"), 4, 0);
    grid->addWidget(pH, 4, 1);
    osm = dragBox(inputPage, "SolEdit_Osm");
    grid->addWidget(label(inputPage, "osm_Label", "Osmolarity"), 5, 0);
    grid->addWidget(osm, 5, 1, 1, 2);
    incrGroup->addWidget(inputPage);
    // The blank page was added first and has index 0, so the input page has to be chosen
    // explicitly.
    incrGroup->setCurrentIndex(1);
    verticalLayout->addWidget(incrGroup);

    chemFrame = frame(detailsFrame, "chemFrame", QFrame::StyledPanel, QFrame::Raised);
    auto* chemLayout = layout<QVBoxLayout>(chemFrame, "checmLayout", 0, 0);
    chemView = new QTableView(chemFrame);
    chemView->setObjectName(QStringLiteral("chemView"));
    chemView->setFocusPolicy(Qt::StrongFocus);
    chemView->setFrameShape(QFrame::NoFrame);
    // One cell at a time can be selected, in either column; the editor finds the chemical from
    // that cell's row.
    chemView->setSelectionMode(QAbstractItemView::SingleSelection);
    chemView->setShowGrid(true);
    chemView->setGridStyle(Qt::SolidLine);
    chemLayout->addWidget(chemView);
    chemBtnFrame = frame(chemFrame, "chemBtnFrame", QFrame::NoFrame, QFrame::Raised);
    auto* chemButtons = layout<QHBoxLayout>(chemBtnFrame, "horizontalLayout_3", 1, 0);
    addChemical = iconButton(chemBtnFrame, "SolEdit_AddChemical", ":/StimEditor/icons/Add-icon.png", 0);
    delChemical = iconButton(chemBtnFrame, "SolEdit_DelChemical", ":/StimEditor/icons/Remove-icon.png", 0);
    chemButtons->addWidget(addChemical);
    chemButtons->addWidget(delChemical);
    chemButtons->addItem(new QSpacerItem(136, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    chemLayout->addWidget(chemBtnFrame);
    verticalLayout->addWidget(chemFrame);

    // Tab leads from the solution list straight to its chemicals, past the list's buttons and the
    // detail fields created in between.
    QWidget::setTabOrder(solView, chemView);
}
