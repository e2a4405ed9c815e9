/*
 * Runs the test pulse dialog: it prepares the controls, decides whether a pulse, a test series or
 * noise is on, and draws the current and voltage responses of the amplifiers taking part. Control
 * events and toggles lead to applyPulse or to fields guarded by m_paramMutex, and takeParams
 * copies those fields into one snapshot. Controls are found by key; keys count amplifiers from 1,
 * the arrays from 0. Drawing can be asked for from another thread, which then waits until the GUI
 * thread has drawn or the program quits. initGUI must have built the windows and trace items
 * before there is anything to draw into.
 */
#include "amplifier/windows/TestPulse.h"

#include "amplifier/control/KorvStorage.h"
#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/ActionQueue.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "app/Sound.h"
#include "app/ToggleButton.h"
#include "acquisition/AmplSettingsBlock.h"
#include "acquisition/Boards.h"
#include "base/LinkRegister.h"
#include "base/NumberParse.h"
#include "graphics/GraphLayer.h"
#include "graphics/GraphicsWindow.h"
#include "graphics/TraceColor.h"
#include "graphics/VectorItem.h"
#include "graphics/Viewport.h"
#include "graphics/WorldRange.h"
#include "settings/SetupDialog.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cfloat>
#include <cmath>

using namespace TestPulseCalc;

namespace {

// The pulse needs an interface to play on: under simulated hardware its toggle and the
// protocol buttons are off, and their tool tip says why rather than leaving a dead button.
void MarkPulseControls(TestPulseForm& form, bool virtualHardware)
{
    static const char kNeedsInterface[] =
        "The test pulse needs an interface: it is off while \"Simulate Amplifier\" is chosen.";
    // The casts give the braced list a single element type; the loop could not deduce one from
    // pointers to different widget classes.
    for (QWidget* w : {static_cast<QWidget*>(form.TestPulse_PulseOn), static_cast<QWidget*>(form.TestPulse_Setup),
                       static_cast<QWidget*>(form.TestPulse_Seal), static_cast<QWidget*>(form.TestPulse_WholeCell)}) {
        w->setEnabled(!virtualHardware);
        // An empty tip removes the explanation again once real hardware is chosen.
        w->setToolTip(virtualHardware ? QString::fromLatin1(kNeedsInterface) : QString());
    }
}

// A QPointer turns null when the window is destroyed, so instance() then returns null instead of a
// dangling pointer.
QPointer<TestPulse> gWindow;

const char* const kButtonStyle =
    "QToolButton {background-color: rgb(247, 255, 153); border-style: outset; border-radius: 10px; "
    "border-width: 2px; border-color: gray;}     QToolButton::pressed {background-color: rgb(255,255,100);}";

// Joins a stem and a number: Key("TestPulse_Amplitude", 3) is "TestPulse_Amplitude3". The number
// is the amplifier counted from 1, so array accesses beside it use k - 1.
QByteArray Key(const char* stem, int k) { return QByteArray(stem) + QByteArray::number(k); }

// Gives null for a missing action, for one without widgets and for a widget already deleted.
// Callers can pass the result straight to qobject_cast, which accepts null.
QWidget* FirstWidget(Action* a)
{
    if (!a)
        return nullptr;
    const QList<QPointer<QWidget>> ws = a->widgets();
    return ws.isEmpty() ? nullptr : ws.first().data();
}

}  // namespace

// The table is a function-local static, so it exists from the first call, whatever order the
// program's static objects are initialised in. An entry may be unset; test it before calling, as
// readAdcAndUpdate does.
TestPulse::Links& TestPulse::links()
{
    static Links l;
    return l;
}
QG_LINK_TABLE("TestPulse", &TestPulse::links(),
              startProtocolByName, startSequenceByName, pipetteHolding, channelScaling, setSealResistance,
              sealResistance, refreshMonitor, monitorReading, evaluateParameter, monitorSelection,
              updateClipping, setFilterForBandwidth, setVFilterForBandwidth, updateAmplLabels, flushAmplifier,
              beep);

TestPulse* TestPulse::instance() { return gWindow.data(); }

TestPulse::TestPulse(ActionPool* program) : CoreDialog(program)
{
    m_tweakMenu = new QMenu(this);
    m_soundOptionsAction = new QAction(QStringLiteral("Sound Options"), m_tweakMenu);
    m_zapOptionsAction = new QAction(QStringLiteral("Zap Options"), m_tweakMenu);
    m_soundOptionsAction->setCheckable(true);
    m_zapOptionsAction->setCheckable(true);
    // setupUi creates the child widgets, so it has to come before the search below that indexes
    // them by name.
    m_form.setupUi(this);
    // Builds the name index that checked(), boxValue() and initWidgets() look up. Widgets with
    // other name prefixes are left out and cannot be found through it.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->objectName().startsWith(QLatin1String("TestPulse_")) ||
            w->objectName().startsWith(QLatin1String("Configuration_")))
            m_byName.insert(w->objectName().toLatin1(), w);
    m_sound = new Sound();
    // Parenting hands the sound object to Qt's ownership, which is why the destructor does not
    // delete it.
    m_sound->setParent(this);
    m_pstate = PState::instance();
    // The first window constructed becomes the one instance() returns; a later one does not
    // replace it while it lives.
    if (!gWindow)
        gWindow = this;
    // The trailing parentheses zero the samples. There are two buffers per amplifier, and the
    // destructor frees them with the same count.
    for (int i = 0; i < 2 * kAmplifiers; ++i)
        m_samples[i] = new int16_t[kPoints]();
    for (int k = 0; k < kAmplifiers; ++k) {
        // Amplitudes are held unscaled and shown with a factor of 1000, so 0.01 reads as 10 mV.
        m_amplitude[k] = m_vcAmplitude[k] = 0.01;
        m_ccAmplitude[k] = 0;
    }
    updateDaTable();
    m_readoutTimer.start();
    setName(objectName().toLatin1());
    // Quitting stops the core while a drawing hand-off may still wait for this thread.
    if (program && program->metaObject()->indexOfSignal("sigGuiQuits()") >= 0)
        connect(program, SIGNAL(sigGuiQuits()), this, SLOT(prepareQuit()), Qt::DirectConnection);
}

// prepareQuit comes first so that a thread waiting in drawTestPulse is woken before the buffers
// and layers are freed.
TestPulse::~TestPulse()
{
    prepareQuit();
    for (int i = 0; i < 2 * kAmplifiers; ++i)
        delete[] m_samples[i];
    for (int k = 0; k < kAmplifiers; ++k) {
        delete m_layers[k];
        m_layers[k] = nullptr;
    }
}

// ---- small helpers

bool TestPulse::onGuiThread() const { return QThread::currentThread() == thread(); }

// False both when no queue exists and when the queue is there but stopped.
bool TestPulse::coreQueueRuns() const
{
    ActionQueue* q = ActionQueue::instance();
    return q && q->running();
}

// An unknown key, or one naming a widget that is no button, counts as not checked.
bool TestPulse::checked(const char* key) const
{
    auto* b = qobject_cast<QAbstractButton*>(m_byName.value(key));
    return b && b->isChecked();
}

// Returns 0.0 for an unknown key too, so a result of zero does not prove that the box exists.
double TestPulse::boxValue(const char* key) const
{
    auto* d = qobject_cast<DragBox*>(m_byName.value(key));
    return d ? d->value() : 0.0;
}

int32_t TestPulse::listRow() const
{
    ListBox* l = m_form.TestPulse_PulseMode;
    return l ? l->currentIndex() : -1;
}

// Clamped to 1..kAmplifiers, so it can bound loops over the per-amplifier arrays. A set-up
// reporting 0 boards still counts as one amplifier.
int32_t TestPulse::amplBoards() const { return std::max(1, std::min<int>(Setup::amplBoards(), kAmplifiers)); }

// Counts from 0; callers add 1 before making a control key from it.
int32_t TestPulse::currentAmplifier() const { return KorvStorage::WorkingState().AmplifierNumber; }

// The list is filled and emptied under the same mutex, so the size is never read in the middle of
// a change.
int TestPulse::pendingCount()
{
    QMutexLocker g(&m_pendingMutex);
    return m_pendingEnable.size();
}

// Reads the flag without clearing it; checkFilterFactor sets it.
bool TestPulse::filterDirty()
{
    QMutexLocker g(&m_filterMutex);
    return m_filterDirty;
}

// ---- settings

void TestPulse::initWidgets()
{
    ActionPool* pool = program();
    const double max = DBL_MAX;
    // Null when the key is unknown or its widget is not a DragBox.
    auto box = [this](const QByteArray& key) { return qobject_cast<DragBox*>(m_byName.value(key)); };
    // Limits and step are given in stored units and factor leads to the displayed ones: an
    // amplitude of -0.1 to 0.1 with factor 1000 spans -100 to 100 mV in steps of 0.1 mV. The
    // argument order differs from that of setDragFields, so take care when adding a box.
    auto fields = [](DragBox* d, const char* suffix, int mode, double factor, double step, double lo, double hi,
                     int width, int digits) {
        if (!d)
            return;
        d->setDragFields(QString::fromUtf8(suffix), DragBox::NumberMode(mode), width, digits, step, lo, hi,
                         factor, DragBox::None);
    };
    for (int k = 1; k <= kAmplifiers; ++k) {
        DragBox* d = nullptr;
        // The widget bound to the action is preferred; the form's own box serves when there is no
        // program or no bound widget yet.
        if (pool)
            d = qobject_cast<DragBox*>(FirstWidget(pool->actionOf(Key("TestPulse_Amplitude", k)).data()));
        if (!d)
            d = m_form.amplitude[k - 1];
        fields(d, "mV", 1, 1000, 0.0001, -0.1, 0.1, 7, 1);
    }
    fields(box("TestPulse_PulseDur"), "ms", 1, 1000, 0.0001, 0.0001, 1, 7, 1);
    fields(box("TestPulse_FilterFactor"), "", 3, 1, 0.01, 0, 100, 7, 6);
    box("TestPulse_FilterFactor")->setSpecialValueText(QStringLiteral("off"));
    fields(box("TestPulse_IScale"), "x", 1, 1, 0.1, 0.1, max, 6, 1);
    box("TestPulse_IScale")->setKeyStep(2, true);
    fields(box("TestPulse_VScale"), "x", 1, 1, 0.1, 0.1, max, 6, 1);
    box("TestPulse_VScale")->setKeyStep(2, true);
    fields(box("TestPulse_IOffset"), "", 3, 1, 0.01, -max, max, 7, 6);
    box("TestPulse_IOffset")->setKeyStep(0.1, false);
    fields(box("TestPulse_VOffset"), "", 3, 1, 0.01, -max, max, 7, 6);
    box("TestPulse_VOffset")->setKeyStep(0.1, false);
    fields(box("TestPulse_SoundHz"), "Hz/MOhm", 0, 1, 1, 0, 10000, 5, 0);
    box("TestPulse_SoundHz")->setSpecialValueText(QStringLiteral("off"));
    fields(box("TestPulse_SoundVol"), "%", 0, 1, 1, 0, 100, 3, 0);
    box("TestPulse_SoundVol")->setSpecialValueText(QStringLiteral("off"));
    // The product can be negative if the scale is. fabs keeps the lower limit below the upper one
    // in that case.
    const double zapRange = Setup::vcStimScale() * Boards::DacMaxVolts();
    fields(box("TestPulse_ZapAmpl"), "mV", 1, 1000, 0.001, -std::fabs(zapRange), std::fabs(zapRange), 8, 1);
    fields(box("TestPulse_ZapDur"), "ms", 1, 1000, 0.000005, 0.000005, 1, 7, 2);

    m_form.TestPulse_Tweak->setPopupMode(QToolButton::InstantPopup);
    m_tweakMenu->clear();
    m_tweakMenu->addAction(m_soundOptionsAction);
    m_tweakMenu->addAction(m_zapOptionsAction);
    m_form.TestPulse_Tweak->setMenu(m_tweakMenu);

    ListBox* list = m_form.TestPulse_PulseMode;
    list->clear();
    // The row order is part of the logic: row 0 is Double, the fallback in applyPulse, and row 3
    // is the series added below, which applyPulse tests by number. Moving an entry means changing
    // those places and the row and mode conversions too.
    list->addItems({QStringLiteral("Double"), QStringLiteral("Single"), QStringLiteral("Ramp")});
    const QString series = Setup::testSeries(0);
    list->addItem(series);
    list->setItemEnabledByText(false, series);

    for (QToolButton* b : {m_form.TestPulse_Zap, m_form.TestPulse_Setup, m_form.TestPulse_Seal,
                           m_form.TestPulse_WholeCell})
        b->setStyleSheet(QString::fromLatin1(kButtonStyle));
}

void TestPulse::readSettings()
{
    // Runs before any value is loaded, because the mode list must hold its rows before
    // setCurrentIndex can select one.
    initWidgets();
    const QString file = settingsFile();
    std::unique_ptr<QSettings> s;
    // Without a file name s stays null and val returns the defaults, so the same code below also
    // sets up a first start.
    if (!file.isEmpty()) {
        s.reset(new QSettings(file, QSettings::IniFormat));
        s->beginGroup(QString::fromLatin1(name()));
    }
    auto val = [&s](const QString& key, const QVariant& def) { return s ? s->value(key, def) : def; };

    const bool showSound = val(QStringLiteral("ShowSound"), false).toBool();
    const bool showZap = val(QStringLiteral("ShowZap"), false).toBool();
    m_soundOptionsAction->setChecked(showSound);
    m_zapOptionsAction->setChecked(showZap);
    // The groups are shown or hidden directly: the toggled signals are connected later, in
    // initGUI, and setChecked emits nothing when the state is unchanged.
    m_form.SoundGroup->setVisible(showSound);
    m_form.ZapGroup->setVisible(showZap);

    {
        // Another thread may read the amplitudes through takeParams. Amplifiers beyond
        // amplBoards() keep the values the constructor gave them.
        QMutexLocker g(&m_paramMutex);
        for (int i = 0; i < amplBoards(); ++i) {
            m_amplitude[i] = val(QStringLiteral("Amplitude/%1").arg(i), 0.01).toDouble();
            m_vcAmplitude[i] = val(QStringLiteral("VCAmplitude/%1").arg(i), 0.01).toDouble();
            m_ccAmplitude[i] = val(QStringLiteral("CCAmplitude/%1").arg(i), 0).toDouble();
        }
    }
    syncAmplitudes();

    if (m_sound) {
        m_form.TestPulse_SoundOn->setChecked(val(QStringLiteral("SoundOn"), false).toBool());
        m_form.TestPulse_SoundHz->setValue(val(QStringLiteral("SoundFreq"), 100.0).toDouble());
        m_form.TestPulse_SoundVol->setValue(val(QStringLiteral("SoundVol"), 100.0).toDouble());
    }

    // Simulated hardware overrides the stored switch: the pulse starts off even if it was on when
    // the settings were written.
    if (PState::VirtualHardware()) {
        m_form.TestPulse_PulseOn->setChecked(false);
        MarkPulseControls(m_form, true);
    } else {
        m_form.TestPulse_PulseOn->setChecked(val(QStringLiteral("PulseOn"), true).toBool());
    }

    m_form.TestPulse_PulseDur->setValue(val(QStringLiteral("TestDuration"), 0.005).toDouble());
    bool ok = false;
    // A missing key gives 2. Text that is not a number leaves ok false, and values such as -1 or
    // 300 do not fit the byte; these end as ModeNone, while 0 to 255 goes through ClampShape.
    const int shape = val(QStringLiteral("TestShape"), 2).toInt(&ok);
    {
        QMutexLocker g(&m_paramMutex);
        // Anything but a known mode is "no pulse": an unknown byte would index past the list.
        m_mode = ok && shape >= 0 && shape <= 255 ? ClampShape(shape) : uint8_t(ModeNone);
        m_noise = val(QStringLiteral("TestNoise"), false).toBool();
    }
    // The two buttons mirror m_noise, while m_mode is kept beside it, so the shape is still known
    // while noise is chosen.
    m_form.TestPulse_ShapeOn->setChecked(!m_noise);
    m_form.TestPulse_NoiseOn->setChecked(m_noise);
    m_form.TestPulse_PulseMode->setCurrentIndex(RowOfMode(m_mode));

    m_form.TestPulse_FilterFactor->setValue(val(QStringLiteral("FilterFactor"), 5.0).toDouble());
    m_form.TestPulse_VScale->setValue(val(QStringLiteral("TestVScale"), 10.0).toDouble());
    m_form.TestPulse_VOffset->setValue(val(QStringLiteral("TestVOffset"), 0.5).toDouble());
    m_form.TestPulse_IScale->setValue(val(QStringLiteral("TestIScale"), 1.0).toDouble());
    m_form.TestPulse_IOffset->setValue(val(QStringLiteral("TestIOffset"), 0.0).toDouble());
    m_form.TestPulse_TestOverlay->setChecked(val(QStringLiteral("TestOverlay"), false).toBool());
    m_form.TestPulse_ZapDur->setValue(val(QStringLiteral("ZapDur"), 0.0001).toDouble());
    m_form.TestPulse_ZapAmpl->setValue(val(QStringLiteral("ZapAmpl"), 0.4).toDouble());
    m_form.TestPulse_ZapOncell->setChecked(val(QStringLiteral("ZapOnCell"), false).toBool());
    if (s)
        s->endGroup();
    s.reset();

    // The minimum must be set first, since resize takes its height from it.
    setMinHeight();
    resize(width(), minimumHeight());
    CoreDialog::readSettings();
}

// Counterpart of readSettings: group and key names must stay the same in both, or a value silently
// falls back to its default at the next start.
void TestPulse::writeSettings()
{
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        // s lives in this block, so its destructor writes the values out before the base class
        // stores its own part.
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QString::fromLatin1(name()));
        s.setValue(QStringLiteral("ShowSound"), m_soundOptionsAction->isChecked());
        s.setValue(QStringLiteral("ShowZap"), m_zapOptionsAction->isChecked());
        {
            // Just the amplifiers of the present set-up are written; entries a larger set-up left
            // in the file remain there.
            QMutexLocker g(&m_paramMutex);
            for (int i = 0; i < amplBoards(); ++i) {
                s.setValue(QStringLiteral("Amplitude/%1").arg(i), m_amplitude[i]);
                s.setValue(QStringLiteral("VCAmplitude/%1").arg(i), m_vcAmplitude[i]);
                s.setValue(QStringLiteral("CCAmplitude/%1").arg(i), m_ccAmplitude[i]);
            }
        }
        if (m_sound) {
            s.setValue(QStringLiteral("SoundOn"), m_form.TestPulse_SoundOn->isChecked());
            s.setValue(QStringLiteral("SoundFreq"), m_form.TestPulse_SoundHz->value());
            s.setValue(QStringLiteral("SoundVol"), m_form.TestPulse_SoundVol->value());
        }
        s.setValue(QStringLiteral("PulseOn"), m_form.TestPulse_PulseOn->isChecked());
        s.setValue(QStringLiteral("TestDuration"), m_form.TestPulse_PulseDur->value());
        // Stored as a plain number, which readSettings reads back with toInt.
        s.setValue(QStringLiteral("TestShape"), uint(m_mode));
        s.setValue(QStringLiteral("TestNoise"), m_noise);
        s.setValue(QStringLiteral("FilterFactor"), m_form.TestPulse_FilterFactor->value());
        s.setValue(QStringLiteral("TestVScale"), m_form.TestPulse_VScale->value());
        s.setValue(QStringLiteral("TestVOffset"), m_form.TestPulse_VOffset->value());
        s.setValue(QStringLiteral("TestIScale"), m_form.TestPulse_IScale->value());
        s.setValue(QStringLiteral("TestIOffset"), m_form.TestPulse_IOffset->value());
        s.setValue(QStringLiteral("TestOverlay"), m_form.TestPulse_TestOverlay->isChecked());
        s.setValue(QStringLiteral("ZapDur"), m_form.TestPulse_ZapDur->value());
        s.setValue(QStringLiteral("ZapAmpl"), m_form.TestPulse_ZapAmpl->value());
        s.setValue(QStringLiteral("ZapOnCell"), m_form.TestPulse_ZapOncell->isChecked());
        s.endGroup();
    }
    CoreDialog::writeSettings();
}

// Uses the unclamped board count: 4 boards give a minimum of 500, 5 give 600.
void TestPulse::setMinHeight() { setMinimumHeight(Setup::amplBoards() > 4 ? 600 : 500); }

// ---- key bindings

void TestPulse::initGUI()
{
    // A second run would build another set of graphics windows and bind the events twice. The flag
    // is set before the controls are looked up, so a run that ends early is not repeated.
    if (m_guiInitialised)
        return;
    m_guiInitialised = true;
    setWindowTitle(QStringLiteral("Test Pulse"));
    ActionPool* pool = program();
    if (!pool)
        return;
    const QList<QByteArray> plain = {"TestPulse_IOffset",     "TestPulse_IScale",   "TestPulse_PulseDur",
                                     "TestPulse_PulseMode",   "TestPulse_PulseOn",  "TestPulse_SoundHz",
                                     "TestPulse_SoundOn",     "TestPulse_SoundVol", "TestPulse_TestOverlay",
                                     "TestPulse_Tweak",       "TestPulse_FilterFactor", "TestPulse_VOffset",
                                     "TestPulse_VScale",      "TestPulse_Zap",      "TestPulse_ZapAmpl",
                                     "TestPulse_ZapDur",      "TestPulse_ZapOncell"};
    pool->setMatchableList(plain, false);
    pool->setVisibleList(plain, true);

    m_form.Configuration_SoundH->hide();
    QWidget* order[] = {m_form.TestPulse_PulseDur, m_form.TestPulse_FilterFactor, m_form.TestPulse_IScale,
                        m_form.TestPulse_VScale,   m_form.TestPulse_IOffset,      m_form.TestPulse_VOffset};
    // StrongFocus accepts the Tab key as well as clicks; without it the tab chain below would pass
    // the box by.
    for (QWidget* w : order)
        w->setFocusPolicy(Qt::StrongFocus);
    // The modulo closes the ring: from the last box, VOffset, Tab returns to PulseDur.
    for (int i = 0; i < 6; ++i)
        setTabOrder(order[i], order[(i + 1) % 6]);

    if (pool->actionOf("Control_TestPulse")) {
        Action* c = pool->actionOf("Control_TestPulse").data();
        pool->connectToggle("Control_TestPulse", this, SLOT(toggleShow(bool)), c->isChecked());
    }
    connect(m_soundOptionsAction, &QAction::toggled, this, &TestPulse::showSoundOptions, Qt::UniqueConnection);
    connect(m_zapOptionsAction, &QAction::toggled, this, &TestPulse::showZapOptions, Qt::UniqueConnection);

    const int n = Setup::amplBoards();
    // The controls of all kAmplifiers are expected, including those hidden because k is above n.
    // If one is missing the loop ends and initGUI returns before the pulse events, the queued
    // signals and the base class are set up.
    bool complete = true;
    for (int k = 1; k <= kAmplifiers && complete; ++k) {
        // Viewport and its scene.
        Action* view = pool->actionOf(Key("TestPulse_Viewport", k)).data();
        auto* vp = qobject_cast<Viewport*>(FirstWidget(view));
        if (!view || !vp) {
            complete = false;
            break;
        }
        view->setMatchable(false);
        vp->setToolTip(QString());
        auto* gw = new GraphicsWindow(vp, 0);
        view->bindGraphicsWindow(gw);
        gw->completeLayout();
        gw->setRubberZoom(false);
        gw->setWheelZoom(0);
        gw->addGrid();
        gw->update();
        m_windows[k - 1] = gw;
        // The layer stays with this dialog, whose destructor deletes it.
        auto* layer = new GraphLayer(gw);
        m_layers[k - 1] = layer;
        // Each amplifier has a pair of responses, current at the even index and voltage at the odd
        // one: k = 3 gets 4 and 5. This is a starting assignment; drawTestPulse points the items
        // at their data again with setTrace.
        auto* ci = new VectorItem(gw, VectorItem::Float, 0, 1, m_responses[2 * (k - 1)], m_points);
        ci->setLineStyle(int(Qt::SolidLine));
        ci->setColor(TraceColor::colorOf(0));
        ci->setSlot(0);
        // The item keeps a vertical range of its own, as current and voltage share one window but
        // differ in scale.
        ci->followsWindow = 0;
        auto* vi = new VectorItem(gw, VectorItem::Float, 0, 1, m_responses[2 * (k - 1) + 1], m_points);
        vi->setLineStyle(int(Qt::SolidLine));
        vi->setColor(TraceColor::colorOf(1));
        vi->setSlot(1);
        vi->followsWindow = 0;
        m_currentItems[k - 1] = ci;
        m_voltageItems[k - 1] = vi;
        layer->addItem(ci, -1);
        layer->addItem(vi, -1);
        layer->setWindow(gw);
        gw->setViewVisible(k <= n);

        pool->connectToggle(Key("Amplifier_Ampl", k), this, SLOT(setActiveAmplifier_Amplifier(bool)), k == 1);

        Action* frame = pool->actionOf(Key("TestPulse_ViewFrame", k)).data();
        auto* vf = qobject_cast<ViewFrame*>(FirstWidget(frame));
        if (!frame || !vf) {
            complete = false;
            break;
        }
        frame->setMatchable(false);
        frame->setVisible(k <= n);
        connect(vf, &ViewFrame::sigClicked, this, &TestPulse::setActiveAmplifier_Frame, Qt::UniqueConnection);

        Action* check = pool->actionOf(Key("TestPulse_ViewCheck", k)).data();
        if (!check || !qobject_cast<QCheckBox*>(FirstWidget(check))) {
            complete = false;
            break;
        }
        check->setMatchable(false);
        check->setVisible(k <= n);
        // The boxes start ticked for the amplifiers of the set-up, in step with initChannels,
        // which enables the same ones.
        check->setCheck(k <= n);

        Action* amp = pool->actionOf(Key("TestPulse_Amplitude", k)).data();
        auto* box = qobject_cast<DragBox*>(FirstWidget(amp));
        if (!amp || !box) {
            complete = false;
            break;
        }
        amp->setMatchable(false);
        amp->setVisible(k <= n);
        connect(box, &DragBox::sigInDrag, this, &TestPulse::setActiveAmplifier_Amplitude, Qt::UniqueConnection);

        // One slot serves all amplitude boxes and finds its amplifier from the number at the end
        // of the sender's key.
        pool->connectValueChange(Key("TestPulse_Amplitude", k), this, SLOT(setAmplitude(double)));
        pool->connectToggle(Key("TestPulse_ViewCheck", k), this, SLOT(enableAmplifier(bool)), k <= n);
    }
    if (!complete)
        return;

    // The stored number counts from 0, the frame keys from 1.
    setActiveFrame(currentAmplifier() + 1);

    // Posts a control's own event text, so that a handler just connected also runs for the state
    // the control already has. The calls below therefore come after the matching connectCoreEvent;
    // posted earlier, the event would miss its handler.
    auto post = [pool](const char* key) {
        if (Action* a = pool->actionOf(key).data()) {
            const QByteArray text = a->eventText();
            if (!text.isEmpty())
                emit pool->sigPostEvent(text);
        }
    };
    pool->connectCoreEvent("TestPulse_PulseOn", this, &TestPulse::setPulseOnEvent);
    if (m_pstate) {
        connect(m_pstate, &PState::sigAcquiring, this, &TestPulse::setPulseOff, Qt::UniqueConnection);
        connect(m_pstate, &PState::sigVirtualHWChanged, this, &TestPulse::reEnable, Qt::UniqueConnection);
    }
    post("TestPulse_PulseOn");
    pool->connectCoreEvent("TestPulse_ShapeOn", this, &TestPulse::setShapeOn);
    pool->connectCoreEvent("TestPulse_NoiseOn", this, &TestPulse::setNoiseOnEvent);
    post("TestPulse_ShapeOn");
    post("TestPulse_NoiseOn");
    m_form.TestPulse_PulseMode->setEditable(false);
    m_form.TestPulse_PulseMode->setInsertPolicy(QComboBox::InsertAtCurrent);
    pool->connectCoreEvent("TestPulse_PulseMode", this, &TestPulse::setPulseModeEvent);
    post("TestPulse_PulseMode");
    pool->connectToggle("TestPulse_TestOverlay", this, SLOT(setOverlay(bool)),
                        m_form.TestPulse_TestOverlay->isChecked());
    pool->connectValueChange("TestPulse_FilterFactor", this, SLOT(checkFilterFactor(double)));
    pool->connectCoreEvent("TestPulse_SoundOn", this, &TestPulse::coreSoundOn);
    pool->connectCoreEvent("TestPulse_SoundVol", this, &TestPulse::coreSoundVol);
    pool->connectCoreEvent("TestPulse_SoundHz", this, &TestPulse::coreSoundHz);
    post("TestPulse_SoundOn");
    post("TestPulse_SoundVol");
    post("TestPulse_SoundHz");
    pool->connectCoreEvent("TestPulse_Zap", this, &TestPulse::zap);
    pool->connectToggle("TestPulse_ZapOncell", this, SLOT(zapOnCell(bool)), m_form.TestPulse_ZapOncell->isChecked());

    // The drawing hand-off is our own (finishDrawing), so that quitting can end the wait.
    connect(this, &TestPulse::sigDrawTestPulse, this, &TestPulse::drawTestPulse, Qt::QueuedConnection);
    connect(this, &TestPulse::sigUpdateSettings, this, &TestPulse::updateSettings, Qt::QueuedConnection);
    // readOnlyPulseMode and clearVectItems emit these signals when called off the GUI thread. The
    // queued connection then runs the same method again on the GUI thread, where it may touch
    // widgets.
    connect(this, &TestPulse::sigReadOnlyPulseMode, this, &TestPulse::readOnlyPulseMode, Qt::QueuedConnection);
    connect(this, &TestPulse::sigClearVectItems, this, &TestPulse::clearVectItems, Qt::QueuedConnection);

    pool->connectCoreEvent("TestPulse_CoreUpdateAmplUnits", this, &TestPulse::coreUpdateAmplUnits);
    CoreDialog::initGUI();
    updateDaTable();
    initChannels();
}

void TestPulse::initChannels()
{
    const int n = amplBoards();
    QMutexLocker g(&m_paramMutex);
    // All amplifiers start enabled, and count and list are set together: later code relies on
    // m_enabledCount matching the true entries.
    m_enabledCount = n;
    m_enabled.clear();
    for (int k = 0; k < n; ++k)
        m_enabled.append(true);
    // Each amplifier pulses on the channels its stored state was given; one without a stored
    // state (a single amplifier before its start-up) takes the configured channels.
    // The stored states are copied under the store's lock: the core thread writes them.
    for (int k = 0; k < kAmplifiers; ++k) {
        KorvState s;
        // The test on k comes first, so amplifiers outside the set-up never take a stored state
        // and get the configured channels.
        const bool have = k < n && KorvStorage::CopyAmplifier(k, s);
        // A negative channel number means that none is assigned. One such value rejects the whole
        // stored set, so stored and configured channels are not mixed within an amplifier.
        if (have && s.StimDa >= 0 && s.AdCurrent >= 0 && s.AdVoltage >= 0) {
            m_daChannel[k] = s.StimDa;
            m_adChannels[k][0] = s.AdCurrent;
            m_adChannels[k][1] = s.AdVoltage;
        } else {
            m_daChannel[k] = int16_t(Setup::holdOut());
            m_adChannels[k][0] = int16_t(Setup::currentIn());
            m_adChannels[k][1] = int16_t(Setup::voltageIn());
        }
    }
    // The lock is released by hand because the guard would otherwise hold it through
    // updateDaTable.
    g.unlock();
    updateDaTable();
}

// Rebuilds the list of output buffers: one per amplifier, with the trigger buffer placed right
// after the enabled ones. It depends on m_enabled and the board counts, so it has to run again
// whenever either changes.
void TestPulse::updateDaTable()
{
    for (int k = 0; k < kAmplifiers; ++k)
        m_daBufferTable[k] = m_daBuffers[k];
    // The table has one entry more than there are amplifiers; it stays null unless the trigger
    // buffer lands there.
    m_daBufferTable[kAmplifiers] = nullptr;
    const int n = amplBoards();
    const int m = Setup::amplBoards2();
    // Leaves the table without a trigger buffer when n exceeds m by 4 or more and m is not 1 to 3.
    // For example, n = 4 with m = 0 returns here, while n = 6 with m = 2 goes on.
    if (n - m >= 4 && (m < 1 || m > 3))
        return;
    const int d = int(std::count(m_enabled.begin(), m_enabled.end(), false));
    // With 3 amplifiers and one disabled the slot is 2, so the trigger buffer replaces the third
    // entry. With all enabled it goes to entry 3, behind the last amplifier. The clamp keeps the
    // index inside the table.
    const int slot = std::max(0, std::min(n - d, kAmplifiers));
    m_daBufferTable[slot] = m_triggerBuffer;
}

// ---- taking part

void TestPulse::enableAmplifier(bool on)
{
    // The amplifier is known just from the sender, so a direct call, which has no sender, does
    // nothing.
    auto* a = qobject_cast<Action*>(sender());
    if (!a || !a->key().startsWith("TestPulse_ViewCheck"))
        return;
    const int k = TrailingAmplifier(a->key(), amplBoards());
    if (k == 0)
        return;
    // Unticking is refused when a single amplifier is left enabled, as the pulse needs at least
    // one. Ticking is accepted in any case.
    if (on || m_enabledCount != 1) {
        {
            QMutexLocker g(&m_pendingMutex);
            // The request is queued rather than applied, so a running pulse keeps its set of
            // channels. With the pulse off there is nothing to wait for and it is applied at once.
            m_pendingEnable.append(k);
        }
        if (!m_form.TestPulse_PulseOn->isChecked())
            applyPendingEnable();
    } else if (program()) {
        // Puts the tick back, since the refused click has already changed the box.
        program()->syncCheck(a->key(), true);
    }
}

// Handles one queued request per call, oldest first; a caller with several waiting must call it
// again.
void TestPulse::applyPendingEnable()
{
    int k = 0;
    {
        QMutexLocker g(&m_pendingMutex);
        if (m_pendingEnable.isEmpty())
            return;
        k = m_pendingEnable.takeFirst();
    }
    ActionPool* pool = program();
    Action* check = pool ? pool->actionOf(Key("TestPulse_ViewCheck", k)).data() : nullptr;
    if (!check)
        return;
    auto* box = qobject_cast<QAbstractButton*>(FirstWidget(check));
    // The box is read now, not when the request was queued. After a quick off and on, both
    // requests apply the final state, on.
    const bool c = box ? box->isChecked() : check->value().toBool();
    pool->setEnabled(Key("TestPulse_Amplitude", k), c);
    pool->setEnabled(Key("TestPulse_Viewport", k), c);
    bool clear = false;
    {
        QMutexLocker g(&m_paramMutex);
        // The count moves only if the list entry really changes, so a repeated request for the
        // same amplifier is not counted twice. It stays between 1 and amplBoards().
        if (c) {
            if (m_enabledCount < amplBoards() && k - 1 < m_enabled.size() && !m_enabled[k - 1])
                ++m_enabledCount;
        } else if (m_enabledCount > 1 && k - 1 < m_enabled.size() && m_enabled[k - 1]) {
            --m_enabledCount;
            clear = true;
        }
        if (k - 1 < m_enabled.size())
            m_enabled[k - 1] = c;
    }
    // The last trace would otherwise remain on screen, since drawTestPulse skips disabled
    // amplifiers. The call is made after the lock has been released.
    if (clear)
        clearVectItems(k - 1);
    updateDaTable();
}

// Turns the n-th enabled amplifier into its index: with true, false, true, n = 0 gives 0, n = 1
// gives 2 and n = 2 gives -1. The list of the pulse in use goes before m_enabled, so a change made
// meanwhile does not shift responses to the wrong amplifier.
int32_t TestPulse::enabledIndex(int32_t n) const
{
    const QList<bool>& list = m_inUse.enabled.isEmpty() ? m_enabled : m_inUse.enabled;
    int32_t seen = -1;
    for (int i = 0; i < list.size(); ++i)
        if (list[i] && ++seen == n)
            return i;
    return -1;
}

// ---- active amplifier

void TestPulse::setActiveFrame(int32_t a)
{
    // The new style sheet replaces the previous one as a whole, which also takes the colour off
    // the frame marked before. For a = 2 it selects QFrame#TestPulse_ViewFrame2.
    setStyleSheet(QStringLiteral("QFrame#%1 { background-color: rgb( 210, 230, 255 ) }")
                      .arg(QString::fromLatin1(Key("TestPulse_ViewFrame", a))));
}

void TestPulse::setActiveAmplifier_Amplifier(bool on)
{
    // Switching amplifiers also reports the one being switched off; that half is ignored and the
    // newly checked one moves the mark.
    if (!on)
        return;
    auto* a = qobject_cast<Action*>(sender());
    if (!a || !a->key().startsWith("Amplifier_Ampl"))
        return;
    if (const int k = TrailingAmplifier(a->key(), Setup::amplBoards()))
        setActiveFrame(k);
}

void TestPulse::setActiveAmplifier_Amplitude(bool inDrag)
{
    // Acts when a drag begins, so adjusting an amplitude also makes its amplifier the active one.
    if (!inDrag)
        return;
    auto* box = qobject_cast<DragBox*>(sender());
    if (!box || !box->objectName().startsWith(QLatin1String("TestPulse_Amplitude")))
        return;
    const int k = TrailingAmplifier(box->objectName().toLatin1(), Setup::amplBoards());
    if (k == 0)
        return;
    // Selects the amplifier for the rest of the program, while setActiveFrame merely colours this
    // window and so works without a program too.
    if (program())
        program()->setCheck(Key("Amplifier_Ampl", k), true);
    setActiveFrame(k);
}

void TestPulse::setActiveAmplifier_Frame()
{
    auto* frame = qobject_cast<ViewFrame*>(sender());
    if (!frame || !frame->objectName().startsWith(QLatin1String("TestPulse_ViewFrame")))
        return;
    const int k = TrailingAmplifier(frame->objectName().toLatin1(), Setup::amplBoards());
    if (k == 0)
        return;
    if (program())
        program()->setCheck(Key("Amplifier_Ampl", k), true);
    setActiveFrame(k);
}

// ---- amplitudes

void TestPulse::setAmplitude(double value)
{
    auto* a = qobject_cast<Action*>(sender());
    if (!a || !a->key().startsWith("TestPulse_Amplitude"))
        return;
    const int k = TrailingAmplifier(a->key(), amplBoards());
    if (k == 0)
        return;
    const int i = k - 1;
    KorvState s;
    // The state is copied before m_paramMutex is taken, so the parameter lock is held just for the
    // assignments.
    const bool have = KorvStorage::CopyAmplifier(i, s);
    QMutexLocker g(&m_paramMutex);
    m_amplitude[i] = value;
    if (have) {
        // Mode 2 keeps its amplitude in the cc set, other modes in the vc set, so changing one
        // leaves the other as it was. Without a stored state the mode is unknown and just the
        // amplitude in use changes.
        if (s.Mode == 2)
            m_ccAmplitude[i] = value;
        else
            m_vcAmplitude[i] = value;
    }
}

void TestPulse::setDragItem(const QByteArray& itemName, const QString& suffix, int32_t numberMode,
                            int32_t totalLength, int32_t digits, double step, double minimum, double maximum,
                            double guiFactor, int32_t zeroMode)
{
    // The one item name handled here stands for the amplitude box of the current amplifier; other
    // names are ignored.
    if (itemName != "PulseAmpItem" || !program())
        return;
    const int k = currentAmplifier() + 1;
    auto* box = qobject_cast<DragBox*>(FirstWidget(program()->actionOf(Key("TestPulse_Amplitude", k)).data()));
    if (!box)
        return;
    // 0 maps to None and 1 to Off; any other value gives Dashes.
    const DragBox::ZeroType z = zeroMode == 0 ? DragBox::None : zeroMode == 1 ? DragBox::Off : DragBox::Dashes;
    box->setDragFields(suffix, DragBox::NumberMode(numberMode), totalLength, digits, step, minimum, maximum,
                       guiFactor, z);
}

// ---- switching the pulse

void TestPulse::applyPulse(bool noise, int32_t m)
{
    // When the series does not start, the list goes back to row 0 and the double pulse takes its
    // place, so the steps below see a mode that can run.
    if (m == ModeSeries && !runTestSeries(false, QByteArray())) {
        m_form.TestPulse_PulseMode->syncIndex(0);
        m = ModeDouble;
    }
    // The pulse is stopped before its parameters change, and stopPulse is called before the lock
    // is taken. With nothing changed the pulse is not interrupted and just the controls are
    // brought in line.
    if (noise != m_noise || m != m_mode) {
        stopPulse();
        QMutexLocker g(&m_paramMutex);
        m_noise = noise;
        m_mode = uint8_t(m);
    }
    if (m != ModeSeries)
        syncAmplitudes();
    // Noise counts as on even with ModeNone, as it needs no pulse shape.
    const bool on = m != ModeNone || noise;
    ActionPool* pool = program();
    if (pool)
        pool->syncCheck("TestPulse_PulseOn", on);
    if (on && pool) {
        if (noise) {
            pool->syncCheck("TestPulse_NoiseOn", true);
        } else {
            pool->syncCheck("TestPulse_ShapeOn", true);
            m_form.TestPulse_PulseMode->syncIndex(RowOfMode(m));
        }
        // A shape has no effect during noise, so its list is disabled then.
        pool->setEnabled("TestPulse_PulseMode", !noise);
    }
    // Row 3 is the series, the one entry whose text may be edited.
    readOnlyPulseMode(listRow() != 3);
    updateAmplUnits();
    if (m_pstate) {
        m_pstate->setTesting(on);
        // setPulseOn reads this flag to tell an acquisition made by the test series from any
        // other.
        m_pstate->setTestSeriesOn(m == ModeSeries);
    }
}

void TestPulse::setPulseOn(bool on)
{
    // A running acquisition blocks the pulse, except when the test series is what acquires;
    // without that exception the series would switch itself off.
    const bool acquiring = m_pstate && m_pstate->acquiring() && !m_pstate->testSeriesOn();
    if (!on || acquiring || PState::VirtualHardware()) {
        applyPulse(false, ModeNone);
        return;
    }
    if (m_form.TestPulse_ShapeOn->isChecked())
        applyPulse(false, ModeOfRow(listRow()));
    else if (m_form.TestPulse_NoiseOn->isChecked()) {
        // Noise is applied only with the pulse switch itself on; otherwise just the displayed
        // units are refreshed.
        if (m_form.TestPulse_PulseOn->isChecked())
            applyPulse(true, m_mode);
        else
            updateAmplUnits();
    }
}

void TestPulse::setPulseOnEvent(const QByteArray& text)
{
    if (!text.startsWith("TestPulse_PulseOn"))
        return;
    // The state is the last word of the event text; anything but "true" switches off.
    setPulseOn(LastWord(text) == "true");
}

void TestPulse::setShapeOn(const QByteArray& text)
{
    if (!text.startsWith("TestPulse_ShapeOn"))
        return;
    if (program())
        program()->setEnabled("TestPulse_PulseMode", LastWord(text) == "true");
    // Goes through setPulseMode, so a running pulse is set anew from whichever of the two buttons
    // is checked now.
    setPulseMode(listRow());
}

void TestPulse::setNoiseOnEvent(const QByteArray& text)
{
    if (!text.startsWith("TestPulse_NoiseOn"))
        return;
    setNoiseOn(LastWord(text) == "true");
}

void TestPulse::setNoiseOn(bool on)
{
    // The "false" event needs no action on the pulse, because the Shape button has an event of its
    // own that sets the new state.
    if (on && m_form.TestPulse_PulseOn->isChecked())
        applyPulse(true, m_mode);
    else
        updateAmplUnits();
}

void TestPulse::setPulseModeEvent(const QByteArray& text)
{
    if (!text.startsWith("TestPulse_PulseMode"))
        return;
    QByteArray word = LastWord(text);
    // The word may carry text in brackets after the number: "1(Single)" is cut to "1" before it is
    // converted.
    const int cut = word.indexOf('(');
    if (cut >= 0)
        word.truncate(cut);
    int32_t row = 0;
    // Here -1 from TextToInt means success; any other result selects row 0.
    if (TextToInt(word, &row) != -1)
        row = 0;
    setPulseMode(row);
}

void TestPulse::setPulseMode(int row)
{
    // With the pulse on, row is not used: setPulseOn reads the row from the list itself. With the
    // pulse off, row just decides whether the entry can be edited, and nothing starts.
    if (m_form.TestPulse_PulseOn->isChecked()) {
        setPulseOn(true);
    } else {
        updateAmplUnits();
        readOnlyPulseMode(ModeOfRow(row) != ModeSeries);
    }
}

void TestPulse::setPulseOff(bool acquiring)
{
    // The end of an acquisition is ignored, so the pulse stays off until it is switched on again.
    if (acquiring)
        applyPulse(false, ModeNone);
}

void TestPulse::reEnable(bool virtualHardware)
{
    // Switched off in both directions: going back to real hardware enables the controls but does
    // not start a pulse by itself.
    m_form.TestPulse_PulseOn->setChecked(false);
    MarkPulseControls(m_form, virtualHardware);
}

void TestPulse::readOnlyPulseMode(bool readOnly)
{
    if (!onGuiThread()) {
        emit sigReadOnlyPulseMode(readOnly);
        return;
    }
    // A combo box has a line edit only while it is editable, so for a fixed list this does
    // nothing.
    if (QLineEdit* e = m_form.TestPulse_PulseMode->lineEdit())
        e->setReadOnly(readOnly);
}

// ---- drawing

void TestPulse::drawTestPulse()
{
    if (!onGuiThread()) {
        if (!isVisible())
            return;
        // The responses must not be refilled while they are drawn: wait for the GUI thread,
        // but give up when the program quits, so that the core can stop.
        QMutexLocker g(&m_drawMutex);
        // Set under the mutex and before the signal, so the GUI thread cannot report the end of a
        // drawing that is not yet marked as pending.
        m_drawPending = true;
        emit sigDrawTestPulse();
        // wait releases the mutex while it sleeps. The loop guards against wake-ups without a
        // finished drawing, and the 50 ms limit makes it look at m_stopping again even if no
        // wake-up comes.
        while (m_drawPending && !m_stopping.load())
            m_drawDone.wait(&m_drawMutex, 50);
        m_drawPending = false;
        return;
    }
    // Closed since the core asked (by the user, or put away by the arrangement): nothing to
    // draw, but the core waits for the drawing to end.
    if (!isVisible()) {
        finishDrawing();
        return;
    }
    // Count and list come from the snapshot of the pulse in use, so a box ticked since then does
    // not alter which response belongs to whom.
    const int count = m_inUse.enabledCount;
    for (int n = 0; n < count; ++n) {
        const int a = enabledIndex(n);
        if (a < 0 || a >= m_inUse.enabled.size() || !m_inUse.enabled[a])
            continue;
        const KorvState* st = KorvStorage::GetAmplifier(a);
        if (!st)
            break;
        const bool cc = st->Mode == 2;
        GraphicsWindow* gw = m_windows[a];
        // Full height of the plot in channel units: twice the converter's limit times the channel
        // factor, divided by the display scale. With a limit of 10, a factor of 1 and a scale of
        // 10 it is 2. An unknown channel counts with factor 1, and a scale of 0 or less is taken
        // as 1.
        auto span = [](int ch, double scale) {
            const SetupDialog::IoChannel* io = adIo(ch);
            const double f = io ? io->factor : 1.0;
            return 2 * std::fabs(Boards::AdcMaxVolts() * f) / (scale > 0 ? scale : 1);
        };
        if (VectorItem* vi = m_voltageItems[a]) {
            const int ch = m_adList[2 * n + 1];
            const double s = span(ch, m_form.TestPulse_VScale->value());
            // g is the part of the span below zero. Offset 0 gives half, a range of -s/2 to s/2;
            // offset 0.5 gives 0.75 s, so the range runs from -0.75 s to 0.25 s and the zero line
            // sits higher.
            const double g = (m_form.TestPulse_VOffset->value() * 0.5 + 0.5) * s;
            const worldRange r(0, -g, m_totalDuration, s - g);
            if (r != vi->ownRange) {
                // The window's axis follows one trace: the voltage in mode 2, the current
                // otherwise. The other trace is scaled by its own range alone.
                if (cc && gw)
                    gw->setWorldRange(r);
                vi->setWorldRange(r, false);
            }
            // Responses are packed by enabled order n, items by amplifier a. With amplifiers 0 and
            // 2 enabled, amplifier 2 is n = 1 and shows responses 2 and 3.
            vi->setTrace(0, m_totalDuration, m_responses[2 * n + 1], m_points);
        }
        if (VectorItem* ci = m_currentItems[a]) {
            const int ch = m_adList[2 * n];
            const double s = span(ch, m_form.TestPulse_IScale->value());
            const double g = (m_form.TestPulse_IOffset->value() * 0.5 + 0.5) * s;
            const worldRange r(0, -g, m_totalDuration, s - g);
            if (gw) {
                const SetupDialog::IoChannel* io = adIo(ch);
                // The unit is a fixed-size character field that may be full without a closing
                // zero; qstrnlen keeps the read inside it.
                const QByteArray unit = io ? QByteArray(io->unit, int(qstrnlen(io->unit, sizeof io->unit))) : QByteArray();
                gw->setGridTexts("s", unit, 0);
            }
            if (r != ci->ownRange) {
                if (!cc && gw)
                    gw->setWorldRange(r);
                ci->setWorldRange(r, false);
            }
            ci->setTrace(0, m_totalDuration, m_responses[2 * n], m_points);
        }
        if (gw)
            gw->update();
    }
    // Comes after the last trace has been taken over: from here on the waiting thread may refill
    // the responses.
    finishDrawing();
}

void TestPulse::finishDrawing()
{
    // Clearing the flag under the mutex ensures that the waiting thread either sees it cleared or
    // is already asleep and gets the wake-up.
    QMutexLocker g(&m_drawMutex);
    m_drawPending = false;
    m_drawDone.wakeAll();
}

void TestPulse::prepareQuit()
{
    // Set before the wake-up below, so that a thread which wakes, or is about to wait, finds it
    // and gives up.
    m_stopping = true;
    // The call can arrive on another thread through the direct connection, and widgets may be
    // touched on the GUI thread only.
    if (onGuiThread())
        m_form.TestPulse_PulseOn->setChecked(false);
    finishDrawing();
}

void TestPulse::clearVectItems(int index)
{
    // The items are null until initGUI has built them, so an early call returns here.
    if (index < 0 || index >= amplBoards() || !m_currentItems[index] || !m_voltageItems[index])
        return;
    if (!onGuiThread()) {
        emit sigClearVectItems(index);
        return;
    }
    if (GraphicsWindow* gw = m_windows[index]) {
        // The background is cleared with the traces, as overlaid sweeps would otherwise stay
        // behind.
        gw->clearBackground();
        m_currentItems[index]->clear();
        m_voltageItems[index]->clear();
        gw->update();
    }
}

void TestPulse::setOverlay(bool on)
{
    // Windows that initGUI did not create are null and skipped. Switching overlay off also wipes
    // what has collected in the background.
    for (GraphicsWindow* gw : m_windows) {
        if (!gw)
            continue;
        gw->setOverlayPainting(on);
        if (!on)
            gw->clearBackground();
    }
}

// ---- readouts, filter factor, reset

void TestPulse::readAdcAndUpdate(bool refresh, bool show, bool measure)
{
    if (refresh) {
        if (links().refreshMonitor)
            links().refreshMonitor();
        for (int i = 0; i < 16; ++i) {
            Settings::UserParamRec& rec = Setup::adcTheo(i);
            double value = 0;
            // Sources 16 and 17 keep the factor they have, and so does a channel whose evaluation
            // fails; the initial 0 never reaches the table.
            if (rec.Source != 16 && rec.Source != 17 && links().evaluateParameter &&
                links().evaluateParameter(i, value))
                adIo(i)->factor = value;
        }
    }
    // The display is limited to one update per 100 ms however often this is called. The refresh
    // above is not limited by it.
    if (m_readoutTimer.elapsed() >= 100) {
        m_readoutTimer.restart();
        showReadouts(-1.0, show, measure);
    }
}

void TestPulse::checkFilterFactor(double value)
{
    DragBox* box = m_form.TestPulse_FilterFactor;
    {
        // Correcting the box would report a change and call this slot again; the blocker prevents
        // that.
        const QSignalBlocker block(box);
        // Values between 0 and 1 are not kept: 0.3 becomes 0, while 0.5 and 0.7 become 1. From 1
        // upwards the value stands.
        if (value < 0.5)
            box->setValue(0);
        else if (value < 1)
            box->setValue(1);
    }
    // Marked after every change, corrected or not, for the code that asks filterDirty().
    QMutexLocker g(&m_filterMutex);
    m_filterDirty = true;
}

void TestPulse::setSoundChecked(bool on)
{
    if (onGuiThread()) {
        m_form.TestPulse_SoundOn->setChecked(on);
        return;
    }
    // Off the GUI thread the button is left alone: the sound is switched directly and the control
    // is brought in line through the program.
    if (m_sound)
        m_sound->on(on);
    if (program())
        program()->syncValue("TestPulse_SoundOn", on);
}

void TestPulse::resetState()
{
    {
        QMutexLocker g(&m_paramMutex);
        for (int k = 0; k < kAmplifiers; ++k) {
            m_amplitude[k] = m_vcAmplitude[k] = 0.01;
            m_ccAmplitude[k] = 0;
        }
    }
    updateDaTable();
    m_nextPulseTime = 0;
    m_segmentPoints = 0;
    m_points = 0;
    m_modeInUse = 0;
    m_noiseInUse = false;
    m_readPending = false;
    m_pulseKind = 0;
    m_filterInterval = 0.00002;
    ActionPool* pool = program();
    // Covers all kAmplifiers, matching the loop above, so fields and boxes agree for hidden
    // amplifiers too.
    if (pool)
        for (int k = 1; k <= kAmplifiers; ++k)
            pool->syncValue(Key("TestPulse_Amplitude", k), 0.01);
    // Comes after the amplitudes are reset, because applyPulse calls syncAmplitudes, which should
    // find the new values.
    applyPulse(false, ModeNone);
    if (pool) {
        pool->syncValue("TestPulse_IScale", 1.0);
        pool->syncValue("TestPulse_IOffset", 0.0);
        pool->syncCheck("TestPulse_TestOverlay", false);
    }
}

// Keeps the Control_TestPulse switch in step when the window is opened by another route; closed()
// does the reverse.
void TestPulse::opened(const QByteArray& key)
{
    if (key == "TestPulse" && program() && program()->actionOf("Control_TestPulse"))
        program()->syncCheck("Control_TestPulse", true);
}

void TestPulse::closed(const QByteArray& key)
{
    if (key == "TestPulse" && program() && program()->actionOf("Control_TestPulse"))
        program()->syncCheck("Control_TestPulse", false);
}

// The channel table holds the output channels first, so input channel 2 is entry kDacChannels + 2.
// Numbers outside the input range give null, which callers have to test.
SetupDialog::IoChannel* TestPulse::adIo(int32_t ch)
{
    if (ch < 0 || ch >= Settings::kAdcChannels)
        return nullptr;
    return &SetupDialog::IoChannelTable()[Settings::kDacChannels + ch];
}

// Copies the settings under one lock, so mode, noise, amplitudes and the enabled list belong
// together. The result is a copy: later changes show up at the next call.
TestPulse::PulseParams TestPulse::takeParams()
{
    PulseParams p;
    QMutexLocker g(&m_paramMutex);
    std::copy(m_amplitude, m_amplitude + kAmplifiers, p.amplitude);
    p.mode = m_mode;
    p.noise = m_noise;
    p.enabled = m_enabled;
    p.enabledCount = m_enabledCount;
    p.pulseDuration = m_form.TestPulse_PulseDur->value();
    p.filterFactor = m_form.TestPulse_FilterFactor->value();
    return p;
}
