/*
 * Connects the Configuration form to the action pool by item keys and passes the window's own
 * actions on to Setup. The constructor builds the form; initGUI then does the wiring once, as soon
 * as there is a pool, and from there on the pool's triggers call the slots. In the other
 * direction, syncBoard, syncWinMenu, opened and closed carry the state of Setup and of the window
 * back to the pool. The trace-colour editor is reached only through a table of function pointers,
 * each tested before its call, so the window also works while they are null.
 */
#include "settings/Configuration.h"

#include "base/LinkRegister.h"
#include "settings/ConfigurationForm.h"
#include "settings/Settings.h"
#include "settings/Setup.h"

#include "app/ActionPool.h"
#include "app/DragBox.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>

namespace {
const char kToolButtonStyle[] =
    "QToolButton{ border: 2px solid #8f8f91; border-radius: 6px; background-color: rgb(255, 248, 207) } "
    "QToolButton:pressed{ background-color: rgb(255, 214, 168) }";
// Object names that initGUI looks up among the child tool buttons, so they have to match the names
// in the form.
const char* const kStyledButtons[] = {
    "Configuration_ScaleScale",       "Configuration_PLPhaseScale",   "Configuration_TemperatureScale",
    "Configuration_BandwidthScale",   "Configuration_RseriesScale",   "Configuration_IGainScale",
    "Configuration_LeakCompScale",    "Configuration_DacTable",       "Configuration_CSlowScale",
    "Configuration_User2Scale",       "Configuration_RsValueScale",   "Configuration_User1Scale",
    "Configuration_PipPressScale",    "Configuration_CellPotScale",   "Configuration_User3Scale",
    "Configuration_User4Scale",       "Configuration_User5Scale",     "Configuration_User6Scale",
    "Configuration_User7Scale",       "Configuration_User8Scale",     "Configuration_User9Scale",
    "Configuration_User10Scale",      "Configuration_DataPath",       "Configuration_EquationsFile"};
} // namespace

Configuration::ColorEditHooks& Configuration::colorEditHooks()
{
    // Created at the first call, so the table can be filled during static initialisation in
    // whatever order that runs.
    static ColorEditHooks h;
    return h;
}
QG_LINK_TABLE("Configuration", &Configuration::colorEditHooks(),
              setSettings, readSettings, writeSettings, activate);

Configuration::Configuration(ActionPool* program, Setup* setup)
    : CoreDialog(program), m_form(new ConfigurationForm()), m_setup(setup)
{
    // Comes first, because the lines below use the form's widgets and the object name as it stands
    // after this call.
    m_form->setupUi(this);
    setName(objectName().toLatin1());
    setWindowTitle(QStringLiteral("Configuration"));
    // Connected before the page is set, so pageChanged already runs here if the form starts on
    // another page.
    connect(m_form->tabWidget, &QTabWidget::currentChanged, this, &Configuration::pageChanged);
    m_form->tabWidget->setCurrentIndex(0);
    // The editor gets name() as its settings group, which is why setName has to be called earlier.
    if (colorEditHooks().setSettings)
        colorEditHooks().setSettings(m_form->Configuration_ColorEdit, Settings::folders().settingsFile, name());
}

// Defined here, where ConfigurationForm is complete; the unique_ptr could not delete the type that
// the header only declares.
Configuration::~Configuration() = default;

QString Configuration::titleText() const
{
    // completeBaseName removes only the last ending, so rig.a.ini is shown as rig.a.
    return QStringLiteral("Configuration") + QLatin1String(delimiter()) +
           QFileInfo(Settings::folders().settingsFile).completeBaseName();
}

void Configuration::pageChanged(int index)
{
    QTabWidget* tabs = m_form->tabWidget;
    // The tab widget reports -1 when it has no current page.
    if (index < 0 || index >= tabs->count())
        return;
    // The object name of the page is itself the event posted, so renaming a page in the form
    // changes the event.
    const QByteArray page = tabs->widget(index)->objectName().toLatin1();
    if (program())
        emit program()->sigPostEvent(page);
    if (page == "Configuration_PaneColorEdit" && colorEditHooks().activate)
        colorEditHooks().activate(m_form->Configuration_ColorEdit);
}

void Configuration::showFront()
{
    // Done before showing, so that the window appears with the present interface selected.
    syncBoard();
    CoreDialog::showFront();
}

void Configuration::syncBoard()
{
    // The list starts at board value 3: a board value of 5 selects entry 2. initGUI uses the same
    // offset for its start index.
    if (program())
        program()->setListIndex("Configuration_ADBoard", int(Setup::adBoard()) - 3);
}

void Configuration::save()
{
    // m_setup becomes null when the Setup object is destroyed, and saving then does nothing.
    if (m_setup)
        m_setup->save();
}

void Configuration::saveAs()
{
    if (m_setup)
        m_setup->saveAs();
    // Saving under a new name can change the settings file, and titleText reads its name afresh.
    setWindowTitle(titleText());
}

void Configuration::requestQuit(QEvent*) {}

void Configuration::opened(const QByteArray& dlgName)
{
    // Keeps the check mark of the menu entry in step with the window; the names of other dialogs
    // are ignored.
    if (dlgName == "Configuration" && program())
        program()->syncCheck("Control_Setup", true);
}

void Configuration::closed(const QByteArray& dlgName)
{
    if (dlgName == "Configuration" && program())
        program()->syncCheck("Control_Setup", false);
}

void Configuration::syncWinMenu()
{
    if (!program())
        return;
    // Each Windows entry can be used only while Setup reports its extension as on. initGUI calls
    // this once for the start state and connects it to the three extension switches.
    program()->setEnabled("Windows_Photometry", Setup::isPhoto());
    program()->setEnabled("Windows_LockIn", Setup::lockInOn());
    program()->setEnabled("Windows_Chirp", Setup::chirpOn());
}

// The text is handed on as it stands, so clearing the field also clears the start protocol passed
// to Setup.
void Configuration::setStartProt() { Setup::setStartProtocol(m_form->Configuration_StartProtocol->text()); }

void Configuration::setUser() { Setup::setUsername(m_form->Configuration_Username->text()); }

void Configuration::readSettings()
{
    if (colorEditHooks().readSettings)
        colorEditHooks().readSettings(m_form->Configuration_ColorEdit);
}

void Configuration::writeSettings()
{
    // The base class writes first, so the showDlg value set below is the one that remains in the
    // file.
    CoreDialog::writeSettings();
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Configuration"));
        s.setValue(QStringLiteral("showDlg"), false);
        s.endGroup();
        // Brings the change to the file before the colour editor's own write function is called.
        s.sync();
    }
    if (colorEditHooks().writeSettings)
        colorEditHooks().writeSettings(m_form->Configuration_ColorEdit);
}

void Configuration::initGUI()
{
    ActionPool* pool = program();
    // A call without a pool returns before the flag is set, so a later call can still do the work.
    // Once it is done, another call must not connect the slots a second time.
    if (!pool || m_guiDone)
        return;
    m_guiDone = true;
    // Each key listed here is shown, taken out of matching and has its events disabled. The two
    // keys below differ: SetDef is hidden, and AskData keeps its events.
    const QList<QByteArray> ownKeys = {"Configuration_ADBoard",   "Configuration_PaneColorEdit",
                                       "Configuration_ColorEdit", "Configuration_KeyEdit",
                                       "Configuration_Perfusion", "Configuration_Save",
                                       "Configuration_SaveAs",    "Configuration_StartProtocol",
                                       "Configuration_Username"};
    for (const QByteArray& key : ownKeys) {
        pool->setVisible(key, true);
        pool->setMatchable(key, false);
    }
    pool->disableEvents(ownKeys);
    pool->setVisible("Configuration_SetDef", false);
    pool->setMatchable("Configuration_SetDef", false);
    pool->disableEvents(QByteArray("Configuration_SetDef"));
    pool->setVisible("Configuration_AskData", true);
    pool->setMatchable("Configuration_AskData", false);

    // SLOT names are looked up as text at run time, so renaming a slot still compiles but leaves
    // its key without effect.
    pool->connectTrigger("Configuration_Save", this, SLOT(save()));
    pool->connectTrigger("Configuration_SaveAs", this, SLOT(saveAs()));
    if (m_setup)
        pool->connectIndexChange("Configuration_ADBoard", m_setup, SLOT(setADBoard(int)), int(Setup::adBoard()) - 3);
    // The list only displays the interface here; syncBoard still moves its index.
    pool->setEnabled("Configuration_ADBoard", false);
    // The menu entry is connected only if both its action and its menu action exist, and it starts
    // with the window's present visibility.
    if (pool->actionOf("Control_Setup") && pool->menuAction("Control_Setup"))
        pool->connectToggle("Control_Setup", this, SLOT(toggleShow(bool)), isVisible());

    // Filled in before the trigger is connected, so the start text is not sent back to Setup. An
    // empty value leaves the form's own text.
    if (!Setup::startProtocol().isEmpty())
        m_form->Configuration_StartProtocol->setText(Setup::startProtocol());
    pool->connectTrigger("Configuration_StartProtocol", this, SLOT(setStartProt()));
    // Set before the name is filled in, so a stored name of more than 80 characters is shown cut.
    m_form->Configuration_Username->setMaxLength(80);
    if (!Setup::username().isEmpty())
        m_form->Configuration_Username->setText(Setup::username());
    pool->connectTrigger("Configuration_Username", this, SLOT(setUser()));
    setWindowTitle(titleText());

    const QList<QByteArray> hidden = {"Configuration_BatchComm",     "Configuration_BatchLogging",
                                      "Configuration_BatchAddresses", "Configuration_BatchTarget",
                                      "Configuration_ProbeSel",      "Configuration_ProbeSelH"};
    // Besides being hidden, these items are taken out of matching.
    pool->setMatchableList(hidden, false);
    pool->setVisibleList(hidden, false);
    for (const char* key : {"Configuration_LockIn", "Configuration_Chirp", "Configuration_Photo"})
        pool->connectLegacySync(key, this, SLOT(syncWinMenu()));
    syncWinMenu();

    m_form->BatchCommH->hide();
    DragBox* maxPoints = m_form->Configuration_MaxPoints;
    maxPoints->setNumberMode(DragBox::Integer);
    // The same range as the core item and the limit check.
    maxPoints->setRange(16382, 104857600);
    maxPoints->setValue(Setup::maxSamplePoints());
    // A name that is missing in the form, or belongs to another kind of widget, gives null and is
    // skipped.
    for (const char* key : kStyledButtons)
        if (QToolButton* b = findChild<QToolButton*>(QString::fromLatin1(key)))
            b->setStyleSheet(QString::fromLatin1(kToolButtonStyle));
    // The base class part runs last, when the keys are connected and the fields hold their start
    // values.
    CoreDialog::initGUI();
}
