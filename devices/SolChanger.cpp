/*
 * Turns presses of the valve buttons into output signals and keeps the queue of open valves within
 * its limit. A toggle reaches solutionToggled, which refuses it during acquisition, updates
 * m_openValves oldest first, copies the valve's solution to the bath list and drives a DA voltage
 * or a digital bit according to m_controlType. Closings made by the code itself uncheck the
 * valve's Action and come back through the same slot. readSettings has to run before initGUI,
 * which applies the stored view and names only after the device is loaded, because applyDevice
 * resets the view.
 */
#include "devices/SolChanger.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/IOFiles.h"
#include "app/ListBox.h"
#include "app/ListModel.h"
#include "app/MultiCheck.h"
#include "app/PState.h"
#include "base/LinkRegister.h"
#include "settings/Setup.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

namespace {

const QByteArray kPerfusion = "Configuration_Perfusion";
// A valve's number is cut from its key again by the length of this prefix, so it must match the
// button object names set in buildForm up to the number.
const QByteArray kValvePrefix = "SolChanger_Sol";
const QByteArray kExtSolList = "IOControl_ExtSolList";
constexpr int kDigitalBits = 16;

}  // namespace

SolChanger::Links& SolChanger::links()
{
    // Built on the first call, so a caller that runs during static initialisation already gets a
    // constructed table; later calls return the same one.
    static Links l;
    return l;
}
QG_LINK_TABLE("SolChanger", &SolChanger::links(), daChannels, isStimDac);

SolChanger::SolChanger(ActionPool* program, QAbstractItemModel* solutions)
    : CoreDialog(program), m_solutions(solutions)
{
    // With a program that is no CoreProgram, core stays null: the shared PState instance is used
    // and no storing on quit is connected.
    auto* core = qobject_cast<CoreProgram*>(program);
    m_state = core && core->pstate() ? core->pstate() : PState::instance();
    buildForm();
    // Needs buildForm first, which names an unnamed window; the name is also the group its
    // settings are read from and written to.
    setName(objectName().toLatin1());
    disconnectCoreEvents();
    setWindowTitle(QStringLiteral("Perfusion Control"));
    // The quit closes only shown windows, and a closed window stores itself; a device chosen in
    // the Configuration window while this one stayed hidden must still leave its rows stored.
    if (core)
        connect(core, &CoreProgram::sigGuiQuits, this, [this, core] {
            if (!isVisible() && core->storeOnQuit())
                writeSettings();
        });
}

SolChanger::~SolChanger() = default;

// The result is borrowed and may be null, without a program or without an Action of that key, so
// callers test it before use.
Action* SolChanger::action(const QByteArray& key) const
{
    return program() ? program()->actionOf(key).data() : nullptr;
}

QList<int> SolChanger::openValves() const
{
    QList<int> numbers;
    // An Action deleted since its valve opened leaves a null entry, which is passed over. The key
    // "SolChanger_Sol3" gives 3.
    for (const QPointer<Action>& a : m_openValves)
        if (a)
            numbers << a->key().mid(kValvePrefix.size()).toInt();
    return numbers;
}

// ---------------------------------------------------------------------------------------------
// Settings

void SolChanger::readSettings()
{
    {
        // The values only go into fields here, since the device that decides how many rows exist
        // is not loaded yet. The block ends this QSettings object before the base class does its
        // own reading.
        QSettings s(CoreDialog::settingsFile(), QSettings::IniFormat);
        s.beginGroup(name());
        m_tweakShown = s.value(QStringLiteral("showTweak"), false).toBool();
        m_compactView = s.value(QStringLiteral("SolChanger_Resize"), false).toBool();
        m_storedShownSols = s.value(QStringLiteral("ShownSols"), 0).toInt();
        m_storedNames.clear();
        // Names are read up to the first gap: with SolName/1, SolName/2 and SolName/4 stored, two
        // are taken.
        for (int n = 1; s.contains(QStringLiteral("SolName/%1").arg(n)); ++n)
            m_storedNames << s.value(QStringLiteral("SolName/%1").arg(n)).toString();
        s.endGroup();
    }
    CoreDialog::readSettings();
}

void SolChanger::writeSettings()
{
    {
        // Leaving the block destroys the QSettings object, which writes its pending values out
        // before the base class stores its part.
        QSettings s(CoreDialog::settingsFile(), QSettings::IniFormat);
        s.beginGroup(name());
        s.setValue(QStringLiteral("showTweak"), m_tweakShown);
        s.setValue(QStringLiteral("SolChanger_Resize"), m_resize->isChecked());
        s.setValue(QStringLiteral("ShownSols"), m_shownSols->value());
        // Only valves with a row have a name; the window's own keys are written in any case.
        for (int n = 1; n <= m_valveCount && n <= kRows; ++n) {
            // Rows above the valve count are not written, and keys an earlier device stored for
            // them stay in the file: after eight valves, a device with four rewrites SolName/1 to
            // SolName/4 only.
            const ActionPtr a = action("SolChanger_SolName" + QByteArray::number(n));
            auto* box = a ? qobject_cast<ListBox*>(a->firstWidget()) : nullptr;
            if (!box)
                break;
            s.setValue(QStringLiteral("SolName/%1").arg(n), box->currentText());
        }
        s.endGroup();
    }
    CoreDialog::writeSettings();
}

// ---------------------------------------------------------------------------------------------
// Binding

ListBox* SolChanger::perfusionList() const
{
    const ActionPtr a = action(kPerfusion);
    return a ? qobject_cast<ListBox*>(a->firstWidget()) : nullptr;
}

bool SolChanger::deviceChosen() const
{
    const ListBox* list = perfusionList();
    // Row 0 is "Off", which scanDevices puts first, and -1 means no selection, so a device starts
    // at row 1.
    return list && list->currentIndex() > 0;
}

void SolChanger::initGUI()
{
    ActionPool* ap = program();
    if (!ap)
        return;
    m_nameKeys.clear();
    QList<QByteArray> keys;
    for (int n = 1; n <= kRows; ++n)
        keys << kValvePrefix + QByteArray::number(n);
    for (int n = 1; n <= kRows; ++n)
        m_nameKeys << "SolChanger_SolName" + QByteArray::number(n);
    keys << m_nameKeys << "SolChanger_Tweak";
    ap->setMatchableList(keys, false);
    ap->setVisibleList(keys, true);
    ap->disableEvents(keys);

    ListBox* perfusion = perfusionList();
    if (!perfusion)
        return;
    // Both blocks last to the end of the method. Filling the list and setting the view would
    // otherwise call the slots on half-prepared widgets, so loadDeviceIndex and resizeDialog are
    // called by hand below.
    const QSignalBlocker perfusionBlock(perfusion);
    const QSignalBlocker resizeBlock(m_resize);
    scanDevices();
    perfusion->addItems(m_deviceNames);
    ap->connectIndexChange(kPerfusion, this, &SolChanger::loadDeviceIndex, 0);
    const QString stored = Setup::perfusionKind();
    // A stored device whose file is gone is not found and falls back to row 0, "Off", as an empty
    // setting does.
    int chosen = stored.isEmpty() ? -1 : perfusion->findText(stored, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (chosen < 0)
        chosen = 0;
    perfusion->setCurrentIndex(chosen);
    loadDeviceIndex(chosen);

    for (int n = 1; n <= kRows; ++n)
        ap->connectToggle(kValvePrefix + QByteArray::number(n), this, &SolChanger::solutionToggled, false);
    ap->connectToggle("SolChanger_Tweak", this, &SolChanger::toggleTweak, m_tweakShown);
    m_tabs->setVisible(m_tweakShown);

    connect(m_shownSols, qOverload<int>(&QSpinBox::valueChanged), this, &SolChanger::shownSolutions,
            Qt::UniqueConnection);
    connect(m_maxOpened, qOverload<int>(&QSpinBox::valueChanged), this, &SolChanger::maxOpenedValves,
            Qt::UniqueConnection);
    connect(m_dacChannel, qOverload<int>(&QSpinBox::valueChanged), this, &SolChanger::setDAC, Qt::UniqueConnection);
    connect(m_resize, &QToolButton::toggled, this, &SolChanger::resizeDialog, Qt::UniqueConnection);
    connect(m_rotate, &QToolButton::clicked, this, &SolChanger::rotateDialog, Qt::UniqueConnection);

    // Follows loadDeviceIndex, because applyDevice sets the count to all valves of the device. A
    // stored count above that is ignored: 6 does nothing on a device with four valves.
    if (m_storedShownSols > 0 && m_storedShownSols <= m_valveCount)
        m_shownSols->setValue(m_storedShownSols);
    // Follows the shown count, since shownSolutions makes name boxes visible again and the compact
    // view has to hide them, and since the rotate button depends on that count.
    m_resize->setChecked(m_compactView);
    resizeDialog(m_compactView);

    QList<ListBox*> boxes;
    for (const QByteArray& key : m_nameKeys) {
        const ActionPtr a = action(key);
        auto* box = a ? qobject_cast<ListBox*>(a->firstWidget()) : nullptr;
        if (!box)
            return;
        // The model goes in before the stored names are looked up below, as findText searches the
        // rows of the box's model.
        if (m_solutions)
            box->setModel(m_solutions);
        boxes << box;
    }
    for (int n = 0; n < m_storedNames.size() && n < boxes.size(); ++n) {
        const int row = boxes[n]->findText(m_storedNames[n], Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A solution that is no longer in the list leaves its box as it stands.
        if (row >= 0)
            boxes[n]->setCurrentIndex(row);
    }
    CoreDialog::initGUI();
}

// ---------------------------------------------------------------------------------------------
// Valves

void SolChanger::closeValve(const QPointer<Action>& valve)
{
    if (valve)
        valve->setCheck(false);
}

void SolChanger::closeAllOpen()
{
    // Each entry leaves the queue before its valve is unchecked, so the loop ends whatever the
    // toggle does, and the removeOne in solutionToggled then finds nothing to remove.
    while (!m_openValves.isEmpty())
        closeValve(m_openValves.takeFirst());
}

void SolChanger::solutionToggled(bool checked)
{
    auto* valve = qobject_cast<Action*>(sender());
    if (m_state && m_state->refuseIfAcquiring(QStringLiteral("Cannot change solutions while acquiring!"))) {
        // The button shows what the valve does: it goes back without a new report.
        if (valve)
            valve->syncCheck(!checked);
        return;
    }
    if (!valve)
        return;
    QPointer<Action> guarded = valve;
    if (checked) {
        // Closing the oldest valve comes before driving the new one. On an analog device both use
        // one DA channel, and the off voltage written last would wipe out the new valve's voltage.
        // With a limit of 2 and valves 1 and 3 open, opening 5 closes 1 and leaves 3 and 5.
        if (!m_openValves.isEmpty() && m_openValves.size() >= m_maxOpenValves)
            closeValve(m_openValves.takeFirst());
        if (!m_openValves.contains(guarded))
            m_openValves.append(guarded);
    } else {
        m_openValves.removeOne(guarded);
    }
    bool ok = false;
    const int number = valve->key().mid(kValvePrefix.size()).toInt(&ok);
    if (!ok)
        return;
    // Only an opening valve sets the bath solution; closing one leaves the last solution selected.
    if (checked) {
        Action* name = action("SolChanger_SolName" + QByteArray::number(number));
        Action* bath = action(kExtSolList);
        if (!name || !bath)
            return;
        bath->listSetIndex(name->listIndex());
    }
    // Valve numbers count from 1, the voltages and bit offsets from 0, hence number - 1 in both
    // drives.
    switch (m_controlType) {
    case kDigital:
        driveDigitalValve(checked, number - 1);
        break;
    case kAnalog:
        driveAnalogValve(checked, number - 1);
        break;
    default:
        // A BCD-coded bank has no output of its own here: its valves keep the queue and the
        // bath solution only.
        break;
    }
}

void SolChanger::driveAnalogValve(bool open, int valveIndex)
{
    Action* da = action("IOControl_Dac" + QByteArray::number(m_analogOut));
    if (!da)
        return;
    // The channel was tested when the device was loaded, but perhaps before the board was open,
    // when its channels and the stimulus output could not be known.
    if (!fitsBoard(m_analogOut)) {
        CoreProgram::error(QStringLiteral("Perfusion Control: DA-%1 is not a valve output now.").arg(m_analogOut));
        return;
    }
    // Closing puts out the off voltage; opening takes the valve's own entry, or 0.0 if the device
    // lists none for it.
    double volts = m_offVoltage;
    if (open && valveIndex >= 0)
        volts = valveIndex < m_valveVolts.size() ? m_valveVolts.at(valveIndex) : 0.0;
    da->setValue(volts);
}

// Puts the valve on bit m_firstBit + valveIndex, within bits 0 to 15. With first bit 12, index 3
// reaches bit 15, while index 4 fails the test 12 >= 16 - 4 and nothing is driven.
void SolChanger::driveDigitalValve(bool open, int valveIndex)
{
    // Compared before adding: a file without valves may name any first bit.
    if (m_firstBit < 0 || valveIndex < 0 || m_firstBit >= kDigitalBits - valveIndex)
        return;
    const int bit = m_firstBit + valveIndex;
    Action* strip = action("IOControl_DigBitsOUT");
    auto* bits = strip ? qobject_cast<MultiCheck*>(strip->firstWidget()) : nullptr;
    if (!bits)
        return;
    const QList<QCheckBox*> boxes = bits->widgets();
    // A click flips the box, so it is sent only when the state differs; otherwise closing a valve
    // whose bit is already off would switch it on.
    if (bit < boxes.size() && boxes[bit] && boxes[bit]->isChecked() != open)
        boxes[bit]->click();
}

void SolChanger::maxOpenedValves(int n)
{
    m_maxOpenValves = n;
    // Lowering the limit shuts the longest-open valves first: going from 3 to 1 with valves 2, 4
    // and 7 open leaves 7.
    while (!m_openValves.isEmpty() && m_openValves.size() > n)
        closeValve(m_openValves.takeFirst());
    if (Action* mode = action("IOControl_DigMode"))
        mode->setCheck(n == 1);
}

void SolChanger::setDAC(int channel)
{
    // Every open valve goes off on the channel it was opened on, before the new one applies.
    closeAllOpen();
    m_analogOut = channel;
}

// A DA channel the valves may drive: one of the board's and not the amplifier's stimulus output.
bool SolChanger::fitsBoard(int channel) const
{
    // Before the board is open its channels are not known yet; the drive checks again.
    const int known = links().daChannels ? links().daChannels() : 0;
    // The result is capped by kRows as well: a board with 4 channels allows 0 to 3, one with 16
    // allows 0 to 7, and an unknown count also allows 0 to 7.
    const int channels = known > 0 ? known : kRows;
    if (channel < 0 || channel >= channels || channel >= kRows)
        return false;
    return !(links().isStimDac && links().isStimDac(channel));
}

// Brings the form in line with the fields loadDevice has just set. Signals are blocked where the
// matching slot is called directly afterwards, so that it runs even if the widget already held the
// value.
void SolChanger::applyDevice()
{
    {
        const QSignalBlocker block(m_shownSols);
        m_shownSols->setRange(1, qMax(1, m_valveCount));
        m_shownSols->setValue(m_valveCount);
    }
    {
        const QSignalBlocker block(m_resize);
        m_resize->setChecked(false);
        resizeDialog(false);
    }
    shownSolutions(m_shownSols->value());
    m_maxOpened->setEnabled(m_controlType == kDigital);
    // The device's limit becomes the top of the range and must be read here, before
    // maxOpenedValves below overwrites m_maxOpenValves with 1. A device allowing 3 thus starts
    // with one valve at a time and can be raised to 3.
    m_maxOpened->setRange(1, qMax(1, m_maxOpenValves));
    {
        const QSignalBlocker block(m_maxOpened);
        m_maxOpened->setValue(1);
    }
    maxOpenedValves(m_maxOpened->value());
    m_dacChannel->setEnabled(m_controlType == kAnalog);
    const int known = links().daChannels ? links().daChannels() : 0;
    const int channels = known > 0 ? known : kRows;
    m_dacChannel->setRange(0, qBound(0, channels - 1, kRows - 1));
    // This signal is not blocked: a changed value runs setDAC, which stores the same channel
    // again, or 0 for a device without an analog output.
    m_dacChannel->setValue(m_controlType == kAnalog ? m_analogOut : 0);
}

// ---------------------------------------------------------------------------------------------
// Solution rows that leave the model

void SolChanger::updateDelSolName(const QModelIndex& parent, int first, int /*last*/)
{
    // The solutions form a flat list, so rows under a valid parent are none of the boxes' entries.
    if (parent.isValid())
        return;
    auto* model = qobject_cast<ListModel*>(m_solutions.data());
    for (const QByteArray& key : m_nameKeys) {
        const ActionPtr a = action(key);
        auto* box = a ? qobject_cast<ListBox*>(a->firstWidget()) : nullptr;
        if (!box)
            break;
        if (box->currentRow() != first)
            continue;
        // A box that showed the leaving row falls back to row 0. If the model reports a drop below
        // that row, the row after dropRow is taken: first 2 with dropRow 5 selects 6.
        int row = 0;
        if (model && model->dropped && first < model->dropRow)
            row = model->dropRow + 1;
        box->setCurrentIndex(row);
    }
}
