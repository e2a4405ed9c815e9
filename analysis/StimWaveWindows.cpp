/*
 * Builds the three stimulus-wave forms entirely in code: each constructor makes its captions,
 * fields, displays, lists and buttons through the Wave helpers, places them in a grid, and then
 * names and titles the window. Object names tie the parts together, because each control's name
 * starts with its window's name and an underscore, and ShowAllControlsWhenReady finds the controls
 * again by that prefix. Two forms settle their widths with KeepTextsWhole, the sine form with a
 * fixed-size layout. No signal of a control is connected here.
 */
#include "analysis/StimWaveWindows.h"

#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Upper height limit in pixels for whatever WaveMake creates. Fields and displays also take it as
// their minimum, which pins them to exactly 24; the other controls may be laid out lower.
constexpr int kWaveHeight = 24;

// The controls of the three forms: Geneva 10, no keyboard shortcut; only the numeric fields
// take focus (by click), so the tab key reaches none of them.
template <class W>
W* WaveMake(QWidget* parent, const char* name, int maxWidth)
{
    auto* w = new W(parent);
    // The name must begin with the window's name and an underscore, or ShowAllControlsWhenReady
    // passes the control over.
    w->setObjectName(QString::fromLatin1(name));
    w->setFont(QFont(QStringLiteral("Geneva"), 10));
    w->setMaximumSize(maxWidth, kWaveHeight);
    w->setFocusPolicy(Qt::NoFocus);
    return w;
}

QLabel* WaveCaption(QWidget* parent, const char* name, const char* text, int maxWidth = 224)
{
    auto* l = WaveMake<QLabel>(parent, name, maxWidth);
    l->setText(QString::fromUtf8(text));
    return l;
}

// A value display: a label with a plain box frame and no text.
QLabel* WaveDisplay(QWidget* parent, const char* name)
{
    // Being a QLabel, a display is also visited by KeepTextsWhole, where its empty text asks for
    // little width.
    auto* l = WaveMake<QLabel>(parent, name, 122);
    l->setFrameShape(QFrame::Box);
    l->setFrameShadow(QFrame::Plain);
    l->setMinimumHeight(kWaveHeight);
    return l;
}

DragBox* WaveField(QWidget* parent, const char* name, bool fixedHeight = false, int maxWidth = 122)
{
    auto* d = WaveMake<DragBox>(parent, name, maxWidth);
    // Has to follow WaveMake, which has just set NoFocus; without it the field could not be
    // clicked into for typing.
    d->setFocusPolicy(Qt::ClickFocus);
    d->setMinimumHeight(kWaveHeight);
    d->setSizePolicy(QSizePolicy::Preferred, fixedHeight ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    return d;
}

QPushButton* WaveButton(QWidget* parent, const char* name, const char* text, int maxWidth = 122)
{
    auto* b = WaveMake<QPushButton>(parent, name, maxWidth);
    b->setText(QString::fromUtf8(text));
    // QAbstractButton::setText derives a shortcut from an ampersand in the text, so the clearing
    // has to come after it.
    b->setShortcut(QKeySequence());
    return b;
}

// The row of Checking, Cancel and Done under the grids of the sine and chirp forms.
QHBoxLayout* WaveButtons(QWidget* parent, const char* check, const char* cancel, const char* done)
{
    // Made without a parent; the form's layout takes the row over when the constructor calls
    // addLayout.
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    QPushButton* checking = WaveButton(parent, check, "Checking");
    checking->setCheckable(true);
    row->addWidget(checking);
    // The expanding spacer takes up the spare width, which keeps Checking at the left edge and
    // Cancel and Done together at the right.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QPushButton* c = WaveButton(parent, cancel, "Cancel");
    c->setAutoDefault(true);
    row->addWidget(c);
    QPushButton* d = WaveButton(parent, done, "Done");
    d->setDefault(true);
    row->addWidget(d);
    return row;
}

QGridLayout* WaveGrid(int spacing)
{
    auto* g = new QGridLayout;
    g->setObjectName(QStringLiteral("contentGrid_0"));
    // A negative spacing leaves the distance to the widget style; the chirp and photometry forms
    // pass -1, the sine form 6.
    if (spacing >= 0)
        g->setSpacing(spacing);
    g->setContentsMargins(2, 2, 2, 2);
    return g;
}

} // namespace

void ShowAllControlsWhenReady(CoreDialog* window)
{
    // A window whose pool is null or not a CoreProgram has no ready signal to wait for, so nothing
    // is connected and its controls stay as they are.
    auto* program = qobject_cast<CoreProgram*>(window->program());
    if (!program)
        return;
    // The window is the context object of the connection, so Qt drops the connection when the
    // window is destroyed and the captured pointer is not used afterwards.
    QObject::connect(program, &CoreProgram::sigGuiReady, window, [window] {
        QList<QByteArray> keys;
        // Read when the signal arrives, not when the connection is made, so the window's name has
        // to be set only by then. Objects inside a control, such as a list's inner widgets, lack
        // the prefix and are left out.
        const QByteArray prefix = window->name() + "_";
        for (QWidget* child : window->findChildren<QWidget*>())
            if (child->objectName().toLatin1().startsWith(prefix))
                keys << child->objectName().toLatin1();
        if (ActionPool* pool = window->program())
            pool->setVisibleList(keys, true);
    });
}

void KeepTextsWhole(CoreDialog* window)
{
    for (QWidget* c : window->findChildren<QWidget*>()) {
        // Check boxes pass this test too, as they are abstract buttons.
        if (!qobject_cast<QLabel*>(c) && !qobject_cast<QAbstractButton*>(c))
            continue;
        const int need = c->sizeHint().width();
        // The minimum is only ever raised, and never above the maximum: a caption that needs 250
        // under a maximum of 224 gets 224, so an overlong text can still be cut.
        if (need > c->minimumWidth())
            c->setMinimumWidth(std::min(need, c->maximumWidth()));
    }
    // Recomputes the layout with the new minimum widths; the size hint read next would otherwise
    // still rest on the old ones.
    if (QLayout* l = window->layout())
        l->activate();
    // expandedTo takes the larger value of each direction: a minimum of 200 x 148 with a hint of
    // 380 x 140 becomes 380 x 148. The resize below then enlarges a window that is smaller and
    // leaves a larger one alone.
    window->setMinimumSize(window->minimumSize().expandedTo(window->minimumSizeHint()));
    window->resize(window->size().expandedTo(window->minimumSize()));
}

Sinewave::Sinewave(ActionPool* program) : CoreDialog(program)
{
    setObjectName(QStringLiteral("Sinewave"));
    resize(297, 439);
    setMinimumSize(283, 188);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(6, 6, 6, 6);
    // With this constraint Qt holds the window at the layout's size hint, so it follows its
    // contents and the user cannot resize it. The size given to resize above does not last once
    // the layout is active.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    QGridLayout* grid = WaveGrid(6);
    grid->addWidget(WaveMake<ListBox>(this, "Sinewave_SineMode", 534), 0, 0, 1, 3);
    grid->addWidget(WaveMake<ListBox>(this, "Sinewave_VChannelH", 534), 1, 0, 1, 3);
    // One grid line: caption in column 0, value in column 1 and, if source is not null, a list in
    // column 2. The fixed flag reaches only WaveField, so it has no effect on a row with display
    // set.
    struct Row {
        const char* caption;
        const char* text;
        const char* value;
        bool display;
        bool fixed;
        const char* source;
    } rows[] = {
        {"Sinewave_SineAmplH", "Peak Ampl. [V]", "Sinewave_SineAmpl", false, true, "Sinewave_PosSource"},
        {"Sinewave_SineReqFreqH", "Requested Freq.", "Sinewave_SineReqFreq", false, false, nullptr},
        {"Sinewave_SineCycleH", "Actual Frequency", "Sinewave_SineCycle", true, false, nullptr},
        {"Sinewave_SinePointsH", "Points / Cycle", "Sinewave_SinePoints", false, false, nullptr},
        {"Sinewave_SineSkipH", "Cycles to Skip", "Sinewave_SineSkip", false, true, nullptr},
        {"Sinewave_SineAverageH", "Cycles to Average", "Sinewave_SineAverage", false, false, nullptr},
        {"Sinewave_SineTotCyclesH", "Total Cycles", "Sinewave_SineTotCycles", true, false, nullptr},
        {"Sinewave_SineRevH", "V-reversal [mV]", "Sinewave_SineRev", false, false, nullptr},
        {"Sinewave_NegAmplH", "Neg. Ampl. [V]", "Sinewave_NegAmpl", false, true, "Sinewave_NegSource"},
        {"Sinewave_BaseIncrH", "Base Incr.", "Sinewave_BaseIncr", false, false, nullptr},
        {"Sinewave_DurFactorH", "Pos. Dur. Factor", "Sinewave_DurFactor", false, false, nullptr},
    };
    // The two lists above fill grid rows 0 and 1, so the eleven table rows land in rows 2 to 12; a
    // further list on top would have to raise this start.
    int r = 2;
    for (const Row& row : rows) {
        grid->addWidget(WaveCaption(this, row.caption, row.text), r, 0);
        if (row.display)
            grid->addWidget(WaveDisplay(this, row.value), r, 1);
        else
            grid->addWidget(WaveField(this, row.value, row.fixed), r, 1);
        if (row.source)
            grid->addWidget(WaveMake<ListBox>(this, row.source, 122), r, 2);
        ++r;
    }
    layout->addLayout(grid);
    layout->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addLayout(WaveButtons(this, "Sinewave_SineCheck", "Sinewave_SineCancel", "Sinewave_SineDone"));
    setWindowTitle(QStringLiteral("Sinewave"));
    setName(objectName().toLatin1());
    // Replaces the title set two lines before, so the constant from StimWaveTitles is the one that
    // stays.
    setWindowTitle(QString::fromLatin1(StimWaveTitles::kSinewave));
    ShowAllControlsWhenReady(this);
}

Chirpwave::Chirpwave(ActionPool* program) : CoreDialog(program)
{
    setObjectName(QStringLiteral("Chirpwave"));
    resize(312, 324);
    setMinimumSize(283, 142);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    QGridLayout* grid = WaveGrid(-1);
    // Spans all four columns. Column 1 and the odd rows down to 7 hold no control of their own,
    // and Qt gives an empty grid row no height.
    grid->addWidget(WaveMake<ListBox>(this, "Chirpwave_ChirpMode", 534), 0, 0, 1, 4);
    grid->addWidget(WaveCaption(this, "Chirpwave_ChirpAmplH", "Amplitude [V]"), 2, 0);
    grid->addWidget(WaveField(this, "Chirpwave_ChirpAmpl"), 2, 2);
    grid->addWidget(WaveMake<ListBox>(this, "Chirpwave_AmplSource", 122), 2, 3);
    grid->addWidget(WaveCaption(this, "Chirpwave_ChirpStartFreqH", "Start Frequency"), 4, 0);
    // The display is made after the field of its cell and so lies above it.
    grid->addWidget(WaveField(this, "Chirpwave_ChirpStartFreq"), 4, 2);
    grid->addWidget(WaveDisplay(this, "Chirpwave_ChirpStartFreqShow"), 4, 2);
    auto* pre = WaveMake<QCheckBox>(this, "Chirpwave_PreChirp", 170);
    pre->setText(QStringLiteral("Pre-Chirp"));
    grid->addWidget(pre, 4, 3);
    grid->addWidget(WaveCaption(this, "Chirpwave_ChirpEndFreqH", "End Frequency"), 6, 0);
    grid->addWidget(WaveField(this, "Chirpwave_ChirpEndFreq"), 6, 2);
    // Shares its cell with the end-frequency field and covers it, as the start-frequency pair
    // does.
    grid->addWidget(WaveDisplay(this, "Chirpwave_ChirpEndFreqShow"), 6, 2);
    grid->addWidget(WaveCaption(this, "Chirpwave_MinPointsH", "Min. Points / Cycle"), 8, 0);
    grid->addWidget(WaveField(this, "Chirpwave_MinPoints"), 8, 2);
    grid->addWidget(WaveCaption(this, "Chirpwave_ChirpSkipH", "Chirps to Skip"), 9, 0);
    grid->addWidget(WaveField(this, "Chirpwave_ChirpSkip"), 9, 2);
    grid->addWidget(WaveCaption(this, "Chirpwave_SegPointsH", "Segment Points"), 10, 0);
    grid->addWidget(WaveDisplay(this, "Chirpwave_SegPoints"), 10, 2);
    layout->addLayout(grid);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    QHBoxLayout* buttons = WaveButtons(this, "Chirpwave_SineCheck", "Chirpwave_ChirpCancel", "Chirpwave_ChirpDone");
    buttons->setSpacing(6);
    layout->addLayout(buttons);
    setWindowTitle(QStringLiteral("Chirp Wave"));
    setName(objectName().toLatin1());
    setWindowTitle(QString::fromLatin1(StimWaveTitles::kChirpwave));
    // Runs after the last control is laid out, since it measures only the children that exist at
    // the time of the call.
    KeepTextsWhole(this);
    ShowAllControlsWhenReady(this);
}

PhotometryWave::PhotometryWave(ActionPool* program) : CoreDialog(program)
{
    setObjectName(QStringLiteral("PhotometryWave"));
    resize(200, 148);
    setMinimumSize(200, 148);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // The outer grid holds the content grid in row 0 and an empty row 1, whose stretch takes the
    // spare height and keeps the controls at the top.
    auto* dialogGrid = new QGridLayout(this);
    dialogGrid->setObjectName(QStringLiteral("dialogGrid"));
    dialogGrid->setSpacing(2);
    dialogGrid->setContentsMargins(2, 2, 2, 2);
    QGridLayout* grid = WaveGrid(-1);
    grid->addWidget(WaveCaption(this, "PhotometryWave_PhotoSegmentNoH", "Number of Segments", 240), 0, 0);
    grid->addWidget(WaveField(this, "PhotometryWave_PhotoSegmentNo"), 0, 2);
    auto* adapt = WaveMake<QCheckBox>(this, "PhotometryWave_PhotoAdaptMax", 368);
    adapt->setText(QStringLiteral("Adapt to Maximal Sweep Length"));
    grid->addWidget(adapt, 2, 0);
    grid->addWidget(WaveCaption(this, "PhotometryWave_PhotoMaxCyclesH", "Number of Cycles", 240), 4, 0);
    grid->addWidget(WaveField(this, "PhotometryWave_PhotoMaxCycles"), 4, 2);
    grid->addWidget(WaveButton(this, "PhotometryWave_PhotoTruncate", "Trunc", 104), 10, 0);
    grid->addWidget(WaveButton(this, "PhotometryWave_PhotoExpand", "Expand", 104), 10, 1);
    grid->addWidget(WaveButton(this, "PhotometryWave_PhotoCancel", "Cancel", 126), 10, 2);
    // The wide maximum of 204 belongs to column 0 alone; Done takes 126 like Cancel above it, so
    // the two line up in column 2.
    QPushButton* checking = WaveButton(this, "PhotometryWave_PhotoCheck", "Checking", 204);
    checking->setCheckable(true);
    grid->addWidget(checking, 12, 0);
    QPushButton* done = WaveButton(this, "PhotometryWave_PhotoDone", "Done", 126);
    done->setDefault(true);
    grid->addWidget(done, 12, 2);
    dialogGrid->addLayout(grid, 0, 0);
    dialogGrid->setRowStretch(1, 1);
    setWindowTitle(QString());
    setName(objectName().toLatin1());
    setWindowTitle(QString::fromLatin1(StimWaveTitles::kPhotometryWave));
    KeepTextsWhole(this);
    ShowAllControlsWhenReady(this);
}
