// The picker of a function code, driven as a user drives it: the code it starts on, the tab a
// code turns to, one checked button across all tabs, OK and Cancel, and the help page beside.
#include "analysis/online/OnlFunction.h"

#include "analysis/online/FunctionCatalogue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

namespace {

// A global, because Qt's message handler is a plain function pointer and cannot carry the fixture.
// It takes messages of every type, Qt's own warnings included, so comparing the whole list also
// shows that nothing else was reported.
QStringList gDebug;

void Capture(QtMsgType, const QMessageLogContext&, const QString& text) { gDebug << text; }

// Finds a button by its object name, "function_47" for code 47, on whichever tab it lies. The
// result is null for a code without a button, so callers that use it directly must pass a code
// that has one.
QRadioButton* Button(OnlFunction& d, int code)
{
    return d.findChild<QRadioButton*>(QStringLiteral("function_%1").arg(code));
}

int Checked(OnlFunction& d)
{
    int count = 0;
    for (QRadioButton* b : d.findChildren<QRadioButton*>())
        count += b->isChecked() ? 1 : 0;
    return count;
}

// Runs the dialog and presses `button` (OK or Cancel) once it is up.
int Press(OnlFunction& d, QDialogButtonBox::StandardButton button)
{
    // Queued before exec() blocks, the click runs inside the dialog's own event loop; placed after
    // exec() it would not be reached, as nothing else closes the dialog.
    QTimer::singleShot(0, &d, [&d, button] { QTest::mouseClick(d.buttonBox->button(button), Qt::LeftButton); });
    return d.exec();
}

// Each test starts with an empty message list and an existing help folder. Afterwards the earlier
// message handler is put back and the pages the test wrote are removed, so that they do not turn
// up in the next test.
class Picker : public ::testing::Test {
protected:
    void SetUp() override
    {
        gDebug.clear();
        m_previous = qInstallMessageHandler(&Capture);
        QDir().mkpath(HelpFolder());
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        for (int c : m_pages)
            QFile::remove(FunctionCatalogue::HelpPagePath(c));
    }
    static QString HelpFolder() { return QCoreApplication::applicationDirPath() + "/Help/Analysis/Functions"; }
    // Returns void, as ASSERT_TRUE needs. The file is closed when `f` goes out of scope, so the
    // whole page is written out before a dialog reads it.
    void WritePage(int code, const QByteArray& html)
    {
        QFile f(FunctionCatalogue::HelpPagePath(code));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
        m_pages << code;
    }

    QtMessageHandler m_previous = nullptr;
    QList<int> m_pages;
};

TEST_F(Picker, StartsOnMeanAndOkGivesIt)
{
    // Written before the dialog exists: the constructor already shows the page of its starting
    // code.
    WritePage(10, "<p>Mean of the section</p>\n");
    OnlFunction d;
    EXPECT_EQ(d.windowTitle(), "Analysis Functions");
    EXPECT_EQ(d.findChildren<QRadioButton*>().size(), 116);
    ASSERT_NE(Button(d, 10), nullptr);
    EXPECT_TRUE(Button(d, 10)->isChecked());
    EXPECT_EQ(Button(d, 10)->text(), "Mean");
    EXPECT_EQ(Checked(d), 1);
    EXPECT_EQ(d.tabWidget->currentIndex(), 0);
    EXPECT_EQ(d.tabWidget->tabText(0), "Measure Functions");
    EXPECT_TRUE(d.helpView->text().contains("Mean of the section"));
    EXPECT_EQ(Press(d, QDialogButtonBox::Ok), 1);
    EXPECT_EQ(d.code, 10);
}

TEST_F(Picker, ACodeTurnsToItsTab)
{
    const struct {
        int code, tab;
    } cases[] = {{47, 1}, {49, 2}, {51, 3}, {25, 1}, {7, 0}, {117, 0}};
    // One dialog serves all cases, so each code has to take the check from the one before and turn
    // back from another tab, as 7 does after 25.
    OnlFunction d;
    for (const auto& c : cases) {
        d.setFunction(uint8_t(c.code));
        EXPECT_EQ(d.tabWidget->currentIndex(), c.tab) << c.code;
        EXPECT_TRUE(Button(d, c.code)->isChecked()) << c.code;
        EXPECT_EQ(Checked(d), 1) << c.code;
    }
    EXPECT_TRUE(gDebug.isEmpty());
}

TEST_F(Picker, ACodeWithoutButtonIsKeptAndReported)
{
    WritePage(1, "<p>Time</p>");
    OnlFunction d;
    d.setFunction(1);
    EXPECT_EQ(gDebug, QStringList{"ERROR: Function ID not found: 1"});
    // The check stays on 10 while `code` is 1, and OK still gives 1: the result comes from `code`
    // and not from the checked button.
    EXPECT_TRUE(Button(d, 10)->isChecked());
    EXPECT_EQ(d.tabWidget->currentIndex(), 0);
    EXPECT_TRUE(d.helpView->text().contains("Time"));
    EXPECT_EQ(Press(d, QDialogButtonBox::Ok), 1);
    EXPECT_EQ(d.code, 1);
}

TEST_F(Picker, HiddenScanningButtonsShowAStoredCode)
{
    OnlFunction d;
    // Shown first, because isVisible() is false for every child of a window not yet shown, and the
    // check on secmGroup would then prove nothing.
    d.show();
    d.setFunction(80);
    EXPECT_TRUE(Button(d, 80)->isChecked());
    EXPECT_EQ(Button(d, 80)->text(), "X-position");
    EXPECT_FALSE(d.findChild<QGroupBox*>("secmGroup")->isVisible());
    EXPECT_EQ(d.tabWidget->currentIndex(), 0);
    EXPECT_EQ(Press(d, QDialogButtonBox::Ok), 1);
    EXPECT_EQ(d.code, 80);
}

TEST_F(Picker, AClickMovesTheOneCheckAcrossTabsAndCancelGivesNothing)
{
    WritePage(25, "<p>The stimulus as a curve</p>");
    OnlFunction d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.tabWidget->setCurrentIndex(1);
    QRadioButton* stimulus = Button(d, 25);
    EXPECT_EQ(stimulus->text(), "Stimulus");
    QTest::mouseClick(stimulus, Qt::LeftButton);
    EXPECT_TRUE(stimulus->isChecked());
    EXPECT_FALSE(Button(d, 10)->isChecked());
    EXPECT_EQ(Checked(d), 1);
    EXPECT_EQ(d.code, 25);
    EXPECT_TRUE(d.helpView->text().contains("The stimulus as a curve"));

    // A code whose page is gone still says what is chosen, from the catalogue; a negative
    // index leaves the view as it is.
    Button(d, 39)->click();
    EXPECT_EQ(d.code, 39);
    EXPECT_FALSE(d.helpView->text().contains("The stimulus as a curve"));
    EXPECT_TRUE(d.helpView->text().contains("<h3>Trace</h3>")) << d.helpView->text().toStdString();
    EXPECT_TRUE(d.helpView->text().contains("Trace Functions")) << d.helpView->text().toStdString();
    EXPECT_TRUE(d.helpView->text().contains("a trace")) << d.helpView->text().toStdString();
    d.helpView->setText("kept");
    d.updateHelp(-1);
    EXPECT_EQ(d.helpView->text(), "kept");

    // `code` has followed the clicks already, before the dialog closes, so a caller has to go by
    // the result of exec() to tell Cancel from OK.
    EXPECT_EQ(Press(d, QDialogButtonBox::Cancel), 0);
}

TEST_F(Picker, AButtonWhoseNameIsNoCodeChangesNothing)
{
    OnlFunction d;
    QRadioButton stray("stray");
    stray.setObjectName("function_x1");
    // invokeMethod reaches the private slot by its name and, within one thread, runs it at once.
    // Neither name used here gives a choice: "x1" is no number, and 200 is one but lies past the
    // last code, 117.
    QMetaObject::invokeMethod(&d, "newSelection", Q_ARG(QAbstractButton*, &stray));
    EXPECT_EQ(gDebug, QStringList{"Error in converting widget name to ID: function_x1"});
    stray.setObjectName("function_200");
    QMetaObject::invokeMethod(&d, "newSelection", Q_ARG(QAbstractButton*, &stray));
    EXPECT_EQ(d.code, 10);
}

// The size the dialog asks for holds all of its content on a 1600 x 1200 screen: every group
// of every tab and the OK row lie inside it, none cut. On a lower screen the groups scroll
// inside the dialog and the OK row stays in it.
TEST_F(Picker, TheStartSizeHoldsEveryGroupAndTheOkRow)
{
    OnlFunction d;
    const QSize start = d.size();
    EXPECT_GE(start.width(), d.minimumSizeHint().width());
    EXPECT_GE(start.height(), d.minimumSizeHint().height());
    EXPECT_LE(start.width(), 1600);
    EXPECT_LE(start.height(), 1200 - 60) << "room for the title bar and a panel";
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const bool roomy = area.width() >= start.width() && area.height() >= start.height();
    // On a roomy screen the groups are measured against the dialog itself; on a lower one against
    // the scrolled content, part of which may lie out of view. The OK row is measured against the
    // dialog in both cases.
    QWidget* contents = &d;
    if (roomy) {
        EXPECT_EQ(d.size(), start);
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.findChild<QWidget*>("scrolledContent") && area.contains(d.frameGeometry()); }, 5000));
        contents = d.findChild<QWidget*>("scrolledContent");
    }
    EXPECT_TRUE(d.rect().contains(QRect(d.buttonBox->mapTo(&d, QPoint(0, 0)), d.buttonBox->size())));
    auto inside = [contents](QWidget* w) {
        return contents->rect().contains(QRect(w->mapTo(contents, QPoint(0, 0)), w->size()));
    };
    for (int tab = 0; tab < 4; ++tab) {
        d.tabWidget->setCurrentIndex(tab);
        // A tab page has its final layout once it is in front and the pending events have run, so
        // sizes are read only after this.
        QApplication::processEvents();
        for (QGroupBox* box : d.tabWidget->widget(tab)->findChildren<QGroupBox*>()) {
            EXPECT_TRUE(inside(box)) << box->objectName().toStdString() << " on tab " << tab;
            EXPECT_GE(box->height(), box->minimumSizeHint().height()) << box->objectName().toStdString();
        }
    }
}

// Pictures of the four tabs for a person to look at (QG_SHOT_DIR names the folder).
TEST_F(Picker, PicturesOfEachTab)
{
    const QString dir = qEnvironmentVariable("QG_SHOT_DIR");
    // Without a folder the test is skipped and not failed, so automatic runs need no setting.
    if (dir.isEmpty())
        GTEST_SKIP() << "QG_SHOT_DIR not set";
    OnlFunction d;
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    for (int tab = 0; tab < 4; ++tab) {
        d.tabWidget->setCurrentIndex(tab);
        QApplication::processEvents();
        EXPECT_TRUE(d.grab().save(QStringLiteral("%1/OnlFunction_tab%2.png").arg(dir).arg(tab)));
    }
}

}  // namespace
