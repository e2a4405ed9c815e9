// The self-test's connection question and unit identification: the connection lines per unit
// size and unit, the title, the blocking answer from the core thread, and the green and red
// alternation of "Next" on a two-unit simulated amplifier.
#include "amplifier/control/tests/KorvFixture.h"

#include "amplifier/windows/TestUt.h"

#include "app/tests/ModalHelpers.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

class TestUtTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        AmplTypes::SetDefaults();
        KorvStorage::Reset();
    }
    void TearDown() override { KorvStorage::Reset(); }
    static void Units(int first, int second, int current, bool secondSelected)
    {
        AmplDescription& d = AmplTypes::Description();
        d.Unit1Count = first;
        d.Unit2Count = second;
        d.AmplifierCount = first + second;
        d.SecondUnitSelected = secondSelected;
        d.MultiAmplifier = first + second >= 2;
        d.ProbeCount = 0;
        KorvStorage::WorkingState().AmplifierNumber = uint8_t(current);
    }
};

TEST_F(TestUtTexts, ConnectionLinesPerUnit)
{
    const struct {
        int first, second, current;
        bool secondSelected;
        const char* lines;
    } cases[] = {
        // One amplifier in the second unit: DA base 4, AD base 8.
        {1, 1, 1, true,
         "Dac-4 to Ext. Stim Input CC\nDac-5 to Ext. Stim Input VC\nAdc-8 to V-Monitor\nAdc-9 to FILTER-1\n"
         "Adc-10 to FILTER-2"},
        {1, 0, 0, false,
         "Dac-0 to Ext. Stim Input CC\nDac-1 to Ext. Stim Input VC\nAdc-0 to V-Monitor\nAdc-1 to FILTER-1\n"
         "Adc-2 to FILTER-2"},
        {2, 0, 0, false, "Dac-1 to Ext. Stim Input CC\nDac-0 to Ext. Stim Input VC\nAdc-0 to FILTER-1"},
        {3, 0, 2, false, "Dac-0 to Ext. Stim Input VC\nAdc-0 to FILTER-1"},
        {2, 3, 4, true, "Dac-4 to Ext. Stim Input VC\nAdc-8 to FILTER-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Units(c.first, c.second, c.current, c.secondSelected);
        TestUt t;
        t.prepareTexts();
        EXPECT_EQ(t.connections(), QString::fromLatin1(c.lines));
        EXPECT_EQ(t.question(), QStringLiteral("Please Connect:"));
    }
}

TEST_F(TestUtTexts, Title)
{
    TestUt t;
    Units(1, 0, 0, false);
    t.prepareTexts();
    EXPECT_EQ(t.title(), QStringLiteral("External Test"));
    Units(2, 0, 1, false);
    AmplTypes::Description().ProbeCount = 4;
    KorvStorage::WorkingState().SelectorPosition = 3;
    t.prepareTexts();
    EXPECT_EQ(t.title(), QStringLiteral("External Test: 2. Amplifier, 3. Probe"));
}

TEST_F(TestUtTexts, NoCurrentObjectAnswersFalse)
{
    { TestUt gone; }
    EXPECT_FALSE(TestUt::current());
    EXPECT_FALSE(TestUt::Test());
}

TEST_F(TestUtTexts, CoreThreadWaitsForTheAnswer)
{
    Units(1, 0, 0, false);
    TestUt t;
    for (bool ok : {true, false, true}) {
        SCOPED_TRACE(ok);
        QString info;
        ModalAnswerer answer([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("External Test"));
            EXPECT_EQ(box->text(), QStringLiteral("Please Connect:"));
            info = box->informativeText();
            box->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        bool result = !ok;
        RunOffGuiThread([&] { result = TestUt::Test(); });
        EXPECT_EQ(result, ok);
        EXPECT_EQ(TestUt::lastAnswer(), ok);
        // Built anew for every question, cleared after it.
        EXPECT_TRUE(info.startsWith(QLatin1String("Dac-0 to Ext. Stim Input CC\n")));
        EXPECT_TRUE(t.connections().isEmpty());
    }
}

class TestUtUnits : public KorvFixture {};

TEST_F(TestUtUnits, NextAlternatesGreenAndRed)
{
    AmplDescription& d = AmplTypes::Description();
    d.Unit1Count = 1;
    d.Unit2Count = 1;
    d.AmplifierCount = 2;
    d.MultiAmplifier = 1;
    TestUt::setRedLed(false);
    TestUt t;
    QStringList labels;
    QList<int> amplifiers;
    std::unique_ptr<ModalAnswerer> identify;
    std::unique_ptr<ModalAnswerer> question;
    ModalAnswerer start([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Identify Amplifier Unit"));
        identify.reset(new ModalAnswerer(
            [&](QWidget* dlg) {
                EXPECT_EQ(dlg, t.identifyDialog());
                EXPECT_EQ(t.identifyLabel()->text(),
                          QStringLiteral("Click on 'Continue' when the active unit is identified"));
                auto* next = dlg->findChild<QPushButton*>(QStringLiteral("Next"));
                ASSERT_TRUE(next);
                for (int i = 0; i < 3; ++i) {
                    next->click();
                    labels << t.identifyLabel()->text();
                    amplifiers << KorvStorage::WorkingState().AmplifierNumber;
                }
                question.reset(new ModalAnswerer(
                    [](QWidget* q) {
                        if (auto* b = qobject_cast<QMessageBox*>(q))
                            b->button(QMessageBox::Cancel)->click();
                    },
                    dlg));
                dlg->findChild<QPushButton*>(QStringLiteral("Continue"))->click();
            },
            box));
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QLatin1String("Start"))
                b->click();
    });
    EXPECT_FALSE(t.test());
    ASSERT_EQ(labels.size(), 3);
    EXPECT_TRUE(labels[0].startsWith(QLatin1String("The flashing green LED identifies the ")));
    EXPECT_TRUE(labels[1].startsWith(QLatin1String("The flashing   R E D   LED identifies the ")));
    EXPECT_TRUE(labels[2].startsWith(QLatin1String("The flashing green LED identifies the ")));
    // The PLIX 2 names its units master and slave; the unit changes with every press.
    EXPECT_EQ(amplifiers, (QList<int>{1, 0, 1}));
    EXPECT_TRUE(labels[0].endsWith(QLatin1String("Slave Unit")));
    EXPECT_TRUE(labels[1].endsWith(QLatin1String("Master Unit")));
}

}  // namespace
