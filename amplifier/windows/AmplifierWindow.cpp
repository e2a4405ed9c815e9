#include "amplifier/windows/AmplifierWindow.h"

#include "amplifier/control/AmplTypes.h"
#include "amplifier/windows/AmplifierForm.h"
#include "amplifier/control/KorvStorage.h"
#include "amplifier/windows/TestUt.h"
#include "amplifier/windows/VeskPanelForm.h"

#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/Boards.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "base/MenuTable.h"
#include "base/RegistryLock.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/Bundle.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QAbstractButton>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

namespace {

const char* const kGroup = "Amplifier";

const char* const kAutoButtonStyle =
    "QToolButton {background-color: rgb(247, 255, 153); border-style: outset; border-radius: 10px; "
    "border-width: 2px; border-color: gray;}       QToolButton::pressed {background-color: rgb(255,255,100);}";
const char* const kCopyButtonStyle =
    "QToolButton{         background-color: rgb(255, 248, 207); border: 2px solid #8f8f91; border-radius: 6px }"
    "       QToolButton:pressed{ background-color: rgb(255, 214, 168) }";
const char* const kReadoutStyle = "background-color: rgb(192, 255, 214)";
const char* const kCcButtonStyle = "QToolButton{ background-color: rgb( 170, 240, 170) }; "
                                   "QToolButton:checked{ background-color: rgb( 170, 240, 170) };";
const char* const kVcButtonStyle = "QToolButton{ background-color: rgb( 150, 210, 255) }; "
                                   "QToolButton:checked{ background-color: rgb( 150, 210, 255) };";
const char* const kCcFrameStyle = "QFrame#modeFrame { color: rgb( 170, 240,  170); }";
const char* const kVcFrameStyle = "QFrame#modeFrame { color: rgb( 150, 210, 255); }";

const char* const kTimeoutKeys[] = {"Amplifier_TO_AutoCFast", "Amplifier_TO_AutoCSlow", "Amplifier_TO_AutoOffset",
                                    "Amplifier_TO_AutoGLeak"};

// A view box, its settings key and its default.
struct ViewKey {
    ToggleButton* AmplifierForm::*box;
    const char* key;
    bool byDefault;
};
const ViewKey kViewKeys[] = {
    {&AmplifierForm::Amplifier_ShowVpip, "showVpip", true},
    {&AmplifierForm::Amplifier_ShowLJ, "showLJ", false},
    {&AmplifierForm::Amplifier_ShowCFast, "showCFast", true},
    {&AmplifierForm::Amplifier_ShowCSlow, "showCSlow", true},
    {&AmplifierForm::Amplifier_ShowRs, "showRS", false},
    {&AmplifierForm::Amplifier_ShowBridge, "showBridge", true},
    {&AmplifierForm::Amplifier_ShowFilter1, "showFilter1", false},
    {&AmplifierForm::Amplifier_ShowFilter2, "showFilter2", true},
    {&AmplifierForm::Amplifier_ShowLeak, "showLeak", false},
};

QString BoardKey(int index) { return QStringLiteral("boardVisible_%1").arg(index); }

// A number box: the factor first, since the range is converted with the factor in force.
void Prepare(DragBox* box, double factor, double low, double high)
{
    box->setGuiFactor(factor);
    box->setRange(low, high);
}

// Shows a group while any of its controls is shown. The LFVC controls exist only for an
// amplifier with a low-frequency voltage clamp; without them the group would stand empty
// under its captions "Holding" and "Speed".
class FollowControls : public QObject {
public:
    FollowControls(QWidget* group, const QList<QWidget*>& controls) : QObject(group), m_group(group), m_controls(controls)
    {
        for (QWidget* c : m_controls)
            c->installEventFilter(this);
        follow();
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent)
            follow();
        return false;
    }

private:
    void follow()
    {
        const bool any = std::any_of(m_controls.cbegin(), m_controls.cend(), [](const QWidget* c) { return !c->isHidden(); });
        if (any == m_group->isHidden())
            m_group->setVisible(any);
    }

    QWidget* m_group;
    QList<QWidget*> m_controls;
};

}  // namespace

int Amplifier::amplifierCount() { return qBound(0, int(Setup::amplBoards()), 8); }

Amplifier::Amplifier(ActionPool* program) : CoreDialog(program), ui(new AmplifierForm)
{
    ui->setupUi(this);
    ui->optionsTab->hide();
    setName(objectName().toLatin1());
    new FollowControls(ui->LFVCGrp, {ui->Amplifier_LFVCVmemb, ui->Amplifier_LFVCVmembTau, ui->Amplifier_VmembToLFVCVmemb,
                                     ui->Amplifier_VmonToLFVCVmemb});

    // The clipping indicator lies over the current readout; the two holding boxes share a cell.
    for (int i = 0; i < 8; ++i) {
        ui->AmplMonLayouts[i]->addWidget(ui->Amplifier_Ipip[i], 0, 1);
        ui->AmplMonLayouts[i]->addWidget(ui->Amplifier_Clipping[i], 0, 1);
    }
    ui->holdingLayout->addWidget(ui->Amplifier_IHold, 1, 1);
    ui->holdingLayout->addWidget(ui->Amplifier_VHold, 1, 1);

    ui->ampl[0]->show();
    for (int i = 1; i < 8; ++i)
        ui->ampl[i]->hide();

    for (int n = 1; n <= 8; ++n) {
        auto* box = new QCheckBox(this);
        box->setObjectName(QStringLiteral("SetAmplVisible%1").arg(n));
        box->setText(QStringLiteral("Amplifier-%1 visible").arg(n));
        ui->AmplBoardsLayout->addWidget(box, (n - 1) / 2, (n - 1) % 2);
        box->hide();
        connect(box, &QCheckBox::toggled, this, &Amplifier::updateVisible);
        m_visibilityBoxes << box;
    }
    for (const ViewKey& v : kViewKeys)
        connect(ui->*v.box, &QAbstractButton::released, this, &Amplifier::updateControlGroups);

    // One self-test partner for the window's lifetime, current before the core can ask for it.
    m_testUt.reset(new TestUt);
}

Amplifier::~Amplifier()
{
    qDeleteAll(m_visibilityBoxes);
    m_visibilityBoxes.clear();
    delete ui;
}

// ---------------------------------------------------------------------------------------------
// Settings

void Amplifier::readSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QLatin1String(kGroup));
        for (const ViewKey& v : kViewKeys)
            (ui->*v.box)->setChecked(s.value(QLatin1String(v.key), v.byDefault).toBool());
        const int count = amplifierCount();
        for (int i = 0; i < count; ++i)
            m_visibilityBoxes[i]->setChecked(s.value(BoardKey(i), true).toBool());
        s.endGroup();
    }
    CoreDialog::readSettings();
    updateControlGroups();
}

void Amplifier::writeSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QLatin1String(kGroup));
        for (const ViewKey& v : kViewKeys)
            s.setValue(QLatin1String(v.key), (ui->*v.box)->isChecked());
        for (int i = 0; i < m_visibilityBoxes.size(); ++i)
            s.setValue(BoardKey(i), m_visibilityBoxes[i]->isChecked());
        s.endGroup();
        s.sync();
    }
    CoreDialog::writeSettings();
}

// ---------------------------------------------------------------------------------------------
// Set-up

void Amplifier::initGUI()
{
    ActionPool* ap = program();
    if (!ap)
        return;
    const int count = amplifierCount();
    ui->dummyWidget->setVisible(count > 1);
    ui->AmplifiersGrp->setVisible(count > 1);
    for (int i = 0; i < count; ++i)
        m_visibilityBoxes[i]->setVisible(true);
    if (Setup::neverStored())
        for (int i = 0; i < count; ++i)
            m_visibilityBoxes[i]->setChecked(true);

    QByteArray name;
    if (PState* state = PState::instance())
        name = state->amplifierName();
    setWindowTitle(QString::fromLatin1(name) + QStringLiteral(" Amplifier"));

    ap->setImmediate("Amplifier_Gain", true);
    const QList<QByteArray> own = {
        "Amplifier_ExtCfRange", "Amplifier_Tweak",     "Amplifier_AutoFilter",  "Amplifier_ExtStimRange",
        "Amplifier_CFastLookup", "Amplifier_CFastComputed", "Amplifier_RmembH", "Amplifier_ShowVpip",
        "Amplifier_ShowLJ",     "Amplifier_ShowCFast", "Amplifier_ShowCSlow",   "Amplifier_ShowRs",
        "Amplifier_ShowBridge", "Amplifier_ShowFilter1", "Amplifier_ShowFilter2", "Amplifier_ShowLeak"};
    ap->setMatchableList(own, false);
    ap->setVisibleList(own, true);
    for (int n = 1; n <= 8; ++n)
        if (Action* a = ap->actionOf("Amplifier_Rmemb" + QByteArray::number(n)).data()) {
            a->setMatchable(false);
            a->setVisible(n <= count);
        }
    ap->setCheckable("AmplMenu_ExtendedC-fastRange", true);
    if (ActionPtr a = ap->actionOf("AmplMenu_ExtendedC-fastRange"))
        ap->reenableEvents(a);
    ap->connectLegacySync("AmplMenu_ExtendedC-fastRange", this, "1toggleCFast()");
    ap->connectToggle("Amplifier_ExtCfRange", this, &Amplifier::triggerCFast, m_extCFastInit);
    ap->setCheckable("AmplMenu_ExtendedStimulusRange", true);
    if (ActionPtr a = ap->actionOf("AmplMenu_ExtendedStimulusRange"))
        ap->reenableEvents(a);
    ap->connectLegacySync("AmplMenu_ExtendedStimulusRange", this, "1toggleExtStim()");
    ap->connectToggle("Amplifier_ExtStimRange", this, &Amplifier::triggerExtStim, m_extStimInit);
    {
        Setup* setup = ap->findChild<Setup*>();
        const bool on = setup ? setup->autoFilter() : Settings::values().autoFilter;
        if (setup)
            ap->connectToggle("Amplifier_AutoFilter", setup, &Setup::setAutoFilter, on);
        else
            ap->connectToggle("Amplifier_AutoFilter", nullptr, nullptr, on);
    }
    ap->connectLegacySync("Amplifier_Mode", this, "1syncRecMode( void )");
    ap->connectLegacySync("Configuration_Elec3Mode", this, "1sync3ElecMode( void )");
    for (const char* key : kTimeoutKeys)
        ap->connectCoreEvent(key, this, "1setTimeout1( const QByteArray& )");
    ap->dragSetKeyStep("Amplifier_IHold", 1e-4, false);
    ap->connectTrigger("Amplifier_FullTest", this, "1initTests()");

    connect(ui->Amplifier_Tweak, &QToolButton::toggled, this, &Amplifier::showSettings, Qt::UniqueConnection);
    connect(ui->Amplifier_cSlowDefBtn, &QPushButton::released, this, &Amplifier::setCSlowDef, Qt::UniqueConnection);
    connect(ui->Amplifier_timeoutsDefBtn, &QPushButton::released, this, &Amplifier::setTimeoutDef,
            Qt::UniqueConnection);
    connect(ui->Amplifier_Filter2, &DragBox::sigInDrag, this, &Amplifier::syncFilter2, Qt::UniqueConnection);
    connect(this, &CoreDialog::sigActivated, this, &Amplifier::activate, Qt::UniqueConnection);
    connect(this, &CoreDialog::sigDeactivated, this, &Amplifier::deactivate, Qt::UniqueConnection);
    if (auto* core = qobject_cast<CoreProgram*>(ap))
        if (auto* bundle = qobject_cast<Bundle*>(core->bundle()))
            connect(ui->Amplifier_Initialize, &QPushButton::pressed, bundle, &Bundle::resetAlert,
                    static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));

    ui->optionsTab->setVisible(m_optionsShown);
    initWidgets();
    if (PState::AmplKind() == 3) {
        // The option pages' KORV rows: the two-electrode amplifier has none of these switches,
        // and its stimulus filter and current-clamp settings are on its own panel.
        for (const char* key : {"Amplifier_ExtCfRange", "Amplifier_ExtStimRange"})
            ap->setVisible(key, false);
        for (QWidget* w : std::initializer_list<QWidget*>{ui->Amplifier_ExtCfRange, ui->Amplifier_ExtStimRange,
                                                          ui->extCFastLabel, ui->extStimRangeLabel,
                                                          ui->threeElectrLabel, ui->ccOtionsGrp, ui->LFVCGrp,
                                                          ui->extScaleGrp, ui->Amplifier_ShowVpip, ui->label26,
                                                          ui->Amplifier_ShowLJ, ui->showLJLabel})
            w->hide();
        // Nothing is left on the View page: the pipette offset and liquid junction boxes it
        // shows are not the two-electrode amplifier's.
        ui->optionsTab->removeTab(ui->optionsTab->indexOf(ui->viewTab));
    }
    showAmplifierMenu(ap);
    syncRangeSwitch("AmplMenu_ExtendedC-fastRange", "Amplifier_ExtCfRange");
    syncRangeSwitch("AmplMenu_ExtendedStimulusRange", "Amplifier_ExtStimRange");
    CoreDialog::initGUI();
}

namespace {

// The title the core gave its amplifier menu (the amplifier's type name); empty without one.
QString AmplifierMenuTitle()
{
    RegistryLock::Guard lock;
    const int32_t slot = MenuTable::FindMenu("AmplMenu", 79, MenuTable::kFirstMenuSlot, MenuTable::kLastSlot);
    const MenuTable::MenuSlot* s = slot != 0 ? MenuTable::Slot(slot) : nullptr;
    return s ? QString::fromLatin1(s->texts[0], int(qstrnlen(s->texts[0], sizeof s->texts[0]))).trimmed() : QString();
}

}  // namespace

// The core's amplifier menu ("AmplMenu") on the window's own menu bar, under the title the
// amplifier gave it: its settings dialogs, calibrations and tests are reached from here.
void Amplifier::showAmplifierMenu(ActionPool* ap)
{
    if (ap && !m_watchingMenu && ap->metaObject()->indexOfSignal("sigWasSynced()") >= 0) {
        // The menu comes with the amplifier's start and is made anew for another amplifier:
        // each pass of the core's records is looked at for it.
        m_watchingMenu = true;
        connect(ap, SIGNAL(sigWasSynced()), this, SLOT(syncAmplifierMenu()), Qt::UniqueConnection);
    }
    QMenu* menu = ap ? ap->menuOf("AmplMenu").data() : nullptr;
    if (!menu || !layout())
        return;
    const QString core = AmplifierMenuTitle();
    m_barMenu = menu;
    m_barTitle = core;
    const QString title = core.isEmpty() ? QStringLiteral("Amplifier") : core;
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(this);
        m_menuBar->setObjectName(QStringLiteral("amplifierMenuBar"));
        m_menuBar->setNativeMenuBar(false);
        layout()->setMenuBar(m_menuBar);
    }
    m_menuBar->clear();
    m_menuBar->addMenu(menu)->setText(title);
}

void Amplifier::syncAmplifierMenu()
{
    ActionPool* ap = program();
    if (!ap)
        return;
    QMenu* menu = ap->menuOf("AmplMenu").data();
    if (menu && (menu != m_barMenu || AmplifierMenuTitle() != m_barTitle))
        showAmplifierMenu(ap);
}

void Amplifier::initWidgets()
{
    const int kind = PState::AmplKind();
    const bool full = kind == 0;
    ToggleButton* boxes[] = {ui->Amplifier_ShowCFast, ui->Amplifier_ShowCSlow,   ui->Amplifier_ShowRs,
                             ui->Amplifier_ShowBridge, ui->Amplifier_ShowLeak, ui->Amplifier_ShowFilter1,
                             ui->Amplifier_ShowFilter2};
    QLabel* labels[] = {ui->CFastCompLabel, ui->CSlowCompLabel, ui->RsCompLabel,  ui->BridgeBalanceLabel,
                        ui->LeakCompLabel,  ui->Filter1Label,   ui->Filter2Label};
    for (int i = 0; i < 7; ++i) {
        boxes[i]->setVisible(full);
        labels[i]->setVisible(full);
    }
    if (!full) {
        for (ToggleButton* b : boxes)
            b->setChecked(false);
        ui->optionsTab->removeTab(3);
        ui->optionsTab->removeTab(2);
        updateControlGroups();
    }
    if (kind == 3 && !m_veskPanel) {
        // The two-electrode amplifier's controls, with its service controls when the option
        // file is in the current folder (as the core reads it).
        m_veskPanel = VeskPanelForm::Build(ui->modeFrame, QFileInfo::exists(QStringLiteral("VeskBoard.On")));
        ui->vBoxLayout->insertWidget(2, m_veskPanel);
        // The window's own controls were bound when it was registered; the panel's are bound now.
        if (ActionPool* ap = program())
            ap->bindAddedControls(this, m_veskPanel);
        // Its gain list is in V/µA.
        ui->gainLabel->setText(QStringLiteral("Current Gain [V/\u00B5A]"));
    }
    if (amplifierCount() <= 1) {
        ui->GapJuncModeH->hide();
        ui->ExtStimInputH->hide();
    }
    ui->Amplifier_Gain->setEnabled(kind != 4);

    // The two-electrode amplifier's core formats its holding boxes itself (µA for its current
    // in nA): a format of the window's own would show the core's value in the wrong unit.
    if (kind != 3) {
        const double daRange = Boards::DacMaxVolts() * Setup::vcStimScale();
        Prepare(ui->Amplifier_VHold, 1000, -daRange, daRange);
        ui->Amplifier_VHold->setStepSize(0.001);
        ui->Amplifier_VHold->setSuffix(QStringLiteral("mV"));
        ui->Amplifier_VHold->setValue(0);
        Prepare(ui->Amplifier_IHold, 1000, -1000, 1000);
        ui->Amplifier_IHold->setStepSize(0.001);
        ui->Amplifier_IHold->setValue(0);
    }
    Prepare(ui->Amplifier_Vzero, 1000, -0.2, 0.2);
    ui->Amplifier_Vzero->setSuffix(QStringLiteral("mV"));
    // C-fast is stored in farads and seconds: a step of 0.01 pF and 0.01 µs, the time constant
    // starting at 1 µs.
    Prepare(ui->Amplifier_CFastTot, 1e12, 0, 2e-10);
    ui->Amplifier_CFastTot->setStepSize(1e-14);
    ui->Amplifier_CFastTot->setSuffix(QStringLiteral("pF"));
    ui->Amplifier_CFastTot->setAccelerated(true);
    Prepare(ui->Amplifier_CFastTau, 1e6, 0, 8e-6);
    ui->Amplifier_CFastTau->setStepSize(1e-8);
    ui->Amplifier_CFastTau->setSuffix(QStringLiteral("µs"));
    ui->Amplifier_CFastTau->setValue(1e-6);
    ui->Amplifier_CFastTau->setAccelerated(true);
    // The bandwidth is kept in Hz and shown in kHz, as the core item formats it: with a plain
    // "Hz" the box would read "2.9 Hz" for 2870 Hz.
    Prepare(ui->Amplifier_Filter2, 0.001, 1, 100000);
    ui->Amplifier_Filter2->setStepSize(1);
    ui->Amplifier_Filter2->setSuffix(QStringLiteral("kHz"));
    ui->Amplifier_Filter2->setValue(2870);
    ui->Amplifier_Filter2->setAccelerated(true);
    ui->cSlowAmpl->setRange(1, 20);
    ui->cSlowAmpl->setValue(5);
    ui->cSlowCycles->setRange(4, 40);
    ui->cSlowCycles->setValue(10);
    // The timeout boxes show the timeouts the amplifier works with (those of the settings file,
    // applied at start-up), 8 s where it has none. They are bound to the amplifier: neither the
    // range nor the value shown here may post a change event, which would hand the box's value
    // (clamped or default) back to the amplifier in place of its own.
    {
        const AmplDescription& d = AmplTypes::Description();
        KorvState s;
        const bool known = KorvStorage::CopyAmplifier(0, s);
        const std::pair<DragBox*, double> shown[] = {
            {ui->Amplifier_TO_AutoCFast, d.TimeoutCFast},
            {ui->Amplifier_TO_AutoOffset, d.TimeoutZero},
            {ui->Amplifier_TO_AutoGLeak, d.TimeoutGLeak},
            {ui->Amplifier_TO_AutoCSlow, known ? s.CSlowTimeout : 0.0}};
        for (const auto& [box, seconds] : shown) {
            const QSignalBlocker quiet(box);
            box->setRange(1, 120);
            box->setValue(seconds >= 1 ? std::min(seconds, 120.0) : 8.0);
        }
    }
    ui->searchModeDelay->setRange(1, 120);
    ui->searchModeDelay->setValue(2);

    for (int i = 0; i < 8; ++i)
        for (QLabel* l : {ui->Amplifier_Ipip[i], ui->Amplifier_Vmon[i], ui->Amplifier_Rmemb[i]})
            l->setStyleSheet(QLatin1String(kReadoutStyle));
    for (QToolButton* b : {ui->Amplifier_AutoZero, ui->Amplifier_AutoCFast, ui->Amplifier_AutoCSlow,
                           ui->Amplifier_AutoRsComp, ui->Amplifier_RsOff, ui->Amplifier_AutoGLeak})
        b->setStyleSheet(QLatin1String(kAutoButtonStyle));
    for (QToolButton* b : {ui->Amplifier_VmembToLFVCVmemb, ui->Amplifier_VmonToLFVCVmemb})
        b->setStyleSheet(QLatin1String(kCopyButtonStyle));
}

// ---------------------------------------------------------------------------------------------
// Groups, panels and colours

void Amplifier::updateControlGroups()
{
    const auto shown = [](ToggleButton* b) { return b->isChecked(); };
    // The two-electrode amplifier has neither a recording mode nor a pipette offset of the
    // window's kind (its electrode offsets are on its own panel): their boxes would stay empty.
    const bool vesk = PState::AmplKind() == 3;
    ui->recModeGrp->setVisible(!vesk);
    ui->vPipComp->setVisible(!vesk && shown(ui->Amplifier_ShowVpip));
    ui->LJComp->setVisible(!vesk && shown(ui->Amplifier_ShowLJ));
    ui->cfastComp->setVisible(shown(ui->Amplifier_ShowCFast));
    ui->cslowComp->setVisible(shown(ui->Amplifier_ShowCSlow));
    ui->rsComp->setVisible(shown(ui->Amplifier_ShowRs) && !m_ccMode);
    ui->bridgeComp->setVisible(shown(ui->Amplifier_ShowBridge) && m_ccMode);
    ui->filter1Widget->setVisible(shown(ui->Amplifier_ShowFilter1));
    ui->filter2Widget->setVisible(shown(ui->Amplifier_ShowFilter2));
    ui->filtersGroup->setVisible(shown(ui->Amplifier_ShowFilter1) || shown(ui->Amplifier_ShowFilter2));
    ui->leakCompGroup->setVisible(shown(ui->Amplifier_ShowLeak));

    const int count = amplifierCount();
    if (count > 1) {
        for (int i = 0; i < count; ++i) {
            // A copy taken under the store's lock: the core thread changes the records meanwhile.
            KorvState state;
            const bool have = KorvStorage::CopyAmplifier(i, state);
            const bool cc = have && state.Mode == 2;
            if (i == 0 && have) {
                m_extStimInit = state.ExtStimRangeOn != 0;
                m_extCFastInit = state.CFastExtended != 0;
            }
            if (auto* b = findChild<QToolButton*>(QStringLiteral("Amplifier_Ampl%1").arg(i + 1)))
                b->setStyleSheet(QLatin1String(cc ? kCcButtonStyle : kVcButtonStyle));
        }
    }
    ui->modeFrame->setStyleSheet(QLatin1String(m_ccMode ? kCcFrameStyle : kVcFrameStyle));

    if (m_ccMode) {
        ui->bridgeHLayout->insertWidget(1, ui->Amplifier_RsMode);
        ui->bridgeHLayout->insertWidget(2, ui->Amplifier_RsComp);
    } else {
        ui->rsLayout->addWidget(ui->Amplifier_RsMode, 1, 2);
        ui->rsLayout->addWidget(ui->Amplifier_RsComp, 0, 2);
    }
    relayout();
}

void Amplifier::updateVisible()
{
    bool any = false;
    for (int i = 0; i < m_visibilityBoxes.size(); ++i) {
        const bool on = m_visibilityBoxes[i]->isChecked();
        ui->ampl[i]->setVisible(on);
        any = any || on;
    }
    if (!any)
        qDebug("WARNING: At least one amplifier must be visible!");
}

void Amplifier::syncRecMode()
{
    m_ccMode = ui->Amplifier_Mode->currentRow() == 4;
    updateControlGroups();
}

void Amplifier::sync3ElecMode() { ui->Amplifier_ElectrMode->setEnabled(ui->Configuration_Elec3Mode->isChecked()); }

void Amplifier::syncFilter2(bool inDrag)
{
    if (inDrag || !program())
        return;
    if (Action* a = program()->actionOf("Amplifier_Filter2").data())
        a->syncFromLegacy(true);
}

// ---------------------------------------------------------------------------------------------
// Range switches and the amplifier menu

// A range switch shows the amplifier's state, as its menu entry does: greyed where the amplifier
// has no such range (the entry is absent or disabled), and back on the entry's mark when a click
// was not passed on or the core refused it.
void Amplifier::syncRangeSwitch(const char* menuKey, const char* boxKey)
{
    Action* menu = program() ? program()->actionOf(menuKey).data() : nullptr;
    Action* box = program() ? program()->actionOf(boxKey).data() : nullptr;
    const bool usable = menu && menu->isMenuMatched() && menu->isEnabled();
    const bool on = usable && menu->isChecked();
    if (box) {
        box->syncEnabled(usable);
        box->syncCheck(on);
        return;
    }
    // A window without its functions table: the switch itself, without a report.
    if (auto* w = findChild<QAbstractButton*>(QLatin1String(boxKey))) {
        const QSignalBlocker block(w);
        w->setEnabled(usable);
        w->setChecked(on);
    }
}

void Amplifier::triggerCFast(bool on)
{
    Action* a = program() ? program()->actionOf("AmplMenu_ExtendedC-fastRange").data() : nullptr;
    if (!(a && a->isMenuMatched() && a->setCheckedIfEnabled(on)))
        syncRangeSwitch("AmplMenu_ExtendedC-fastRange", "Amplifier_ExtCfRange");
}

void Amplifier::triggerExtStim(bool on)
{
    Action* a = program() ? program()->actionOf("AmplMenu_ExtendedStimulusRange").data() : nullptr;
    if (!(a && a->isMenuMatched() && a->setCheckedIfEnabled(on)))
        syncRangeSwitch("AmplMenu_ExtendedStimulusRange", "Amplifier_ExtStimRange");
}

void Amplifier::toggleCFast() { syncRangeSwitch("AmplMenu_ExtendedC-fastRange", "Amplifier_ExtCfRange"); }

void Amplifier::toggleExtStim() { syncRangeSwitch("AmplMenu_ExtendedStimulusRange", "Amplifier_ExtStimRange"); }

// ---------------------------------------------------------------------------------------------
// Options area, defaults, timeouts, self-test

void Amplifier::showSettings(bool show) { ui->optionsTab->setVisible(show); }

void Amplifier::activate(const QByteArray& windowName)
{
    if (windowName != kGroup)
        return;
    setUpdatesEnabled(false);
    ui->optionsTab->setVisible(m_optionsShown);
    setUpdatesEnabled(true);
}

void Amplifier::deactivate(const QByteArray& windowName)
{
    if (windowName != kGroup)
        return;
    m_optionsShown = ui->optionsTab->isVisible();
    ui->optionsTab->hide();
}

void Amplifier::setCSlowDef()
{
    ui->cSlowAmpl->setValue(5);
    ui->cSlowCycles->setValue(10);
}

void Amplifier::setTimeoutDef()
{
    for (DragBox* box : {ui->Amplifier_TO_AutoCFast, ui->Amplifier_TO_AutoCSlow, ui->Amplifier_TO_AutoOffset,
                         ui->Amplifier_TO_AutoGLeak})
        box->setValue(8);
}

// Each box sets the timeout of its own search: C-fast, C-slow, pipette offset and leak.
void Amplifier::setTimeout1(const QByteArray& eventText)
{
    const QList<QByteArray> words = eventText.simplified().split(' ');
    if (words.isEmpty() || !program())
        return;
    const QByteArray key = words.first();
    bool ok = false;
    const double seconds = program()->value(key).toDouble(&ok);
    if (!ok)
        return;
    AmplDescription& d = AmplTypes::Description();
    if (key == "Amplifier_TO_AutoCFast") {
        d.TimeoutCFast = seconds;
    } else if (key == "Amplifier_TO_AutoOffset") {
        d.TimeoutZero = seconds;
    } else if (key == "Amplifier_TO_AutoGLeak") {
        d.TimeoutGLeak = seconds;
    } else if (key == "Amplifier_TO_AutoCSlow") {
        const KorvStorage::WriteLock lock;
        KorvStorage::WorkingState().CSlowTimeout = seconds;
    }
}

void Amplifier::initTests()
{
    if (m_testUt)
        m_testUt->makeCurrent();
}
