/*
 * Checks the modal value dialog from the GUI thread and from a second thread, as the suite is
 * instantiated with false and true. Each test gives run() a query and a callback: the callback
 * reads or types in the open dialog and closes it, and run() hands back the query's result. The
 * tests then check the caller's variables, which the query reaches through the pointers it was
 * given.
 */
#include "app/QueryVal.h"
#include "ModalHelpers.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Finds a row by object name, input0 to input3. Rows that a query does not use are hidden, not
// removed, so they are found too.
QDoubleSpinBox* Input(QWidget* dlg, int i) { return dlg->findChild<QDoubleSpinBox*>(QStringLiteral("input%1").arg(i)); }

void Type(QWidget* dlg, int row, const char* text)
{
    QDoubleSpinBox* box = Input(dlg, row);
    // The first key replaces the selected text, so the typed number does not mix with the value
    // already shown.
    box->selectAll();
    QTest::keyClicks(box, text);
}

class Queries : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { QueryVal::Create(); }
    // Runs a query on the GUI thread or on another one, answering the dialog with `act`.
    int run(std::function<int()> query, std::function<void(QDialog*)> act)
    {
        // Must exist before the query starts, because the query returns only after the dialog is
        // closed.
        ModalAnswerer answer([&](QWidget* w) { act(static_cast<QDialog*>(w)); });
        int result = -1;
        if (GetParam())
            RunOffGuiThread([&] { result = query(); });
        else
            result = query();
        EXPECT_TRUE(answer.done());
        return result;
    }
};

TEST_P(Queries, TypedRowsShowAndStore)
{
    int16_t s = -3;
    int32_t l = 250000;
    float f = 0.1f;
    double d = -1.0e-12;  // a current in amperes, far below the shown decimals
    QStringList shown;
    const int r = run(
        [&] {
            return QueryVal::QueryFour("Limits", 0, "short", 0, &s, VarShort, "long", 0, &l, VarLong, "float", 0, &f,
                                       VarFloat, "double", 0, &d, VarDouble);
        },
        [&](QDialog* dlg) {
            EXPECT_EQ(dlg->windowTitle(), QString("Limits"));
            for (int i = 0; i < 4; ++i)
                shown << Input(dlg, i)->text();
            EXPECT_EQ(dlg->findChild<QLabel*>("caption2")->text(), QString("float"));
            Type(dlg, 0, "2.7");
            Type(dlg, 1, "-70000.9");
            Type(dlg, 2, "1e20");
            dlg->accept();
        });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(shown, QStringList({"-3", "250000", "0.100000", "0.000000"}));
    // Fractions are cut toward zero: 2.7 is stored as 2, and -70000.9 as -70000 rather than
    // -70001.
    EXPECT_EQ(s, 2);
    EXPECT_EQ(l, -70000);
    EXPECT_FLOAT_EQ(f, 1e20f);
    // The box shows 0.000000, so storing its text would have turned the current into 0.
    EXPECT_EQ(d, -1.0e-12);  // untouched: kept exactly
}

TEST_P(Queries, CancelChangesNothingAndRowsHideBetweenQueries)
{
    int16_t a = 7;
    int32_t b = 8;
    double c = 9.5;
    EXPECT_EQ(run([&] { return QueryVal::QueryThree("T", 0, "a", 0, &a, VarShort, "b", 0, &b, VarLong, "c", 0, &c, VarDouble); },
                  [&](QDialog* dlg) { Type(dlg, 0, "1"); Type(dlg, 2, "1"); dlg->reject(); }),
              0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(c, 9.5);
    int visible = -1;
    EXPECT_EQ(run([&] { return QueryVal::QueryTwo("T", 0, "a", 0, &a, VarShort, "b", 0, &b, VarLong); },
                  [&](QDialog* dlg) {
                      visible = 0;
                      for (int i = 0; i < 4; ++i)
                          visible += Input(dlg, i)->isVisible();
                      dlg->accept();
                  }),
              1);
    EXPECT_EQ(visible, 2);
}

TEST_P(Queries, UnknownTypeNeitherLoadsNorStores)
{
    int32_t target = 1234;
    bool visible = false;
    // The row is shown and accepting returns 1, yet the typed 55 does not reach the target.
    EXPECT_EQ(run([&] { return QueryVal::QueryOne("T", 0, "odd", 0, &target, static_cast<varType>(9)); },
                  [&](QDialog* dlg) { visible = Input(dlg, 0)->isVisible(); Type(dlg, 0, "55"); dlg->accept(); }),
              1);
    EXPECT_TRUE(visible);
    EXPECT_EQ(target, 1234);
}

INSTANTIATE_TEST_SUITE_P(Threads, Queries, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "CoreThread" : "GuiThread"; });

}  // namespace
