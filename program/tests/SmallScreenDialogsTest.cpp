// The first start on a 1366 x 768 laptop screen, as a new user goes: the hardware dialog with
// "Simulate Amplifier" ticked, which makes it taller, must lie wholly on the screen with Continue
// and Quit in reach; under simulated hardware the Test Pulse window shows its pulse toggle and
// the SETUP, SEAL and WHOLE-CELL buttons disabled, with a tool tip that says why; the analysis
// editor's function picker, taller than the screen, must lie on it with OK and Cancel in reach.
// The child runs under Xvfb; pictures of each go to the report folder for a person to look at.
#include "program/tests/ProgramRunKit.h"

#include "analysis/OnlEditForm.h"
#include "analysis/OnlEdit.h"
#include "analysis/online/OnlFunction.h"
#include "display/GetFile.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtocolForm.h"
#include "settings/ConfigurationForm.h"
#include "settings/Startup.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtPrintSupport/QPrintDialog>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace ProgramRunKit;

QString SmallScreenDir() { return Env("QG_SMALLSCREEN_DIR"); }
void SmallScreenReport(const QString& key, const QString& value) { AppendReport(SmallScreenDir(), key, value); }

QString Text(const QRect& r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// Where `button` is on the screen, cut to what its window shows of it (a button scrolled out of
// its window's view is not in reach).
QRect SeenOnScreen(const QWidget* button)
{
    const QRect shown = button->visibleRegion().boundingRect();
    return QRect(button->mapToGlobal(shown.topLeft()), shown.size());
}

// The window is wholly on the screen and each of `buttons` shows whole inside it.
bool WhollyOn(const QWidget* window, const QList<QWidget*>& buttons)
{
    if (!window->isVisible() || !Area().contains(window->frameGeometry()))
        return false;
    for (const QWidget* b : buttons)
        if (!b->isVisible() || SeenOnScreen(b).size() != b->size() || !Area().contains(SeenOnScreen(b)))
            return false;
    return true;
}

void ReportPlace(const QString& stem, QWidget* window, const QList<QWidget*>& buttons, bool fitted)
{
    SmallScreenReport(stem + "-fitted", fitted ? "1" : "0");
    SmallScreenReport(stem + "-frame", Text(window->frameGeometry()));
    QStringList seen;
    for (const QWidget* b : buttons)
        seen << b->objectName() + " " + Text(SeenOnScreen(b));
    SmallScreenReport(stem + "-buttons", seen.join("; "));
    window->grab().save(SmallScreenDir() + "/" + stem + ".png");
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(SmallScreenDir() + "/" + stem + "-screen.png");
}

// The controls of `page` that its layout gave less room than they need to show themselves (a
// value or a choice cut short, rows pressed over each other): "name WxH, short by w x h". The
// estimates of the styles' inner margins are good to a pixel or two, and so little cuts off no
// letter.
QStringList Squeezed(QWidget* page)
{
    constexpr int kSlack = 2;
    QStringList found;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(page) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        const QFontMetrics fm = w->fontMetrics();
        int shortW = 0;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            shortW = label->minimumSizeHint().width() - label->width();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox o;
            o.initFrom(combo);
            o.editable = combo->isEditable();
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, combo);
            shortW = fm.horizontalAdvance(combo->currentText()) - field.width();
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            const QLineEdit* edit = spin->findChild<QLineEdit*>();
            shortW = edit ? fm.horizontalAdvance(edit->text()) + 4 - edit->contentsRect().width() : 0;
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            shortW = w->minimumSizeHint().width() - w->width();
        } else if (!qobject_cast<QPushButton*>(w) && !qobject_cast<QToolButton*>(w) && !qobject_cast<QLineEdit*>(w)) {
            // Switches the program draws itself keep the size they were made for.
            continue;
        }
        // A line of text, in a box a frame of two pixels round it.
        const bool boxed = !qobject_cast<QLabel*>(w) && !qobject_cast<QCheckBox*>(w) && !qobject_cast<QRadioButton*>(w);
        const int shortH = fm.height() + (boxed ? 4 : 0) - w->height();
        if (shortW > kSlack || shortH > kSlack)
            found << QString("%1 %2x%3, short by %4 x %5").arg(w->objectName()).arg(w->width()).arg(w->height()).arg(std::max(shortW, 0)).arg(std::max(shortH, 0));
    }
    return found;
}

// The group boxes of `page` that show captions but no control beside them: what the captions
// name is not there for this amplifier or set-up, and the group stands empty.
QStringList CaptionsAlone(QWidget* page)
{
    QStringList found;
    for (QGroupBox* group : page->findChildren<QGroupBox*>()) {
        if (!group->isVisibleTo(page))
            continue;
        bool captions = false, controls = false;
        for (QWidget* w : group->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(group) || qobject_cast<QGroupBox*>(w))
                continue;
            if (qobject_cast<QLabel*>(w))
                captions = true;
            else if (w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSpinBox*>(w)
                     || qobject_cast<QComboBox*>(w))
                controls = true;
        }
        if (captions && !controls)
            found << group->objectName();
    }
    return found;
}

// Each page of `tabs` clicked as a user clicks its tab: the controls squeezed on it and its
// groups with captions alone go into the report as "<stem>-squeezed-<page>" and
// "<stem>-empty-<page>", the page names as "<stem>-tabs", a picture of `window` as
// "<stem>-<page>.png".
void LookAtEveryPage(const QString& stem, QWidget* window, QTabWidget* tabs)
{
    QTabBar* bar = tabs->tabBar();
    QStringList names;
    for (int i = 0; i < bar->count(); ++i) {
        const QString tab = bar->tabText(i).remove('&');
        names << tab;
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        ASSERT_TRUE(WaitFor([tabs, i] { return tabs->currentIndex() == i; })) << "no page " << tab.toStdString();
        QApplication::processEvents();
        SmallScreenReport(stem + "-squeezed-" + tab, Squeezed(tabs->currentWidget()).join("; "));
        SmallScreenReport(stem + "-empty-" + tab, CaptionsAlone(tabs->currentWidget()).join(' '));
        window->grab().save(SmallScreenDir() + "/" + stem + "-" + tab + ".png");
    }
    SmallScreenReport(stem + "-tabs", names.join('|'));
}

// The entry `key` of the menu `button` pops up, chosen as a user chooses it: a click on the
// button, then one on the entry once the open menu shows it; false where it was not clicked.
bool ChooseFromButtonMenu(QToolButton* button, const QString& key)
{
    QMenu* menu = button ? button->menu() : nullptr;
    QAction* entry = menu ? menu->findChild<QAction*>(key) : nullptr;
    if (!entry)
        return false;
    bool clicked = false;
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        const QRect at = menu->isVisible() ? menu->actionGeometry(entry) : QRect();
        if (at.isEmpty() || !menu->rect().contains(at))
            return;
        chooser.stop();
        clicked = true;
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at.center());
    });
    chooser.start();
    QTest::mouseClick(button, Qt::LeftButton);
    WaitFor([&] { return clicked; }, 5000);
    chooser.stop();
    if (!clicked)
        menu->hide();
    return clicked;
}

// The print dialog `open` brings, made taller with "Options >>": whether it then lies wholly
// on the screen with Print and Cancel in reach goes into the report under `stem`; then it is
// cancelled.
void LookAtThePrintDialog(const QString& stem, const std::function<bool()>& open)
{
    auto seen = std::make_shared<bool>(false);
    new Answerer([stem, seen](QWidget* w) {
        auto* d = qobject_cast<QPrintDialog*>(w);
        if (!d)
            return false;
        *seen = true;
        QPushButton* options = nullptr;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text().remove('&').startsWith(QLatin1String("Options")))
                options = b;
        auto* box = d->findChild<QDialogButtonBox*>();
        QPushButton* print = box ? box->button(QDialogButtonBox::Ok) : nullptr;
        QPushButton* cancel = box ? box->button(QDialogButtonBox::Cancel) : nullptr;
        if (!options || !print || !cancel || !QTest::qWaitForWindowExposed(d, 5000)) {
            SmallScreenReport(stem + "-unfound", "Options, Print or Cancel");
            d->reject();
            return true;
        }
        print->setObjectName("Print");
        cancel->setObjectName("Cancel");
        const int before = d->height();
        QTest::mouseClick(options, Qt::LeftButton);
        const QList<QWidget*> buttons{print, cancel};
        const bool fitted = WaitFor([&] { return d->height() > before && WhollyOn(d, buttons); });
        ReportPlace(stem, d, buttons, fitted);
        QTest::mouseClick(cancel, Qt::LeftButton);
        return true;
    });
    EXPECT_TRUE(open()) << stem.toStdString() << ": no Print entry was clicked";
    EXPECT_TRUE(WaitFor([seen] { return *seen && !QApplication::activeModalWidget(); }))
        << stem.toStdString() << ": the print dialog did not come or did not close";
}

}  // namespace

TEST(SmallScreenDialogsRun, DISABLED_FirstStartWithSimulatedAmplifier)
{
    RunProgram([] {
        SmallScreenReport("area", Text(Area()));
        AnswerDataFileQuestion(&GetFile::GetFile_Create);
        ASSERT_TRUE(WaitFor([] { return Shown("Startup"); })) << "no hardware dialog";
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(startup, 5000));
        const int before = startup->frameGeometry().height();
        SmallScreenReport("startup-before", Text(startup->frameGeometry()));
        // On its box, as a user clicks it (the check box is wider than its text).
        QTest::mouseClick(startup->virtualBox, Qt::LeftButton, Qt::NoModifier, QPoint(8, startup->virtualBox->height() / 2));
        ASSERT_TRUE(startup->virtualBox->isChecked());
        const QList<QWidget*> startButtons{startup->continueButton, startup->quitButton};
        // The dialog grows with the virtual hardware's part; then it must still lie on the screen.
        const bool fitted = WaitFor([&] {
            return startup->frameGeometry().height() > before && WhollyOn(startup, startButtons);
        });
        ReportPlace("startup", startup, startButtons, fitted);
        QTest::mouseClick(startup->continueButton, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); })) << "the program did not start";

        // The Test Pulse window under simulated hardware.
        Quellograph* p = ProgramStart::program();
        if (QAction* item = p->menuAction("Windows_TestPulse"); item && !Shown("TestPulse"))
            item->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("TestPulse"); })) << "no Test Pulse window";
        QWidget* pulse = Window("TestPulse");
        // The state settles after the start's events: wait for the window's first paint.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pulse, 5000));
        QApplication::processEvents();
        for (const char* name : {"TestPulse_PulseOn", "TestPulse_Setup", "TestPulse_Seal", "TestPulse_WholeCell"}) {
            auto* w = pulse->findChild<QAbstractButton*>(QString::fromLatin1(name));
            SmallScreenReport(QString(name) + "-enabled", !w ? "missing" : w->isEnabled() ? "1" : "0");
            SmallScreenReport(QString(name) + "-tip", w ? w->toolTip() : QString());
            SmallScreenReport(QString(name) + "-checked", w && w->isChecked() ? "1" : "0");
        }
        pulse->grab().save(SmallScreenDir() + "/testpulse.png");

        // The analysis editor's picker, opened with "Add Function" on a new method.
        QAction* open = p->menuAction("Windows_OnlEdit");
        ASSERT_NE(open, nullptr);
        open->trigger();
        ASSERT_TRUE(WaitFor([] { return Shown("OnlEdit"); })) << "the analysis editor did not open";
        auto* editor = qobject_cast<OnlEdit*>(Window("OnlEdit"));
        ASSERT_NE(editor, nullptr);
        OnlEditForm& f = editor->form();
        ASSERT_TRUE(WaitFor([&] { return f.OnlEdit_AddMethod->isEnabled() && !RowTexts(f.methList).isEmpty(); }));
        QTest::mouseClick(f.OnlEdit_AddMethod, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return f.OnlEdit_AddFunction->isEnabled() && !RowTexts(f.funcList).isEmpty(); }));
        auto pickerSeen = std::make_shared<bool>(false);
        new Answerer([pickerSeen](QWidget* w) {
            auto* d = qobject_cast<OnlFunction*>(w);
            if (!d)
                return false;
            *pickerSeen = true;
            QList<QWidget*> buttons{d->buttonBox->button(QDialogButtonBox::Ok), d->buttonBox->button(QDialogButtonBox::Cancel)};
            buttons[0]->setObjectName("OK");
            buttons[1]->setObjectName("Cancel");
            // Its place is fitted after its first events, as the user sees it settle.
            const bool fitted = WaitFor([&] { return WhollyOn(d, buttons); });
            ReportPlace("picker", d, buttons, fitted);
            if (fitted)
                QTest::mouseClick(buttons[1], Qt::LeftButton);
            else
                d->reject();
            return true;
        });
        QTest::mouseClick(f.OnlEdit_AddFunction, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return *pickerSeen && !QApplication::activeModalWidget(); }));
        SmallScreenReport("pickerSeen", *pickerSeen ? "1" : "0");
        // The method added changed the pool: quitting asks, and the user does not keep it.
        Answer(QStringLiteral("The Analysis-Pool was modified:"), QStringLiteral("Don't Save"));
        // The Protocol Editor's amplifier page, as a protocol's amplifier step shows it: every
        // check box there shows its whole text.
        {
            QFile pro(SmallScreenDir() + "/amplifier.pro");
            ASSERT_TRUE(pro.open(QIODevice::WriteOnly | QIODevice::Text));
            pro.write("PROTOCOL-FILE 1000\n\nPROTOCOL  \"Ampl\"\n"
                      "Amplifier: Tune, AutoFilter=On, C-fast, C-slow, Rs-Comp, WholeCell, Vh= -70.0 mV\n\n");
            pro.close();
            QAction* item = p->menuAction("Windows_Protocol");
            ASSERT_NE(item, nullptr);
            item->trigger();
            ASSERT_TRUE(WaitFor([] { return ProtocolEditor() && ProtocolEditor()->isVisible(); })) << "no Protocol Editor";
            ProtEditor* protocols = ProtocolEditor();
            ASSERT_TRUE(protocols->loadProtocolFile(pro.fileName(), false));
            ProtocolForm* form = protocols->form();
            QTreeView* tree = form->protocolTree;
            QAbstractItemModel* m = tree->model();
            // The tree shows the loaded protocol's steps.
            QModelIndex step;
            QStringList rows;
            const bool loaded = WaitFor([&] {
                rows.clear();
                for (int r = 0; r < m->rowCount(tree->rootIndex()); ++r) {
                    const QModelIndex i = m->index(r, 0, tree->rootIndex());
                    rows << i.data().toString();
                    if (rows.last().startsWith("Amplifier:"))
                        step = i;
                }
                return step.isValid();
            });
            ASSERT_TRUE(loaded) << "no amplifier step in " << rows.join('|').toStdString();
            tree->scrollTo(step);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(step).center());
            ASSERT_TRUE(WaitFor([form] { return form->stackedWidget->currentWidget() == form->stackAmplifier; }))
                << "the amplifier page did not show";
            QApplication::processEvents();
            QStringList cut;
            for (QCheckBox* box : form->stackAmplifier->findChildren<QCheckBox*>())
                if (box->isVisible() && box->width() < box->sizeHint().width())
                    cut << QString("%1 %2<%3").arg(box->text()).arg(box->width()).arg(box->sizeHint().width());
            SmallScreenReport("protocolAmplifierCut", cut.join("; "));
            protocols->grab().save(SmallScreenDir() + "/protocol-amplifier.png");
        }
        // The Configuration window, opened with its button in the Control window, and each of
        // its pages clicked: its contents scroll on the laptop screen, and no control on a page
        // is squeezed below what it needs to show.
        {
            ConfigurationForm* form = OpenConfiguration();
            ASSERT_NE(form, nullptr);
            ASSERT_NO_FATAL_FAILURE(LookAtEveryPage("configuration", Window("Configuration"), form->tabWidget));
        }
        // The Amplifier window's settings, shown with its Tweak button, each page clicked.
        {
            QWidget* amplifier = Window("Amplifier");
            ASSERT_NE(amplifier, nullptr);
            auto* tweak = amplifier->findChild<QAbstractButton*>(QStringLiteral("Amplifier_Tweak"));
            auto* options = amplifier->findChild<QTabWidget*>(QStringLiteral("optionsTab"));
            ASSERT_TRUE(tweak && options) << "no Tweak button or settings in the Amplifier window";
            QTest::mouseClick(tweak, Qt::LeftButton);
            ASSERT_TRUE(WaitFor([options] { return options->isVisible(); })) << "the Tweak button showed no settings";
            ASSERT_NO_FATAL_FAILURE(LookAtEveryPage("amplifier", amplifier, options));
            QTest::mouseClick(tweak, Qt::LeftButton);
        }
        // The notebook's print dialog, opened from the notebook's menu and made taller with
        // "Options >>".
        QWidget* notebook = Window("Notebook");
        ASSERT_NE(notebook, nullptr);
        LookAtThePrintDialog("print-notebook", [notebook] {
            return ChooseFromButtonMenu(notebook->findChild<QToolButton*>(QStringLiteral("Notebook_File")),
                                        QStringLiteral("Notebook_Print"));
        });
        SmallScreenReport("done", "1");
    });
}

TEST(SmallScreenDialogs, LaptopScreenShowsTheStartAndPickerButtonsAndSaysWhyThePulseIsOff)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "no xvfb-run";
    QTemporaryDir home, tmp;
    const QString keep = Env("QG_SMALLSCREEN_KEEP");
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    QFile::remove(dir + "/report.txt");
    QProcessEnvironment extra;
    extra.insert("QG_SMALLSCREEN_DIR", dir);
    const Child c = RunOnScreen("SmallScreenDialogsRun.DISABLED_FirstStartWithSimulatedAmplifier", home.path(), extra,
                                150000, QStringLiteral("1366x768"));
    ASSERT_EQ(c.exitCode, 0) << c.output.right(6000).toStdString();
    const ReportFile r(dir);
    SCOPED_TRACE(dir.toStdString());
    ASSERT_EQ(r("done"), QString("1"));
    EXPECT_EQ(r("area"), QString("0,0 1366x768"));
    EXPECT_EQ(r("startup-fitted"), QString("1")) << r("startup-frame").toStdString() << " " << r("startup-buttons").toStdString();
    EXPECT_EQ(r("pickerSeen"), QString("1"));
    EXPECT_EQ(r("protocolAmplifierCut"), QString()) << "cut on the Protocol Editor's amplifier page";
    EXPECT_EQ(r("picker-fitted"), QString("1")) << r("picker-frame").toStdString() << " " << r("picker-buttons").toStdString();
    for (const char* name : {"TestPulse_PulseOn", "TestPulse_Setup", "TestPulse_Seal", "TestPulse_WholeCell"}) {
        EXPECT_EQ(r(QString(name) + "-enabled"), QString("0")) << name;
        EXPECT_TRUE(r(QString(name) + "-tip").contains("needs an interface")) << name << ": " << r(QString(name) + "-tip").toStdString();
    }
    EXPECT_EQ(r("TestPulse_PulseOn-checked"), QString("0"));
    EXPECT_EQ(r("print-notebook-unfound"), QString());
    EXPECT_EQ(r("print-notebook-fitted"), QString("1"))
        << r("print-notebook-frame").toStdString() << " " << r("print-notebook-buttons").toStdString();
    for (const char* stem : {"configuration", "amplifier"}) {
        const QString key(stem);
        const QStringList tabs = r(key + "-tabs").split('|', Qt::SkipEmptyParts);
        EXPECT_TRUE(tabs.contains("Hardware")) << stem << ": " << r(key + "-tabs").toStdString();
        for (const QString& tab : tabs) {
            EXPECT_EQ(r(key + "-squeezed-" + tab).toStdString(), std::string()) << "squeezed on " << stem << " page " << tab.toStdString();
            EXPECT_EQ(r(key + "-empty-" + tab).toStdString(), std::string()) << "captions alone on " << stem << " page " << tab.toStdString();
        }
    }
}
