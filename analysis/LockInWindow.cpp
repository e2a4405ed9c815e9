/*
 * Builds the lock-in dialog out of three frames: calibration on the left, offline computation and
 * default Y-ranges stacked on the right. Small helpers create the controls with a shared look and
 * give them their object names, and the frame builders place them in grids. Names starting with
 * "LockIn_" belong to controls that carry a setting or an action, so changing one cuts that tie.
 * The constructor assembles the frames first, because naming the dialog and styling its buttons
 * rely on the finished controls. No calculation is done here.
 */
#include "analysis/LockInWindow.h"

#include "analysis/ChirpWindow.h"
#include "app/DragBox.h"
#include "app/ListBox.h"

#include <QtCore/QEvent>
#include <QtWidgets/QCheckBox>

#include <algorithm>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Largest height of captions and check boxes, so that they line up with the fields and lists
// beside them.
constexpr int kLockInLine = 24;

// The parent owns the new widget, so callers need not delete it. The name is what findChild looks
// for later and has to be unique within the window.
template <class W>
W* LockInMake(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// A caption shown and hidden with its control: the core defines some controls only in some
// set-ups (the amplifier set only with several amplifiers), and a caption left beside nothing
// names a choice the window does not offer.
class CaptionOf : public QObject {
public:
    // The filter is a child of the caption, so it goes away with it and needs no other owner. Qt
    // drops an event filter when its object is destroyed.
    CaptionOf(QWidget* control, QWidget* caption) : QObject(caption), m_caption(caption)
    {
        control->installEventFilter(this);
        // Uses isHidden, not isVisible: until the window is shown isVisible is false for its
        // controls, and the caption would start out hidden.
        caption->setVisible(!control->isHidden());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // These two events report that the control itself was shown or hidden. Hiding the whole
        // window does not send them, so the caption keeps its state when the window closes and
        // opens again.
        if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent)
            m_caption->setVisible(e->type() == QEvent::ShowToParent);
        // Hands the event on, so the control still gets it; the filter only watches.
        return QObject::eventFilter(watched, e);
    }

private:
    // Not owned. The caption is the parent of this object and therefore outlives it.
    QWidget* m_caption;
};

// Captions carry the key of their control with "H" behind, without the window's prefix: they
// set nothing.
QLabel* Caption(QWidget* parent, const char* name, const char* text, int maxWidth, int minWidth = 0)
{
    // A width of 0 sets no limit, for the maximum as well as the minimum.
    auto* l = LockInMake<QLabel>(parent, name);
    l->setText(QString::fromUtf8(text));
    l->setMaximumHeight(kLockInLine);
    if (maxWidth > 0)
        l->setMaximumWidth(maxWidth);
    if (minWidth > 0)
        l->setMinimumWidth(minWidth);
    l->setFocusPolicy(Qt::NoFocus);
    return l;
}

ListBox* LockInList(QWidget* parent, const char* name)
{
    auto* b = LockInMake<ListBox>(parent, name);
    b->setMinimumHeight(24);
    b->setMaximumHeight(25);
    // Picking from the list does not take the keyboard focus away from a field being edited.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

DragBox* LockInField(QWidget* parent, const char* name, int maxWidth = 0, int maxHeight = 22)
{
    auto* d = LockInMake<DragBox>(parent, name);
    d->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    d->setMinimumHeight(22);
    // Keeps the upper limit from falling below the fixed lower one: a maxHeight of 10 still gives
    // 22, while 25 lets the field grow to 25.
    d->setMaximumHeight(std::max(22, maxHeight));
    d->setMinimumWidth(80);
    if (maxWidth > 0)
        d->setMaximumWidth(maxWidth);
    // Takes the focus on a click but is passed over by the Tab key.
    d->setFocusPolicy(Qt::ClickFocus);
    return d;
}

QCheckBox* LockInCheck(QWidget* parent, const char* name, const char* text, int maxWidth = 0)
{
    auto* c = LockInMake<QCheckBox>(parent, name);
    c->setText(QString::fromUtf8(text));
    c->setMaximumHeight(kLockInLine);
    if (maxWidth > 0)
        c->setMaximumWidth(maxWidth);
    c->setFocusPolicy(Qt::NoFocus);
    return c;
}

QToolButton* Tool(QWidget* parent, const char* name, const char* text, int height, int maxWidth = 0)
{
    auto* b = LockInMake<QToolButton>(parent, name);
    b->setText(QString::fromUtf8(text));
    // The same value as minimum and maximum pins the height, while the Expanding policy lets the
    // width fill the cell up to maxWidth.
    b->setMinimumHeight(height);
    b->setMaximumHeight(height);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (maxWidth > 0)
        b->setMaximumWidth(maxWidth);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QFrame* LockInFrame(QWidget* parent, const char* name)
{
    auto* f = LockInMake<QFrame>(parent, name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    return f;
}

// Captions go into column 0 and their controls into column 1; wide items span both. Rows 11, 15
// and 17 hold nothing, so the row numbers have gaps.
void BuildCalibFrame(QFrame* f)
{
    auto* g = new QGridLayout(f);
    g->setObjectName(QStringLiteral("gridLayout"));
    g->setSpacing(6);
    g->setContentsMargins(6, 6, 6, 6);
    g->addWidget(Caption(f, "LockInModeH", "LockIn Mode", 480), 0, 0);
    g->addWidget(LockInList(f, "LockIn_LockInMode"), 0, 1);
    // Both radio buttons have the frame as parent, and Qt makes such buttons exclude each other.
    // With different parents they could both be on.
    g->addWidget(LockInMake<QRadioButton>(f, "LockIn_PhaseRange180"), 1, 0, 1, 2);
    g->addWidget(LockInMake<QRadioButton>(f, "LockIn_PhaseRange360"), 2, 0, 1, 2);
    // The helper sets no text, so the buttons are looked up by name. The strings must match those
    // two lines above exactly, since the result is used without a test for null.
    f->findChild<QRadioButton*>(QStringLiteral("LockIn_PhaseRange180"))->setText(QStringLiteral("Phase Range: 0 - 180"));
    f->findChild<QRadioButton*>(QStringLiteral("LockIn_PhaseRange360"))->setText(QStringLiteral("Phase Range: 180 - 360"));
    g->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 3, 0);
    g->addWidget(Caption(f, "LockInMCalibH", "Calibration Mode", 224), 4, 0);
    g->addWidget(LockInList(f, "LockIn_LockInMCalib"), 4, 1);
    g->addWidget(Caption(f, "LockInPSH", "Phase Shift", 480), 5, 0);
    g->addWidget(LockInField(f, "LockIn_LockInPS"), 5, 1);
    g->addWidget(Caption(f, "LockInAttH", "Attenuation", 480), 6, 0);
    g->addWidget(LockInField(f, "LockIn_LockInAtt"), 6, 1);
    g->addWidget(Caption(f, "ParentTraceH", "Parent Trace", 480), 7, 0);
    g->addWidget(LockInList(f, "LockIn_ParentTrace"), 7, 1);
    g->addWidget(Caption(f, "LockInPLH", "PL-Phase", 480), 8, 0);
    // Field and button share one grid cell. The layout has no parent until addLayout hands it to
    // the grid.
    auto* h = new QHBoxLayout;
    h->setObjectName(QStringLiteral("horizontalLayout"));
    h->setSpacing(12);
    h->addWidget(LockInField(f, "LockIn_LockInPL", 140, 25));
    h->addWidget(Tool(f, "LockIn_LockInComp", "Compute", 25));
    g->addLayout(h, 8, 1);
    g->addWidget(Caption(f, "LockInSeqH", "Calib. Sequence", 480), 9, 0);
    auto* seq = LockInMake<QLineEdit>(f, "LockIn_LockInSeq");
    seq->setMaximumSize(242, 24);
    // Limits the sequence name to 31 characters while it is being typed.
    seq->setMaxLength(31);
    seq->setFocusPolicy(Qt::StrongFocus);
    g->addWidget(seq, 9, 1);
    g->addWidget(Tool(f, "LockIn_LockInCalib", "Perform Measured Calibration", 24, 468), 10, 0, 1, 2);
    g->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 12, 0, 1, 2);
    g->addWidget(LockInCheck(f, "LockIn_LockInWrite", "Write to Notebook"), 13, 0);
    g->addWidget(Caption(f, "AverageH", "Points to Average", 480), 14, 0);
    g->addWidget(LockInField(f, "LockIn_Average"), 14, 1);
    // Held in variables because both are needed again to tie the caption to its list.
    QLabel* amplSetCaption = Caption(f, "AmplSetH", "Generate Traces for:", 480);
    ListBox* amplSet = LockInList(f, "LockIn_AmplSet");
    g->addWidget(amplSetCaption, 16, 0);
    g->addWidget(amplSet, 16, 1);
    // The pointer need not be kept, since the caption owns the object. Created after the list,
    // whose present state it reads.
    new CaptionOf(amplSet, amplSetCaption);
    g->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 18, 0);
}

// Fills a grid of four columns: a heading, four rows of check boxes from the table, and two
// buttons across the full width.
void BuildOfflineFrame(QFrame* f)
{
    auto* g = new QGridLayout(f);
    g->setObjectName(QStringLiteral("gridLayout2"));
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(10);
    g->setContentsMargins(6, 6, 6, 6);
    g->addWidget(Caption(f, "OfflineH", "Offline Computation - Traces to create:", 0), 0, 0, 1, 4);
    // The position in the table is the position in the window, and a null key leaves a cell empty.
    // A new box needs only an entry here as long as the four by four cells suffice.
    const struct {
        const char* key;
        const char* text;
    } rows[4][4] = {{{"LockIn_CreateRealY", "Real(Y)"}, {"LockIn_CreateRealZ", "Real(Z)"}, {"LockIn_CreateCM", "CM"},
                     {"LockIn_CreateDC", "DC"}},
                    {{"LockIn_CreateImagY", "Imag(Y)"}, {"LockIn_CreateImagZ", "Imag(Z)"}, {"LockIn_CreateGM", "GM"},
                     {"LockIn_CreateCV", "CV"}},
                    {{"LockIn_CreateAdmitY", "Admit(Y)"}, {"LockIn_CreateImpZ", "Imp|Z|"}, {"LockIn_CreateGS", "GS"},
                     {"LockIn_CreateGP", "GP"}},
                    {{"LockIn_CreatePhase", "Phase"}, {"LockIn_CreateAvg", "Sine Average"}, {nullptr, nullptr},
                     {nullptr, nullptr}}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (!rows[r][c].key)
                continue;
            // "Sine Average" has the longest text and two empty cells to its right, so it spans
            // three columns and may be 184 wide. Filling those cells means taking the span back.
            const bool avg = r == 3 && c == 1;
            g->addWidget(LockInCheck(f, rows[r][c].key, rows[r][c].text, avg ? 184 : c < 2 ? 128 : 96), 1 + r, c, 1,
                         avg ? 3 : 1);
        }
    // The check boxes take rows 1 to 4 because the heading is row 0. Another table row would run
    // into these fixed row numbers.
    g->addWidget(Tool(f, "LockIn_Compute", "Compute LockIn of Marked Targets", 25), 5, 0, 1, 4);
    g->addWidget(Tool(f, "LockIn_ComputeCV", "Compute CV + GP from Real + Imag. Trace", 25), 6, 0, 1, 4);
}

// Lays out caption and field in pairs, two pairs to a row, and closes with the switches for V-rev
// and skip next to their values.
void BuildRangesFrame(QFrame* f)
{
    auto* g = new QGridLayout(f);
    g->setObjectName(QStringLiteral("gridLayout3"));
    g->setSpacing(6);
    g->setContentsMargins(6, 6, 6, 6);
    g->addWidget(Caption(f, "YRangeBack", "Default Y-ranges:", 0), 0, 0, 1, 3);
    auto* defaults = LockInMake<QPushButton>(f, "LockIn_SetDefaults");
    defaults->setText(QStringLiteral("Set Defaults"));
    defaults->setMinimumWidth(80);
    defaults->setMaximumHeight(24);
    defaults->setFocusPolicy(Qt::NoFocus);
    g->addWidget(defaults, 0, 3);
    // Left and right entry of a row stand side by side. Phase has no partner, which the null key
    // marks.
    const struct {
        const char* caption;
        const char* text;
        const char* key;
    } cells[7][2] = {{{"YRangeRealYH", "Real(Y)", "LockIn_YRangeRealY"}, {"YRangeRealZH", "Real(Z)", "LockIn_YRangeRealZ"}},
                     {{"YRangeImagYH", "Imag(Y)", "LockIn_YRangeImagY"}, {"YRangeImagZH", "Imag(Z)", "LockIn_YRangeImagZ"}},
                     {{"YRangeAdmitYH", "Admit(Y)", "LockIn_YRangeAdmitY"}, {"YRangeImpZH", "Imp|Z|", "LockIn_YRangeImpZ"}},
                     {{"YRangePhaseH", "Phase", "LockIn_YRangePhase"}, {nullptr, nullptr, nullptr}},
                     {{"YRangeCMH", "CM", "LockIn_YRangeCM"}, {"YRangeDCH", "DC", "LockIn_YRangeDC"}},
                     {{"YRangeGMH", "GM", "LockIn_YRangeGM"}, {"YRangeCVH", "CV", "LockIn_YRangeCV"}},
                     {{"YRangeGSH", "GS", "LockIn_YRangeGS"}, {"YRangeGPH", "GP", "LockIn_YRangeGP"}}};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 2; ++c) {
            if (!cells[r][c].key)
                continue;
            QLabel* caption = Caption(f, cells[r][c].caption, cells[r][c].text, 0, 40);
            DragBox* box = LockInField(f, cells[r][c].key);
            caption->setBuddy(box);
            // A pair takes two columns: the left one columns 0 and 1, the right one 2 and 3.
            g->addWidget(caption, 1 + r, 2 * c);
            g->addWidget(box, 1 + r, 2 * c + 1);
        }
    // The seven table rows end at grid row 7, so this row number has to move when the table grows.
    g->addWidget(LockInCheck(f, "LockIn_SetVrev", "V-rev"), 8, 0);
    g->addWidget(LockInField(f, "LockIn_Vrev"), 8, 1);
    g->addWidget(LockInCheck(f, "LockIn_SetSkip", "Skip"), 8, 2);
    g->addWidget(LockInField(f, "LockIn_Skip"), 8, 3);
}

} // namespace

// Order matters: the controls must exist before the name is set and before the buttons are looked
// up for their style.
LockIn::LockIn(ActionPool* program) : CoreDialog(program)
{
    setObjectName(QStringLiteral("LockIn"));
    resize(569, 512);
    setMinimumSize(502, 275);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* main = new QHBoxLayout(this);
    main->setObjectName(QStringLiteral("mainLayout"));
    main->setSpacing(12);
    main->setContentsMargins(6, 6, 6, 6);
    // Ties the window to the size its contents ask for. It follows when a control appears or
    // disappears, and the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    QFrame* calib = LockInFrame(this, "calibFrame");
    BuildCalibFrame(calib);
    main->addWidget(calib);
    auto* right = new QVBoxLayout;
    // This layout gets its parent only when it is added to the main layout below; the frames
    // already belong to the window.
    right->setObjectName(QStringLiteral("verticalLayout"));
    right->setSpacing(12);
    QFrame* offline = LockInFrame(this, "offlineFrame");
    BuildOfflineFrame(offline);
    right->addWidget(offline);
    QFrame* ranges = LockInFrame(this, "rangesFrame");
    BuildRangesFrame(ranges);
    right->addWidget(ranges);
    main->addLayout(right);
    // Called once all the named controls are in place.
    setName(objectName().toLatin1());
    setWindowTitle(QStringLiteral("Lock-In"));
    // The selector also matches classes derived from QFrame, QLabel among them, so captions get
    // the same grey as the frames around them.
    setStyleSheet(QStringLiteral("QFrame{ background-color: rgb(220, 220, 220); }"));
    const QString tool = QStringLiteral(
        "QToolButton {border: 2px solid #8f8f91; border-radius: 6px; background-color: rgb(255, 248, 207);}       "
        "QToolButton:pressed {background-color: rgb(255, 214, 168);}");
    // Styles the four tool buttons that start a computation or calibration. A name that is not
    // found is passed over, so renaming a button loses its colours without an error.
    for (const char* name : {"LockIn_LockInComp", "LockIn_LockInCalib", "LockIn_Compute", "LockIn_ComputeCV"})
        if (auto* b = findChild<QToolButton*>(QString::fromLatin1(name)))
            b->setStyleSheet(tool);
}

// Saving is shared with the chirp window, whose routine works on the dialog it is given.
void LockIn::writeSettings() { Chirp::writeSettingsOf(this); }
