// The Probe Selector window over the core's "ProbeSelector" dialog set up for several amplifiers
// and positions: amplifiers are rows, positions columns, and each control shows the item of its
// place (the probe numbers run through the amplifiers of a position first); the largest set-up
// keeps every control reachable on a small screen. QG_PICTURES_DIR, when set, receives a picture
// of each window to look at.
#include "amplifier/windows/ProbeSelectorWindow.h"

#include "amplifier/control/ProbeTemplate.h"
#include "app/CoreProgram.h"
#include "app/ScreenFit.h"
#include "base/DialogText.h"
#include "base/ModDialog.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

struct ProbeSelectorWindowSetUp {
    AmplSettingsRec state[ProbeTemplate::kMaxAmplifiers] = {};
    int32_t current = 0;
    int32_t probes = 4, amplifiers = 2;
};
ProbeSelectorWindowSetUp& SetUpOf()
{
    static ProbeSelectorWindowSetUp s;
    return s;
}

QString gSettings;
QString SettingsFileOfTest() { return gSettings; }

class ProbeSelectorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSettings = dir.filePath(QStringLiteral("Settings.ini"));
        CoreDialog::setSettingsFileOf(&SettingsFileOfTest);
        SetUpOf() = ProbeSelectorWindowSetUp{};
        ProbeTemplate::Links& l = ProbeTemplate::links();
        l = ProbeTemplate::Links{};
        l.probesSetup = [] { return SetUpOf().probes; };
        l.amplifiersSetup = [] { return SetUpOf().amplifiers; };
        l.amplifierState = [](int32_t a) -> AmplSettingsRec* {
            return a < SetUpOf().amplifiers ? &SetUpOf().state[a] : nullptr;
        };
        l.currentAmplifier = [] { return SetUpOf().current; };
        l.currentSelectorPosition = [] { return int32_t(SetUpOf().state[SetUpOf().current].SelectorPosition); };
        l.switchAmplifier = [](int32_t a, int32_t p) {
            SetUpOf().current = a;
            SetUpOf().state[a].SelectorPosition = uint8_t(p);
        };
        l.acquiring = [] { return false; };
        ModDialog::InitModule();
        DialogText::InitModule();
        ProbeTemplate::InitModule();
        ProbeTemplate::Reset();
    }
    void TearDown() override
    {
        window.reset();
        framed.reset();
        program.reset();
        ProbeTemplate::CloseDialog();
        ProbeTemplate::links() = ProbeTemplate::Links{};
        ProbeTemplate::Reset();
        CoreDialog::setSettingsFileOf(nullptr);
    }
    // The dialog set up for `amplifiers` x `positions`, and the window shown as the Windows menu
    // shows it, once the glue has bound it to the dialog.
    void open(int amplifiers, int positions)
    {
        SetUpOf().amplifiers = amplifiers;
        SetUpOf().probes = positions;
        ASSERT_TRUE(ProbeTemplate::SetUpDialog());
        program.reset(new CoreProgram(QStringLiteral("QUELLOGRAPH")));
        program->loadFunctions("Quellograph.glp");
        window.reset(new ProbeSelectorWindow(program.get()));
        program->registerDialog(window.get(), true);
        program->primePool(true);
        emit program->sigGuiReady();
        program->synchronize();
        // Under a window manager the program's windows open beside the Control window, whose
        // frame tells the new window's before it comes.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            framed.reset(new QWidget);
            framed->resize(200, 100);
            framed->show();
            // Without a window manager no frame comes, and the window opens without one.
            (void)QTest::qWaitFor([this] { return ScreenFit::FrameKnown(framed.get()); }, 3000);
        }
        window->showFront();
        program->synchronize();
        QApplication::processEvents();
        window->layout()->activate();
        if (const QByteArray pictures = qgetenv("QG_PICTURES_DIR"); !pictures.isEmpty())
            window->grab().save(QString::fromLocal8Bit(pictures) +
                                QString("/ProbeSelector-%1x%2.png").arg(amplifiers).arg(positions));
    }
    template <class W = QWidget>
    W* control(const QString& name) const
    {
        return window->findChild<W*>(QStringLiteral("ProbeSelector_") + name);
    }
    // The texts of the shown controls whose keys start with `prefix`, in reading order (rows
    // from the top, left to right in a row).
    QStringList inReadingOrder(const QString& prefix) const
    {
        QList<QWidget*> shown;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("ProbeSelector_") + prefix) && w->isVisibleTo(window.get()))
                shown << w;
        const auto at = [this](QWidget* w) { return w->mapTo(window.get(), QPoint(0, 0)); };
        std::sort(shown.begin(), shown.end(), [&](QWidget* a, QWidget* b) {
            const QPoint p = at(a), q = at(b);
            return p.y() != q.y() ? p.y() < q.y() : p.x() < q.x();
        });
        QStringList texts;
        for (QWidget* w : shown) {
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                texts << b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                texts << l->text();
        }
        return texts;
    }

    QTemporaryDir dir;
    std::unique_ptr<CoreProgram> program;
    std::unique_ptr<ProbeSelectorWindow> window;
    std::unique_ptr<QWidget> framed;
};

TEST_F(ProbeSelectorWindowTest, TwoAmplifiersAreRowsAndFourPositionsColumnsOfTheirProbes)
{
    open(2, 4);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(window->amplifiers(), 2);
    EXPECT_EQ(window->positions(), 4);
    // The row of amplifier 1 holds probes 1, 3, 5, 7; amplifier 2's row probes 2, 4, 6, 8.
    EXPECT_EQ(inReadingOrder("SetProbe").join(","),
              "Probe 1,Probe 3,Probe 5,Probe 7,Probe 2,Probe 4,Probe 6,Probe 8");
    EXPECT_EQ(inReadingOrder("ParamH").join(","), "1,3,5,7,2,4,6,8");
    EXPECT_EQ(inReadingOrder("Korv").join(","), "KORV 1,KORV 2");
    EXPECT_EQ(inReadingOrder("SetColumn").join(","), "Set 1,Set 2,Set 3,Set 4");
    // The position row lies under the probes; every row heading before its probes.
    QWidget* lastProbe = control("SetProbe204");
    QWidget* setColumn = control("SetColumn1");
    QWidget* korv2 = control("Korv2");
    ASSERT_TRUE(lastProbe && setColumn && korv2);
    EXPECT_GT(setColumn->mapTo(window.get(), QPoint(0, 0)).y(), lastProbe->mapTo(window.get(), QPoint(0, 0)).y());
    EXPECT_LT(korv2->mapTo(window.get(), QPoint(0, 0)).x(), control("ActProbe201")->mapTo(window.get(), QPoint(0, 0)).x());
    // Amplifiers 3 to 8 and positions 5 to 16 have no items: nothing of them is made.
    EXPECT_EQ(control("SetProbe301"), nullptr);
    EXPECT_EQ(control("SetProbe105"), nullptr);
    EXPECT_EQ(control("Param9"), nullptr);
}

// With one amplifier its row is headed by the caption "KORV", which takes no clicks: no box.
TEST_F(ProbeSelectorWindowTest, OneAmplifiersHeadingIsACaption)
{
    open(1, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(control<QAbstractButton>("Korv1"), nullptr);
    auto* heading = control<QLabel>("Korv1");
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->isVisibleTo(window.get()));
    EXPECT_EQ(heading->text().trimmed(), "KORV");
    EXPECT_LT(heading->mapTo(window.get(), QPoint(0, 0)).x(), control("ActProbe101")->mapTo(window.get(), QPoint(0, 0)).x());
}

// Eight amplifiers of sixteen probes need more room than a small screen has: the window keeps
// to the screen and every control stays reachable, the last probe's value among them.
TEST_F(ProbeSelectorWindowTest, TheLargestSetUpKeepsToTheScreen)
{
    open(ProbeTemplate::kMaxAmplifiers, ProbeTemplate::kMaxPositions);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(inReadingOrder("SetProbe").size(), ProbeTemplate::kProbes);
    EXPECT_EQ(inReadingOrder("SetProbe").last(), "Probe 128");
    const QRect area = ScreenFit::AreaOf(window.get());
    ASSERT_FALSE(area.isEmpty());
    // A window manager frames the window after it is shown; the window then moves inside.
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(window->frameGeometry()); }, 5000))
        << "window " << window->width() << "x" << window->height() << " on " << area.width() << "x" << area.height();
    QWidget* last = control("Param128");
    ASSERT_NE(last, nullptr);
    auto* scroll = window->findChild<QScrollArea*>();
    if (scroll)
        EXPECT_TRUE(scroll->widget()->isAncestorOf(last));
    else
        EXPECT_TRUE(window->rect().contains(QRect(last->mapTo(window.get(), QPoint(0, 0)), last->size())));
}

}  // namespace
