/*
 * Runs the I/O control window once its widgets exist. The constructor builds the form,
 * readSettings restores the show toggles, and initGUI connects the signals and takes the starting
 * state from the shared Settings values. A released show toggle leads to updateControlGroups,
 * which sets the visibility of groups and rows from the checked states. The solution toggles take
 * another path: updateShowSols folds both buttons into the one number showSol, then updateSolsGui
 * shows the matching lists. Many widgets are looked up by object name, so the names given while
 * building the form must match the ones searched here.
 */
#include "devices/IOControl.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/MultiCheck.h"
#include "app/ToggleButton.h"
#include "settings/Settings.h"

#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

namespace {

const QByteArray kShownIOValues = "Configuration_ShownIOValues";
const QByteArray kSolAmpl = "IOControl_SolAmpl";

}  // namespace

IOControl::IOControl(ActionPool* program) : CoreDialog(program)
{
    setObjectName(QStringLiteral("IOControl"));
    buildForm();
    // Only valid after buildForm, which creates the tab. Hidden tab and false flag agree, so a
    // first activate does not open it.
    m_optionsTab->hide();
    m_settingsShown = false;
    setName("IOControl");
    setWindowTitle(QStringLiteral("IO Control"));
}

ToggleButton* IOControl::toggle(const char* key) const
{
    for (const ShowToggle& t : m_toggles)
        if (qstrcmp(t.key, key) == 0)
            return t.button;
    return nullptr;
}

// The label must match exactly, case included: "C-slow" finds its row, while the toggle's caption
// "C-Slow" gives null.
QWidget* IOControl::parameterRow(const QString& label) const
{
    for (const auto& r : m_paramRows)
        if (r.first == label)
            return r.second;
    return nullptr;
}

ListBox* IOControl::list(const char* key) const
{
    return findChild<ListBox*>(QString::fromLatin1(key));
}

void IOControl::readSettings()
{
    {
        QSettings s(CoreDialog::settingsFile(), QSettings::IniFormat);
        s.beginGroup(name());
        // A key absent from the file takes the toggle's own default: showADs starts on, showUser3
        // off.
        for (const ShowToggle& t : m_toggles)
            t.button->setChecked(s.value(QString::fromLatin1(t.key), t.byDefault).toBool());
        s.endGroup();
    }
    // Restoring the checked states does not by itself move the rows, so they are brought in line
    // here.
    updateControlGroups();
    CoreDialog::readSettings();
}

void IOControl::writeSettings()
{
    {
        // The inner block destroys s, and so hands over its pending changes, before the base class
        // writes its own settings.
        QSettings s(CoreDialog::settingsFile(), QSettings::IniFormat);
        s.beginGroup(name());
        for (const ShowToggle& t : m_toggles)
            s.setValue(QString::fromLatin1(t.key), t.button->isChecked());
        s.endGroup();
    }
    CoreDialog::writeSettings();
}

void IOControl::initGUI()
{
    ActionPool* ap = program();
    if (!ap)
        return;
    const QList<QByteArray> own = {"IOControl_Tweak", "IOControl_IntSolList", "IOControl_ExtSolList", kSolAmpl};
    ap->setMatchableList(own, false);
    ap->setVisibleList(own, true);

    // Qt::UniqueConnection keeps a repeated initGUI from calling a slot twice per signal.
    connect(m_tweak, &QToolButton::toggled, this, &IOControl::showSettings, Qt::UniqueConnection);
    for (const ShowToggle& t : m_toggles)
        connect(t.button, &ToggleButton::released, this, &IOControl::updateControlGroups, Qt::UniqueConnection);
    for (int n = 1; n <= 10; ++n) {
        if (auto* e = findChild<QLineEdit*>(QStringLiteral("Configuration_User%1Name").arg(n)))
            connect(e, &QLineEdit::editingFinished, this, &IOControl::updateUserParName, Qt::UniqueConnection);
        if (auto* e = findChild<QLineEdit*>(QStringLiteral("Configuration_User%1Unit").arg(n)))
            connect(e, &QLineEdit::editingFinished, this, &IOControl::updateUserParUnit, Qt::UniqueConnection);
    }
    connect(this, &CoreDialog::sigActivated, this, &IOControl::activate, Qt::UniqueConnection);
    connect(this, &CoreDialog::sigDeactivated, this, &IOControl::deactivate, Qt::UniqueConnection);

    ap->connectLegacySync(kShownIOValues, this, &IOControl::syncShownValues);
    // Integer division turns the stored count into a list row: 12 gives row 3, and 0 gives row 0,
    // which syncShownValues treats as no values shown.
    if (ListBox* shown = list(kShownIOValues.constData()))
        shown->setCurrentIndex(Settings::values().shownValues / 4);
    // The digital inputs are shown, not set.
    m_digIn->setAllEnabled(false);

    int mode = Settings::values().showSol;
    const int boards = Settings::values().amplBoards;
    const bool multi = boards > 1;
    if (multi)
        if (ListBox* amplifiers = list(kSolAmpl.constData()))
            for (int n = 1; n <= boards; ++n)
                amplifiers->addItem(QStringLiteral("Amplifier-%1").arg(n));
    m_amplSolsShow->setVisible(multi);
    m_amplSolsLabel->setVisible(multi);
    // With a single board the amplifier toggle is hidden and could not be switched off by hand, so
    // mode 2 falls back to 1, in the shared settings too.
    if (mode == 2 && !multi) {
        Settings::values().showSol = 1;
        mode = 1;
    }
    m_solutionsShow->setChecked(mode != 0);
    m_amplSolsShow->setChecked(mode == 2);
    updateSolsGui();
    connect(m_solutionsShow, &ToggleButton::clicked, this, &IOControl::updateShowSols, Qt::UniqueConnection);
    connect(m_amplSolsShow, &ToggleButton::clicked, this, &IOControl::updateShowSols, Qt::UniqueConnection);

    CoreDialog::initGUI();
}

void IOControl::updateControlGroups()
{
    auto on = [this](const char* key) {
        ToggleButton* b = toggle(key);
        return b && b->isChecked();
    };
    m_values->setVisible(on("showValues"));
    m_digOutRow->setVisible(on("showDigOut"));
    m_digInRow->setVisible(on("showDigIn"));
    // The box stays while either row is shown. With both off it goes as a whole, taking the Clear
    // button, the word box and the Single Bit check with it.
    m_digital->setVisible(on("showDigIn") || on("showDigOut"));
    m_ad->setVisible(on("showADs"));
    m_da->setVisible(on("showDAs"));
    // The parameter toggles follow the panel's order, which is the table's from showIGain on.
    for (const ShowToggle& t : m_toggles)
        if (t.button->parentWidget() == m_paramsTab && t.governs)
            t.governs->setVisible(t.button->isChecked());
}

void IOControl::syncShownValues()
{
    if (ListBox* shown = list(kShownIOValues.constData()))
        m_values->setVisible(shown->currentRow() > 0);
}

void IOControl::updateShowSols()
{
    const bool s = m_solutionsShow->isChecked();
    const bool a = m_amplSolsShow->isChecked();
    QObject* from = sender();
    if (from == m_amplSolsShow)
        if (ListBox* amplifiers = list(kSolAmpl.constData()))
            amplifiers->setCurrentIndex(0);
    // Amplifier solutions need solutions, and the button just clicked wins. Switching solutions
    // off also switches the amplifier toggle off (showSol 0); switching the amplifier toggle on
    // also switches solutions on (showSol 2).
    if (a && !s) {
        if (from == m_solutionsShow)
            m_amplSolsShow->setChecked(false);
        else if (from == m_amplSolsShow)
            m_solutionsShow->setChecked(true);
    }
    Settings::values().showSol = m_amplSolsShow->isChecked() ? 2 : m_solutionsShow->isChecked() ? 1 : 0;
    updateSolsGui();
}

void IOControl::updateSolsGui()
{
    const bool sols = m_solutionsShow->isChecked();
    m_solFrame->setVisible(sols);
    for (QWidget* w : {static_cast<QWidget*>(m_bathLabel), static_cast<QWidget*>(list("IOControl_ExtSolList")),
                       static_cast<QWidget*>(m_pipetteLabel), static_cast<QWidget*>(list("IOControl_IntSolList"))})
        if (w)
            w->setVisible(sols);
    // This list sits inside m_solFrame, so it appears only when the frame is shown as well.
    if (ListBox* amplifiers = list(kSolAmpl.constData()))
        amplifiers->setVisible(m_amplSolsShow->isChecked());
}

void IOControl::updateUserParName()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    // Cutting the fixed front and end leaves the number: "Configuration_User10Name" becomes "10",
    // and the label sought is "IOControl_User_10H".
    QString n = edit->objectName();
    n.remove(0, int(qstrlen("Configuration_User")));
    n.chop(int(qstrlen("Name")));
    if (auto* label = findChild<QLabel*>(QStringLiteral("IOControl_User_%1H").arg(n)))
        label->setText(edit->text());
}

void IOControl::updateUserParUnit()
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    if (!edit)
        return;
    QString n = edit->objectName();
    n.remove(0, int(qstrlen("Configuration_User")));
    n.chop(int(qstrlen("Unit")));
    if (auto* box = findChild<DragBox*>(QStringLiteral("IOControl_User_%1").arg(n)))
        box->setSuffix(edit->text());
}

void IOControl::showSettings(bool shown)
{
    m_optionsTab->setVisible(shown);
    if (shown)
        keepOnScreen();
}

// The settings tab widens the window to the right: a window placed near the screen's right
// edge would put the tab beyond it, out of the user's reach. It moves left (and up) as far as
// it must, never past the screen's left or top edge.
void IOControl::keepOnScreen()
{
    if (!isWindow() || !isVisible())
        return;
    // Applies the pending layout now; otherwise frameGeometry could still give the width from
    // before the tab appeared.
    if (layout())
        layout()->activate();
    const QScreen* screen = windowHandle() && windowHandle()->screen() ? windowHandle()->screen()
                                                                       : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    QPoint at = frame.topLeft();
    // With an area ending at x 1919 and a frame from 1700 to 2099, the overhang is 180 and the
    // window moves to 1520. A frame wider than the area stops at its left edge.
    if (frame.right() > area.right())
        at.setX(qMax(area.left(), at.x() - (frame.right() - area.right())));
    if (frame.bottom() > area.bottom())
        at.setY(qMax(area.top(), at.y() - (frame.bottom() - area.bottom())));
    if (at != frame.topLeft())
        move(at);
}

void IOControl::deactivate(const QByteArray& windowName)
{
    if (windowName != "IOControl")
        return;
    // Must be read before hide(), or the tab would be remembered as closed each time.
    m_settingsShown = m_optionsTab->isVisible();
    m_optionsTab->hide();
}

void IOControl::activate(const QByteArray& windowName)
{
    if (windowName != "IOControl")
        return;
    setUpdatesEnabled(false);
    m_optionsTab->setVisible(m_settingsShown);
    setUpdatesEnabled(true);
    if (m_settingsShown)
        keepOnScreen();
}
