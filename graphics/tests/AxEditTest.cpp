// The axis editor "Modify Axis": its form, its live writes and the restoring close.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtTest/QTest>

#include "SceneFixture.h"
#include "app/DragBox.h"
#include "graphics/AxEdit.h"

namespace {

using GraphType::Axis;
using GraphType::Form;
using GraphType::Plot;

// One line per control: object name, class, text (title, label or placeholder), state.
QString describe(QWidget* w)
{
    // The first cast that matches decides what is read. A class that matches none leaves text and
    // state empty, so its line still carries the object name and class.
    QString text, state;
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        text = g->title();
        // Only a checkable box has a state to report, which is why LabelForm ends after its title
        // while ManRange adds "checkable unchecked".
        state = g->isCheckable() ? (g->isChecked() ? "checkable checked" : "checkable unchecked") : "";
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        text = b->text();
        state = b->isChecked() ? "checked" : "";
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        text = l->text();
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        text = e->placeholderText();
        // The placeholder fills the text slot and the typed content the state slot. An empty edit
        // says "empty", so a cleared field stays visible in the dump.
        state = e->text().isEmpty() ? "empty" : e->text();
    } else if (auto* d = qobject_cast<DragBox*>(w)) {
        // Reads as limits and value, such as "2..20 = 5" for TicCount. A DragBox has no text of
        // its own, so the quotes before it stay empty.
        state = QStringLiteral("%1..%2 = %3").arg(d->minimum()).arg(d->maximum()).arg(d->value());
    }
    // The four strings go in with one arg() call, so a percent sign inside a label is not taken
    // for a place marker. trimmed() drops the trailing space left by an empty state.
    return QStringLiteral("%1 %2 \"%3\" %4").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()),
                                                 text, state).trimmed();
}

// Checks the form as constructed, without running it or loading the record, so the states in the
// dump are those of a newly built editor.
TEST(AxEditTest, FormDumpMatchesTheAxPropLayout)
{
    SceneFixture s;
    AxisSpec spec(Axis::Y, 5);
    // The editor is given the graphics window, yet its parent widget must be the host that shows
    // the scene.
    AxEdit dlg(&spec, s.window);
    EXPECT_EQ(dlg.parentWidget(), &s.host);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Modify Axis"));
    EXPECT_EQ(dlg.size(), QSize(258, 323));
    QTabWidget* tabs = dlg.ui.Ax_Tab;
    EXPECT_EQ(tabs->objectName(), QStringLiteral("Ax_Tab"));
    EXPECT_EQ(tabs->geometry(), QRect(12, 6, 237, 311));
    EXPECT_EQ(tabs->tabShape(), QTabWidget::Rounded);
    EXPECT_EQ(tabs->currentIndex(), 0);
    const QStringList pages = {"Range", "Plot", "Tics", "View"};
    ASSERT_EQ(tabs->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i]);
        EXPECT_EQ(tabs->tabText(i), pages[i]);
    }

    // The order matters as much as the content: findChildren lists a parent before its children
    // and siblings in their child order, so a control created in another place or under another
    // parent changes the list.
    const QStringList expected = {
        "ManRange QGroupBox \"Manual\" checkable unchecked",
        "minLabel QLabel \"Minimum\"",
        "RangeMin DragBox \"\" -1e+18..1e+18 = 0",
        "maxLabel QLabel \"Maximum\"",
        "RangeMax DragBox \"\" -1e+18..1e+18 = 1",
        "InclZero QCheckBox \"Include Zero\"",
        "Linear QRadioButton \"Linear\" checked",
        "Log10 QRadioButton \"Log10\"",
        "Log2 QRadioButton \"Log2\"",
        "Inverse QRadioButton \"Inverse\"",
        "Square QRadioButton \"Square\"",
        "Sqrt QRadioButton \"Square Root\"",
        "AxLabel QLineEdit \"axis label\" empty",
        "AxUnit QLineEdit \"unit\" empty",
        "LabelForm QGroupBox \"Tic Label Format\"",
        "NoLabel QRadioButton \"No Label\"",
        "Engineering QRadioButton \"Engineering\" checked",
        "Scientific QRadioButton \"Scientific\"",
        "Time QRadioButton \"Time\"",
        "ManTics QGroupBox \"Manual\" checkable unchecked",
        "ticLabel QLabel \"Tic Count\"",
        "TicCount DragBox \"\" 2..20 = 5",
        "ShowZero QCheckBox \"Show Zero Line\"",
        "ShowGrid QCheckBox \"Show Grid\" checked",
    };
    QStringList dump;
    // Keeps the named controls of the five kinds that describe() reads. Children of a line edit or
    // a DragBox are left out, since they are inner parts of the control and not entries of the
    // form.
    for (int i = 0; i < tabs->count(); ++i)
        for (QWidget* w : tabs->widget(i)->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")) &&
                (qobject_cast<QGroupBox*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) ||
                 qobject_cast<QLineEdit*>(w) || qobject_cast<DragBox*>(w)) &&
                !qobject_cast<QLineEdit*>(w->parentWidget()) && !qobject_cast<DragBox*>(w->parentWidget()))
                dump << describe(w);
    EXPECT_EQ(dump, expected);

    // Layouts and the layout positions of the two grids.
    for (const char* name : {"verticalLayout_7", "verticalLayout_8", "verticalLayout_9", "verticalLayout_10",
                             "verticalLayout_11", "gridLayout_3", "gridLayout_4"})
        EXPECT_NE(dlg.findChild<QLayout*>(QString::fromLatin1(name)), nullptr) << name;
    // Expected cells: labels in column 0, their boxes in column 1.
    const struct { QGridLayout* g; QWidget* w; int row, col; } cells[] = {
        {dlg.ui.gridLayout_3, dlg.ui.minLabel, 0, 0}, {dlg.ui.gridLayout_3, dlg.ui.RangeMin, 0, 1},
        {dlg.ui.gridLayout_3, dlg.ui.maxLabel, 1, 0}, {dlg.ui.gridLayout_3, dlg.ui.RangeMax, 1, 1},
        {dlg.ui.gridLayout_4, dlg.ui.ticLabel, 0, 0}, {dlg.ui.gridLayout_4, dlg.ui.TicCount, 0, 1},
    };
    for (const auto& c : cells) {
        int r, col, rs, cs;
        // The call fills in row, column and both spans; only row and column are compared.
        c.g->getItemPosition(c.g->indexOf(c.w), &r, &col, &rs, &cs);
        EXPECT_EQ(r, c.row) << c.w->objectName().toStdString();
        EXPECT_EQ(col, c.col) << c.w->objectName().toStdString();
        EXPECT_EQ(c.g->columnStretch(0), 1);
        EXPECT_EQ(c.g->columnStretch(1), 5);
    }
    EXPECT_EQ(dlg.ui.RangeMin->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(dlg.ui.RangeMin->minimumSize(), QSize(20, 0));
    EXPECT_EQ(dlg.ui.RangeMin->stepSize(), 1e-18);
    EXPECT_TRUE(dlg.ui.RangeMax->isAccelerated());
    EXPECT_EQ(dlg.ui.TicCount->numberMode(), DragBox::Integer);
    EXPECT_EQ(dlg.ui.TicCount->stepSize(), 1);
    // isHidden() is true only for a widget that is itself hidden. Testing for not visible would
    // prove nothing here, as the dialog has not been shown. The dump above still lists the box
    // because findChildren ignores visibility.
    EXPECT_TRUE(dlg.ui.LabelForm->isHidden());

    // Button ids are the scale and format codes.
    const struct { QButtonGroup* g; QAbstractButton* b; int id; } ids[] = {
        {dlg.scaleGroup, dlg.ui.Linear, 0},     {dlg.scaleGroup, dlg.ui.Log10, 1},
        {dlg.scaleGroup, dlg.ui.Log2, 2},       {dlg.scaleGroup, dlg.ui.Inverse, 3},
        {dlg.scaleGroup, dlg.ui.Sqrt, 4},       {dlg.scaleGroup, dlg.ui.Square, 5},
        {dlg.formatGroup, dlg.ui.NoLabel, 0},   {dlg.formatGroup, dlg.ui.Scientific, 2},
        {dlg.formatGroup, dlg.ui.Engineering, 3}, {dlg.formatGroup, dlg.ui.Time, 4},
    };
    // id() returns -1 for a button outside the group, so this also proves membership. The ids do
    // not follow the screen order: Square stands before Square Root but has 5 against 4, and no
    // format button has the id 1.
    for (const auto& i : ids)
        EXPECT_EQ(i.g->id(i.b), i.id) << i.b->objectName().toStdString();
    EXPECT_TRUE(dlg.scaleGroup->exclusive());
    EXPECT_EQ(dlg.formatGroup->buttons().size(), 4);

    // Tab order, followed through the focus chain.
    const QStringList order = {"Ax_Tab", "ManRange", "RangeMin", "RangeMax", "InclZero", "Linear", "Log10",
                               "Log2", "Inverse", "Square", "Sqrt", "AxLabel", "AxUnit", "NoLabel",
                               "Engineering", "Scientific", "Time", "ManTics", "TicCount", "ShowZero", "ShowGrid"};
    QStringList chain;
    QWidget* w = dlg.ui.Ax_Tab;
    // The focus chain is a ring, so the walk would circle for ever if an expected control were
    // absent; 200 steps bound it. Widgets not in the list are passed over, and a name counts at
    // its first visit only.
    for (int guard = 0; guard < 200 && chain.size() < order.size(); ++guard) {
        if (order.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(chain, order);
}

// An editor on a record that differs from a new one, with its signals recorded. The scene and the
// record are declared before the dialog because its constructor uses both.
struct EditorFixture {
    EditorFixture() : spec(Axis::Y, 5), dlg(&spec, s.window)
    {
        // The record is changed after the dialog was built, so the controls don't show these
        // values until the editor loads them.
        spec.label = "Current";
        spec.unit = "pA";
        spec.min = -5;
        spec.max = 50;
        spec.autoRange = false;
        spec.showGrid = false;
        spec.format = Form::noLabel;
        QObject::connect(&dlg, &AxEdit::sigRedraw, [this] { ++redraws; });
        QObject::connect(&dlg, &AxEdit::sigReplot, [this](Plot p, Axis a) { replots.push_back({p, a}); });
    }
    SceneFixture s;
    AxisSpec spec;
    AxEdit dlg;
    int redraws = 0;
    std::vector<std::pair<Plot, Axis>> replots;
};

// Filling the controls changes their values, which must not come back as redraw requests.
TEST(AxEditTest, LoadingShowsTheRecordWithoutAnnouncing)
{
    EditorFixture f;
    f.dlg.loadFromSpec();
    EXPECT_EQ(f.redraws, 0);
    EXPECT_TRUE(f.dlg.ui.ManRange->isChecked());
    EXPECT_EQ(f.dlg.ui.RangeMin->value(), -5);
    EXPECT_EQ(f.dlg.ui.RangeMax->value(), 50);
    EXPECT_FALSE(f.dlg.ui.ShowGrid->isChecked());
    EXPECT_TRUE(f.dlg.ui.Engineering->isChecked());  // noLabel shows as engineering
    EXPECT_EQ(f.dlg.ui.AxLabel->text(), QStringLiteral("Current"));
    EXPECT_EQ(f.dlg.ui.AxUnit->text(), QStringLiteral("pA"));
}

// The edits have to happen while run() is busy, so they sit in a timer callback that fires once
// events are processed, and the checks on restoring follow after run() returns.
TEST(AxEditTest, ARunPreviewsLiveAndClosingRestoresTheSettings)
{
    EditorFixture f;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        EXPECT_TRUE(f.dlg.live);
        f.dlg.ui.Tics->show();
        // setText() does not emit editingFinished, so the test emits it by hand. The micro sign
        // U+00B5 must arrive in the record as the two UTF-8 bytes C2 B5.
        f.dlg.ui.AxLabel->setText(QStringLiteral("I\u00b5"));
        emit f.dlg.ui.AxLabel->editingFinished();
        EXPECT_EQ(f.spec.label, QByteArray("I\xc2\xb5"));
        f.dlg.ui.ShowGrid->click();
        EXPECT_TRUE(f.spec.showGrid);
        // The box and the field have opposite senses: unchecking Manual sets autoRange.
        f.dlg.ui.ManRange->setChecked(false);
        EXPECT_TRUE(f.spec.autoRange);
        f.dlg.ui.TicCount->setValue(3);
        // The setter is called directly, so the check does not depend on what setValue()
        // announces.
        f.dlg.setTics(3);
        EXPECT_EQ(f.spec.tickCount, 3);
        f.dlg.setMin(-100);
        EXPECT_EQ(f.spec.min, -100);
        // Taken just before the scale changes, to show that the click on Log10 adds no redraw.
        const int before = f.redraws;
        f.dlg.ui.Log10->click();
        EXPECT_EQ(f.spec.plot, Plot::log10);
        EXPECT_EQ(f.spec.format, Form::integer);
        EXPECT_EQ(f.redraws, before);  // a new scale replots instead of redrawing
        ASSERT_EQ(f.replots.size(), 1u);
        EXPECT_EQ(f.replots[0], std::make_pair(Plot::log10, Axis::Y));
        // Five edits came before the scale change; the test asks for at least four redraws and
        // leaves the exact number open.
        EXPECT_GE(f.redraws, 4);
        // Ends the run; without it run() would not return.
        f.dlg.reject();
    });
    f.dlg.run();
    // Without this check, a callback that never ran would leave its expectations unnoticed.
    ASSERT_TRUE(ran);
    EXPECT_FALSE(f.dlg.live);
    EXPECT_EQ(f.spec.label, QByteArray("Current"));
    EXPECT_FALSE(f.spec.showGrid);
    EXPECT_FALSE(f.spec.autoRange);
    EXPECT_EQ(f.spec.tickCount, 5);
    EXPECT_EQ(f.spec.min, -5);
    EXPECT_EQ(f.spec.plot, Plot::linear);
    // Closing put the scale back, and said so.
    ASSERT_EQ(f.replots.size(), 2u);
    EXPECT_EQ(f.replots[1], std::make_pair(Plot::linear, Axis::Y));

    // Outside a run the setters write without announcing, and a close with the same scale
    // sends no replot.
    const int redraws = f.redraws;
    // live is false by now, so the record changes while the redraw count stands still.
    f.dlg.setZero(true);
    EXPECT_TRUE(f.spec.showZero);
    EXPECT_EQ(f.redraws, redraws);
    // The scale is already linear, so the count stays at the two replots of the run.
    f.dlg.reject();
    EXPECT_EQ(f.replots.size(), 2u);
}

}  // namespace
