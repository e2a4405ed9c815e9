/*
 * Builds a fixed form of labels, drag boxes, check boxes, push buttons and one list box in a
 * single grid, all inside the constructor. Four local helpers create the controls through one
 * shared factory and place them by row and column. The object name given to a control is its link
 * to a setting or command, so the "Photometry_" keys matter more than the captions. No signal is
 * connected here, and the constructor keeps no pointer to a control.
 */
#include "analysis/ImagingWindow.h"

#include "analysis/StimWaveWindows.h"
#include "app/DragBox.h"
#include "app/ListBox.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Captions are translated in the context "Imaging", so a translation has to be filed under that
// name.
QString ImagingText(const char* text) { return QCoreApplication::translate("Imaging", text); }

// Creates one control as a child of the window, so Qt deletes it together with the window, and
// gives it its key and the common font.
template <class W>
W* ImagingMake(QWidget* parent, const char* name, int maxWidth, int maxHeight)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setFont(QFont(QStringLiteral("Geneva"), 10));
    // A width of 0 means no size limit at all: the height is then ignored too, as for Undo and
    // Defaults.
    if (maxWidth > 0)
        w->setMaximumSize(maxWidth, maxHeight);
    return w;
}

} // namespace

Imaging::Imaging(ActionPool* program) : CoreDialog(program)
{
    setObjectName(QStringLiteral("Imaging"));
    resize(605, 225);
    setMinimumSize(518, 174);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("contentGrid_0"));
    grid->setSpacing(6);
    grid->setContentsMargins(2, 2, 2, 2);
    auto label = [&](const char* key, const char* text, int row, int col, int maxWidth) {
        auto* l = ImagingMake<QLabel>(this, key, maxWidth, 24);
        l->setText(ImagingText(text));
        l->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(l, row, col);
    };
    auto box = [&](const char* key, int row, int col) {
        auto* d = ImagingMake<DragBox>(this, key, 150, 24);
        d->setFocusPolicy(Qt::WheelFocus);
        grid->addWidget(d, row, col);
    };
    // Check boxes all go into row 4, so only the column is passed.
    auto check = [&](const char* key, const char* text, int col) {
        auto* c = ImagingMake<QCheckBox>(this, key, 96, 24);
        c->setText(ImagingText(text));
        c->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(c, 4, col);
    };
    auto button = [&](const char* key, const char* text, int row, int col, int span, int maxWidth) {
        auto* b = ImagingMake<QPushButton>(this, key, maxWidth, 24);
        b->setText(ImagingText(text));
        b->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(b, row, col, 1, span);
        return b;
    };
    label("RmaxH", "R-max", 0, 2, 180);
    box("Photometry_Rmax", 0, 3);
    label("RminH", "R-min", 0, 4, 180);
    box("Photometry_Rmin", 0, 5);
    label("KdH", "Kd * Sf", 0, 6, 180);
    box("Photometry_Kd", 0, 7);
    label("Background1H", "Background1", 2, 2, 180);
    box("Photometry_Background1", 2, 3);
    label("Background2H", "Background2", 2, 4, 180);
    box("Photometry_Background2", 2, 5);
    label("Background3H", "Background3", 2, 6, 180);
    box("Photometry_Background3", 2, 7);
    label("DeadTimeH", "Dead Time", 4, 2, 180);
    box("Photometry_DeadTime", 4, 3);
    label("CreateH", "Traces to create:", 4, 5, 518);
    check("Photometry_CreateW1", "W1", 6);
    check("Photometry_CreateW2", "W2", 7);
    check("Photometry_CreateW3", "W3", 8);
    check("Photometry_CreateRatio", "Ratio", 9);
    check("Photometry_CreateCa", "Ca", 10);
    // Four columns from 5 cover 5 to 8, which leaves 9 and 10 for the next button in the same row.
    button("Photometry_ReloadROI", "Compute Traces of Marked Targets: All", 7, 5, 4, 388);
    QPushButton* compute = button("Photometry_Compute", "Ratio + Ca", 7, 9, 2, 128);
    compute->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label("CameraTriggerH", "Camera Trigger", 8, 2, 376);
    auto* trigger = ImagingMake<ListBox>(this, "Photometry_CameraTrigger", 134, 24);
    trigger->setFocusPolicy(Qt::WheelFocus);
    grid->addWidget(trigger, 8, 3);
    button("Photometry_ImagingHisto", "Compute Histograms of Marked Targets", 8, 5, 4, 516);
    button("Photometry_Undo", "Undo", 9, 2, 1, 0);
    button("Photometry_Defaults", "Defaults", 9, 3, 1, 0);
    // Nine decimals: the value columns need the width of eleven digits.
    for (int column : {3, 5, 7})
        grid->setColumnMinimumWidth(column, 124);
    // The grid has no parent layout until this call; the controls already belong to the window.
    verticalLayout->addLayout(grid);
    setWindowTitle(QString());
    // Needs the object name set at the top of the constructor, because that is the name passed on.
    setName(objectName().toLatin1());
    setWindowTitle(QStringLiteral("Imaging"));
    // Runs last, when the window holds its complete set of controls and captions.
    KeepTextsWhole(this);
}
