// Every window of the running program as a user sees it on a 1600 x 1200 screen with a fresh
// home folder: at its start position, after "Default Window Positions", at the second start and
// after a sweep was recorded. Each window must lie inside the screen, and no text of a label,
// button, group box title, value box or list item may be wider than the place the window gives
// it; the second start brings each window back where the first left it. The children run under Xvfb (a
// screen of that size and the X server's fonts); the pictures go to the run's folder, one per
// window and one of the whole screen, for a person to look at.
#include "program/tests/AmplMenuKit.h"
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "app/Action.h"
#include "app/Alert.h"
#include "app/ListViewHandler.h"
#include "display/GetFile.h"
#include "settings/ConfigurationForm.h"
#include "settings/Startup.h"
#include "tools/ErrorLog.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <ostream>

// Findings print as text in the failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace EditorRunKit;

QString WindowsScreensDir() { return Env("QG_SCREENS_DIR"); }

// A text counts as cut when it needs more than this beyond its place: the estimates of the
// styles' inner margins are good to a pixel or two, and so little cuts off no letter.
constexpr int kSlack = 2;
void WindowsScreensReport(const QString& key, const QString& value) { AppendReport(WindowsScreensDir(), key, value); }

QString NameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

QString PlainText(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text;
}

// The width a text of `w` needs beyond the place it is given; 0 when it fits (or `w` shows no
// text this check knows).
int Shortfall(QWidget* w, QString* shown)
{
    const QFontMetrics fm = w->fontMetrics();
    QStyle* style = w->style();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || !label->pixmap(Qt::ReturnByValue).isNull())
            return 0;
        *shown = label->text();
        if (Qt::mightBeRichText(label->text())) {
            // What the rich text lays out to, without the size hint's allowances.
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setDocumentMargin(0);
            doc.setHtml(label->text());
            return int(std::ceil(doc.idealWidth())) - label->contentsRect().width();
        }
        return label->minimumSizeHint().width() - label->width();
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        if (box->title().isEmpty())
            return 0;
        *shown = box->title();
        int need = fm.horizontalAdvance(PlainText(box->title()) + QLatin1Char(' ')) + 8;
        if (box->isCheckable())
            need += style->pixelMetric(QStyle::PM_IndicatorWidth) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        return need - box->width();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        const QString text = PlainText(button->text());
        if (text.isEmpty())
            return 0;
        *shown = button->text();
        if (auto* tool = qobject_cast<QToolButton*>(w)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
                return 0;
            // A text alone needs its width inside the frame; the size hint adds padding beyond
            // that, which a button held small on purpose (a one-letter reset) can go without.
            if (tool->icon().isNull())
                return fm.horizontalAdvance(text) + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tool)
                       - tool->width();
            // What the tool button's own size hint asks for its text and icon.
            return tool->sizeHint().width() - tool->width();
        }
        const int textWidth = fm.horizontalAdvance(text);
        if (auto* push = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton o;
            o.initFrom(push);
            o.text = push->text();
            const QRect r = style->subElementRect(QStyle::SE_PushButtonContents, &o, push);
            const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
            return textWidth + icon - r.width();
        }
        if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            QStyleOptionButton o;
            o.initFrom(button);
            o.text = button->text();
            const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
            const QRect r = style->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                                  &o, button);
            return textWidth - r.width();
        }
        return 0;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        QLineEdit* edit = spin->findChild<QLineEdit*>();
        if (!edit || edit->text().isEmpty())
            return 0;
        *shown = edit->text();
        // The line edit's own margins: 2 pixels a side, besides its contents margins.
        return fm.horizontalAdvance(edit->text()) + 4 - edit->contentsRect().width();
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->currentText().isEmpty() || combo->isEditable())
            return 0;
        *shown = combo->currentText();
        QStyleOptionComboBox o;
        o.initFrom(combo);
        o.editable = false;
        o.currentText = combo->currentText();
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, combo);
        return fm.horizontalAdvance(combo->currentText()) - field.width();
    }
    return 0;
}

// The item texts of list views that the view cuts short ("New P…"): the Control window's pool
// lists draw each item as a button with the text elided to the button less a margin, other
// lists the text in the item's rectangle.
QStringList ElidedItems(QListView* view)
{
    QStringList cut;
    QAbstractItemModel* model = view->model();
    if (!model)
        return cut;
    const bool buttons = qobject_cast<ListViewDelegate*>(view->itemDelegate()) != nullptr;
    const QFontMetrics fm = view->fontMetrics();
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, view->modelColumn(), view->rootIndex());
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect r = view->visualRect(index);
        if (text.isEmpty() || !r.isValid())
            continue;
        const bool whole = buttons ? ListViewDelegate::buttonText(ListViewDelegate::buttonFont(), text,
                                                                  ListViewDelegate::buttonRect(r).width()) == text
                                   : fm.horizontalAdvance(text) <= r.width();
        if (!whole)
            cut << text;
    }
    return cut;
}

// A push or tool button that shows neither a text nor a picture: the user cannot tell what it does.
bool Blank(const QWidget* w)
{
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    if (!b || (!qobject_cast<const QPushButton*>(w) && !qobject_cast<const QToolButton*>(w)))
        return false;
    if (const auto* t = qobject_cast<const QToolButton*>(w); t && t->arrowType() != Qt::NoArrow)
        return false;
    return b->text().trimmed().isEmpty() && b->icon().isNull();
}

// The relative luminance of a colour, as the contrast of text on its background is measured.
double Luminance(QRgb c)
{
    auto lin = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// Whether the text of `w`, as its window drew it in `picture`, is too faint to read: the ink
// that stands out most from the colour filling most of the text's place has less contrast with
// it than any readable text (a disabled text drawn in the grey of its panel). Greyed texts of
// disabled controls on the usual backgrounds stand out well above the bound.
bool Faint(const QWidget* w, const QImage& picture)
{
    QRect place;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().trimmed().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull())
            return false;
        place = label->contentsRect();
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const auto* b = static_cast<const QAbstractButton*>(w);
        if (b->text().trimmed().isEmpty())
            return false;
        QStyleOptionButton o;
        o.initFrom(b);
        o.text = b->text();
        const bool check = qobject_cast<const QCheckBox*>(w) != nullptr;
        place = w->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &o, w);
    } else {
        return false;
    }
    place &= w->visibleRegion().boundingRect();
    const QRect inPicture = QRect(w->mapTo(w->window(), place.topLeft()), place.size()) & picture.rect();
    if (inPicture.width() < 4 || inPicture.height() < 4)
        return false;
    std::map<QRgb, int> counts;
    for (int y = inPicture.top(); y <= inPicture.bottom(); ++y)
        for (int x = inPicture.left(); x <= inPicture.right(); ++x)
            ++counts[picture.pixel(x, y) & 0xffffff];
    const QRgb ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                        })->first;
    const double g = Luminance(ground);
    double most = 1.0;
    for (const auto& [colour, n] : counts) {
        const double l = Luminance(colour);
        most = std::max(most, (std::max(l, g) + 0.05) / (std::min(l, g) + 0.05));
    }
    return most < 1.3;
}

QList<QWidget*> ShownWindows()
{
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip
            && w->windowType() != Qt::Popup && w->width() > 1)
            windows << w;
    return windows;
}

// Pictures and findings of every shown window under the name of the moment: "<when> off
// <window>" for a window not wholly on the screen, "<when> cut <window>" with the cut texts.
void Inspect(const QString& when, const QWidget* only = nullptr)
{
    QApplication::processEvents();
    QStringList names;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (QWidget* window : ShownWindows()) {
        if (only && window != only)
            continue;
        const QString name = NameOf(window);
        names << name;
        const QRect frame = window->frameGeometry();
        WindowsScreensReport(when + "-geometry-" + name, QString("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
        if (!screen.contains(frame))
            WindowsScreensReport(when + "-off-" + name, QString("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
        QStringList cut, blank, faint;
        const QImage picture = window->grab().toImage();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->window() != window)
                continue;
            QString shown;
            const int missing = Shortfall(w, &shown);
            if (missing > kSlack)
                cut << QString("%1 \"%2\" %3px").arg(NameOf(w), shown).arg(missing);
            if (auto* view = qobject_cast<QListView*>(w))
                for (const QString& item : ElidedItems(view))
                    cut << QString("%1 item \"%2\"").arg(NameOf(w), item);
            if (Blank(w))
                blank << NameOf(w);
            if (Faint(w, picture))
                faint << NameOf(w);
        }
        if (!cut.isEmpty())
            WindowsScreensReport(when + "-cut-" + name, cut.join(QStringLiteral("; ")));
        if (!blank.isEmpty())
            WindowsScreensReport(when + "-blank-" + name, blank.join(' '));
        if (!faint.isEmpty())
            WindowsScreensReport(when + "-faint-" + name, faint.join(' '));
        picture.save(WindowsScreensDir() + "/" + when + "-" + name + ".png");
    }
    names.sort();
    WindowsScreensReport(when + "-windows", names.join(' '));
    if (QScreen* s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(WindowsScreensDir() + "/" + when + "-screen.png");
}

// Start-up: the hardware dialog (on a first start) with the simulated amplifier; the data file
// dialog of the start is looked at and cancelled.
void WindowsScreensStart(const QString& when)
{
    static bool sawGetFile;
    sawGetFile = false;
    new Answerer([when](QWidget* w) {
        if (!qobject_cast<GetFile*>(w))
            return false;
        (void)QTest::qWaitForWindowExposed(w, 2000);
        QStringList cut;
        for (QWidget* c : w->findChildren<QWidget*>()) {
            QString shown;
            const int missing = c->isVisible() ? Shortfall(c, &shown) : 0;
            if (missing > kSlack)
                cut << QString("%1 \"%2\" %3px").arg(NameOf(c), shown).arg(missing);
        }
        if (!cut.isEmpty())
            WindowsScreensReport(when + "-cut-GetFile", cut.join(QStringLiteral("; ")));
        w->grab().save(WindowsScreensDir() + "/" + when + "-GetFile.png");
        WindowsScreensReport(when + "-sawGetFile", "1");
        sawGetFile = true;
        QMetaObject::invokeMethod(w, "reject");
        return true;
    });
    ASSERT_TRUE(WaitFor([] { return Shown("Control") || Shown("Startup"); }));
    if (!Shown("Control")) {
        auto* startup = qobject_cast<Startup*>(Window("Startup"));
        ASSERT_NE(startup, nullptr);
        startup->virtualBox->setChecked(true);
        startup->continueButton->click();
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); }));
    }
    // The data file dialog comes a second after the windows.
    WaitFor([] { return sawGetFile; }, 10000);
    // The windows of the start are up once the oscilloscope is.
    WaitFor([] { return Shown("Oscilloscope"); }, 10000);
    WaitFor([] { return ProgramStart::program()->notebook() && Shown("Notebook"); }, 3000);
}

// The quit's questions about modified pools are written down and answered "Don't Save".
void WatchPoolQuestions(const QString& when)
{
    for (int i = 0; i < 2; ++i)
        new Answerer([when](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->text().contains(QLatin1String("-Pool was modified")))
                return false;
            WindowsScreensReport(when + "-asked", box->text());
            for (QAbstractButton* b : box->buttons())
                if (b->text().trimmed() == QLatin1String("Don't Save"))
                    b->click();
            return true;
        });
}

// The items of the Windows menu: each enabled item opens its window.
void OpenEveryWindow()
{
    Quellograph* p = ProgramStart::program();
    QMenu* menu = p->menuOf("Windows");
    ASSERT_NE(menu, nullptr);
    emit menu->aboutToShow();
    QStringList disabled, openNothing;
    for (QAction* item : menu->actions()) {
        const QString key = item->objectName();
        if (item->isSeparator() || key == QLatin1String("Windows_Defaults") || !item->isVisible())
            continue;
        if (!item->isEnabled()) {
            disabled << key;
            continue;
        }
        const QByteArray name = key.mid(int(std::strlen("Windows_"))).toLatin1();
        item->trigger();
        if (!WaitFor([name] { return Shown(name.constData()); }, 5000))
            openNothing << key;
    }
    WindowsScreensReport("disabled", disabled.join(' '));
    WindowsScreensReport("openNothing", openNothing.join(' '));
}

// The user runs the pool's first sequence from the Control window's list and waits for its end.
void RunFirstSequence()
{
    QWidget* control = Window("Control");
    ASSERT_NE(control, nullptr);
    auto* list = control->findChild<QListView*>(QStringLiteral("Control_SequList"));
    ASSERT_TRUE(list && list->model() && list->model()->rowCount() > 0);
    const QModelIndex first = list->model()->index(0, 0);
    list->scrollTo(first);
    // Without hardware the program offers demo data.
    Answer(QStringLiteral("Acquire demo data?"), QStringLiteral("Yes"));
    list->setCurrentIndex(first);
    emit list->doubleClicked(first);
    const bool ran = WaitFor([] { return PState::Acquiring() || PState::Executing(); }, 5000);
    WindowsScreensReport("ranSequence", ran ? first.data().toString() : QStringLiteral("no"));
    WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 30000);
}

// The amplifier menu on the Amplifier window's menu bar, opened with a click: its entries
// into the report under `when`-amplifierMenu.
void AmplifierMenuSeen(const QString& when)
{
    QStringList entries;
    AmplMenuKit::ChooseAmplifierMenuEntry(QString(), &entries);
    WindowsScreensReport(when + "-amplifierMenu", entries.join('|'));
}

}  // namespace

TEST(WindowsScreensRun, DISABLED_FirstStart)
{
    RunProgram([] {
        WindowsScreensStart("first");
        WindowsScreensReport("firstStartShown", [] {
            QStringList n;
            for (QWidget* w : ShownWindows())
                n << NameOf(w);
            n.sort();
            return n.join(' ');
        }());
        Inspect("start");
        AmplifierMenuSeen("first");
        OpenEveryWindow();
        Inspect("opened");
        // The Configuration window, opened with its button, each of its pages clicked.
        {
            ConfigurationForm* form = OpenConfiguration();
            ASSERT_NE(form, nullptr);
            QTabBar* bar = form->tabWidget->tabBar();
            QStringList tabs;
            for (int i = 0; i < bar->count(); ++i) {
                tabs << bar->tabText(i).remove('&');
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
                ASSERT_TRUE(WaitFor([form, i] { return form->tabWidget->currentIndex() == i; })) << tabs.last().toStdString();
                Inspect("configuration-" + tabs.last(), Window("Configuration"));
            }
            WindowsScreensReport("configurationTabs", tabs.join('|'));
            // Closed again, as the rest of the walk expects the windows of the Windows menu.
            Window("Configuration")->close();
            ASSERT_TRUE(WaitFor([] { return !Shown("Configuration"); })) << "the Configuration did not close";
        }
        QAction* defaults = ProgramStart::program()->menuAction("Windows_Defaults");
        ASSERT_NE(defaults, nullptr);
        defaults->trigger();
        Inspect("defaults");
        WatchPoolQuestions("first");
    });
}

TEST(WindowsScreensRun, DISABLED_SecondStart)
{
    // The stored amplifier is tried first; this machine has none, so the start-up asks, and the
    // user goes on without it.
    RunWithoutHardwareWhenAsked();
    RunProgram([] {
        WindowsScreensStart("second");
        Inspect("second");
        AmplifierMenuSeen("second");
        RunFirstSequence();
        // The views with the recorded sweep's traces and their scales.
        Inspect("recorded");
        WatchPoolQuestions("second");
    });
}

namespace {

// Pairs of the arranged windows whose frames overlap at the moment `when`.
QStringList Overlaps(const std::map<QString, QString>& r, const QString& when)
{
    static const char* const kArranged[] = {"Amplifier", "Control", "Oscilloscope", "Notebook", "TreeDlg"};
    auto frame = [&](const char* name) {
        const auto it = r.find(when + "-geometry-" + name);
        if (it == r.end())
            return QRect();
        const QStringList v = it->second.split(' ');
        return v.size() == 4 ? QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()) : QRect();
    };
    QStringList found;
    for (size_t i = 0; i < std::size(kArranged); ++i)
        for (size_t j = i + 1; j < std::size(kArranged); ++j)
            if (frame(kArranged[i]).intersects(frame(kArranged[j])))
                found << QString("%1/%2").arg(kArranged[i], kArranged[j]);
    return found;
}

QStringList Matching(const std::map<QString, QString>& r, const QString& part)
{
    QStringList found;
    for (const auto& [key, value] : r)
        if (key.contains(part))
            found << key + ": " + value;
    return found;
}

}  // namespace

// Two starts in one fresh home folder: every window inside the screen and no text cut, at the
// start position, with every window of the Windows menu open, after "Default Window
// Positions" and at the second start; no question about pools nobody edited.
TEST(WindowsScreens, EveryWindowLiesOnTheScreenWithItsTextsWhole)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        GTEST_SKIP() << "no xvfb-run";
    const QString keep = Env("QG_SCREENS_KEEP");
    QTemporaryDir home, tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    QFile::remove(dir + "/report.txt");
    QProcessEnvironment extra;
    extra.insert("QG_SCREENS_DIR", dir);
    for (const char* run : {"DISABLED_FirstStart", "DISABLED_SecondStart"}) {
        const Child c = RunOnScreen(QStringLiteral("WindowsScreensRun.") + run, home.path(), extra, 100000);
        ASSERT_EQ(c.exitCode, 0) << run << ":\n" << c.output.toStdString();
    }
    const auto r = ReadReport(dir);
    SCOPED_TRACE(dir.toStdString());
    EXPECT_EQ(r.count("first-sawGetFile"), 1u);
    // Under "Simulate Amplifier" and after "Run Without Hardware" alike, the Amplifier window
    // has the amplifier's menu, with its "Initialize" naming the amplifier.
    for (const char* when : {"first", "second"}) {
        const auto menu = r.find(QString(when) + "-amplifierMenu");
        ASSERT_NE(menu, r.end()) << when << ": no amplifier menu clicked";
        EXPECT_TRUE(menu->second.contains("Initialize KORV")) << when << ": " << menu->second.toStdString();
    }
    for (const char* when : {"start", "opened", "defaults", "second", "recorded"}) {
        EXPECT_TRUE(r.count(QString(when) + "-windows")) << when;
        EXPECT_EQ(Matching(r, QString(when) + "-off-"), QStringList()) << when;
        EXPECT_EQ(Matching(r, QString(when) + "-cut-"), QStringList()) << when;
        EXPECT_EQ(Matching(r, QString(when) + "-blank-"), QStringList()) << when;
        EXPECT_EQ(Matching(r, QString(when) + "-faint-"), QStringList()) << when;
    }
    // Every page of the Configuration window shows its texts whole.
    const QStringList tabs = r.count("configurationTabs") ? r.at("configurationTabs").split('|') : QStringList();
    EXPECT_TRUE(tabs.contains("Hardware")) << "the Configuration's pages were not looked at";
    for (const QString& tab : tabs) {
        EXPECT_EQ(Matching(r, "configuration-" + tab + "-off-"), QStringList()) << tab.toStdString();
        EXPECT_EQ(Matching(r, "configuration-" + tab + "-cut-"), QStringList()) << tab.toStdString();
    }
    // The arranged windows lie side by side, and the second start brings every window back
    // where the first one left it, in the same size.
    EXPECT_EQ(Overlaps(r, "defaults"), QStringList());
    EXPECT_EQ(Overlaps(r, "second"), QStringList());
    QStringList moved;
    const QString before = QStringLiteral("defaults-geometry-");
    for (const auto& [key, frame] : r) {
        if (!key.startsWith(before))
            continue;
        const auto again = r.find("second-geometry-" + key.mid(before.size()));
        if (again == r.end() || again->second != frame)
            moved << key + " " + frame + " -> " + (again == r.end() ? QString("not shown") : again->second);
    }
    EXPECT_EQ(moved, QStringList());
    EXPECT_EQ(Matching(r, "first-cut-"), QStringList());
    EXPECT_EQ(Matching(r, "second-cut-GetFile"), QStringList());
    // Nobody edited a pool: no quit asks about one; and the second start ran a sequence.
    EXPECT_EQ(Matching(r, "-asked"), QStringList());
    EXPECT_NE(r.count("ranSequence") ? r.at("ranSequence") : QString("no"), QString("no"));
    // Every enabled item of the Windows menu opened its window ("openNothing" lists none).
    EXPECT_TRUE(r.count("disabled"));
    EXPECT_EQ(r.count("openNothing") ? r.at("openNothing") : QString(), QString());
}
