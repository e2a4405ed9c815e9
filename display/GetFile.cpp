/*
 * Builds the start dialog and turns its buttons into work on the data file. The constructor
 * creates the widgets and initGUI wires them to the program's pool, so a press closes the dialog
 * and also raises a core event. That event reaches the bundle directly for a new file, or goes
 * through modify and review, which choose between the remembered file and the bundle's own way of
 * asking. runDialog picks the default button and blocks until the dialog is closed. The show-up
 * and auto-load flags are kept in the settings file between runs.
 */
#include "display/GetFile.h"

#include "app/ActionPool.h"
#include "app/CoreProgram.h"
#include "settings/Setup.h"
#include "trees/Bundle.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Handed to the pool as one group in initGUI, so a key added to the form has to be listed here as
// well to get the same matching and visibility settings.
const QList<QByteArray> kKeys = {"GetFile_Create", "GetFile_Modify", "GetFile_Quit",
                                 "GetFile_Read",   "GetFile_Auto",   "GetFile_Ask"};

// The parent owns the button. The shortcut is a bare key, so N, M or R works without a modifier
// while the dialog is active.
QPushButton* Button(QWidget* parent, const char* name, const char* text, const char* shortcut)
{
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    return b;
}

}  // namespace

GetFile::GetFile(ActionPool* program) : CoreDialog(program)
{
    // The widgets must exist before anything else runs, since the later set-up and initGUI use the
    // member pointers that buildForm fills.
    buildForm();
    setName("GetFile");
    disconnectCoreEvents();
    makeModal();
    // With a pool that is not a CoreProgram this connection is not made, and the quit signal does
    // not save the settings.
    if (auto* cp = qobject_cast<CoreProgram*>(program))
        connect(cp, &CoreProgram::sigGuiQuits, this, &GetFile::writeSettings);
}

void GetFile::buildForm()
{
    setObjectName(QStringLiteral("GetFile"));
    resize(284, 191);
    setMinimumSize(246, 167);
    setWindowTitle(QStringLiteral("Get Data File"));
    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    gridLayout = new QGridLayout(frame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // Only the bottom margin is dropped; the other three keep the values the style gives them.
    QMargins m = gridLayout->contentsMargins();
    m.setBottom(0);
    gridLayout->setContentsMargins(m);

    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), frame);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    createLabel = label("createLabel", "Create a new data file");
    createLabel->setMinimumWidth(120);
    modifyLabel = label("modifyLabel", "Modify existing data");
    modifyLabel->setMaximumSize(328, 24);
    readLabel = label("readLabel", "Review existing data");
    readLabel->setMaximumSize(328, 24);
    GetFile_Create = Button(frame, "GetFile_Create", "New", "N");
    GetFile_Modify = Button(frame, "GetFile_Modify", "Modify", "M");
    GetFile_Read = Button(frame, "GetFile_Read", "Read-only", "R");
    for (QPushButton* b : {GetFile_Create, GetFile_Modify, GetFile_Read}) {
        b->setMinimumSize(100, 24);
        b->setMaximumSize(120, 24);
    }
    GetFile_Ask = new QCheckBox(QStringLiteral("Always show this dialog"), frame);
    GetFile_Ask->setObjectName(QStringLiteral("GetFile_Ask"));
    GetFile_Ask->setMaximumSize(1000, 25);
    GetFile_Last = new QCheckBox(QStringLiteral("Remember last file"), frame);
    GetFile_Last->setObjectName(QStringLiteral("GetFile_Last"));
    gridLayout->addWidget(createLabel, 0, 0);
    gridLayout->addWidget(GetFile_Create, 0, 1);
    gridLayout->addWidget(modifyLabel, 1, 0);
    gridLayout->addWidget(GetFile_Modify, 1, 1);
    gridLayout->addWidget(readLabel, 2, 0);
    gridLayout->addWidget(GetFile_Read, 2, 1);
    // The two switches run under the buttons too: their texts need more than the label column.
    gridLayout->addWidget(GetFile_Ask, 3, 0, 1, 2);
    gridLayout->addWidget(GetFile_Last, 4, 0, 1, 2);
    verticalLayout->addWidget(frame);

    buttonFrame = new QFrame(this);
    buttonFrame->setObjectName(QStringLiteral("buttonFrame"));
    horizontalLayout = new QHBoxLayout(buttonFrame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(6, 4, 6, 6);
    // The expanding spacer takes all the spare width and so keeps Cancel at the right edge when
    // the dialog is widened.
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    GetFile_Quit = Button(buttonFrame, "GetFile_Quit", "Cancel", "Esc");
    GetFile_Quit->setFixedSize(100, 24);
    horizontalLayout->addWidget(GetFile_Quit);
    verticalLayout->addWidget(buttonFrame);
}

// Clears the default mark on the other two buttons as it sets the new one, so Enter has one clear
// target. The button is used without a check and must not be null.
void GetFile::makeDefault(QPushButton* button)
{
    for (QPushButton* b : {GetFile_Create, GetFile_Modify, GetFile_Read})
        b->setDefault(b == button);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFocus();
}

void GetFile::initGUI()
{
    ActionPool* pool = program();
    // Without a pool the call returns before the flag is set, so a later call can still do the
    // wiring. Once it is done, repeated calls must not connect the signals a second time.
    if (!pool || m_guiDone)
        return;
    m_guiDone = true;
    pool->setMatchableList(kKeys, false);
    pool->setVisibleList(kKeys, true);
    connect(GetFile_Quit, &QPushButton::clicked, this, &QWidget::close);
    makeDefault(GetFile_Create);
    for (const char* key : {"GetFile_Create", "GetFile_Modify", "GetFile_Read", "GetFile_Quit"})
        pool->connectTrigger(key, this, &QWidget::close);
    // With any other kind of pool m_bundle stays null: newFile is then not connected, and modify
    // and review return at once.
    if (auto* cp = qobject_cast<CoreProgram*>(pool))
        m_bundle = cp->bundle();
    if (auto* bundle = qobject_cast<Bundle*>(m_bundle.data()))
        pool->connectCoreEvent("GetFile_Create", bundle, &Bundle::newFile);
    pool->connectCoreEvent("GetFile_Modify", this, &GetFile::modify);
    pool->connectCoreEvent("GetFile_Read", this, &GetFile::review);
    // Modify and Read-only always ask, unless a caller asks for the remembered file itself.
    GetFile_Last->hide();
    // Overrides an auto-load flag that readSettings may have set earlier; after this only setAuto
    // or another readSettings turns it on.
    m_autoLoad = false;
    pool->connectProxy("GetFile_Ask", "Configuration_AskData");
    pool->connectToggle("GetFile_Ask", this, &GetFile::setShow, m_showUp);
    CoreDialog::initGUI();
}

void GetFile::setShow(bool on) { m_showUp = on; }
void GetFile::setAuto(bool on) { m_autoLoad = on; }

void GetFile::modify()
{
    // m_bundle is a QPointer, so it reads as null once the bundle has been destroyed, and a late
    // event does nothing.
    auto* bundle = qobject_cast<Bundle*>(m_bundle.data());
    if (!bundle)
        return;
    const QString path = Setup::dataFile();
    // The remembered path is used only if the file still exists. With auto-loading on and a file
    // that was moved since, the user is asked as if nothing were remembered.
    if (m_autoLoad && !path.isEmpty() && QFileInfo::exists(path))
        bundle->loadModify(path);
    else
        bundle->modify();
}

// Follows the same choice as modify, but through the bundle's review calls.
void GetFile::review()
{
    auto* bundle = qobject_cast<Bundle*>(m_bundle.data());
    if (!bundle)
        return;
    const QString path = Setup::dataFile();
    if (m_autoLoad && !path.isEmpty() && QFileInfo::exists(path))
        bundle->loadReview(path);
    else
        bundle->review();
}

void GetFile::runDialog(int mode)
{
    if (!m_showUp)
        return;
    // The default has to be chosen before exec, which runs its own event loop and returns only
    // when the dialog is closed.
    makeDefault(mode == 1 ? GetFile_Modify : mode == 2 ? GetFile_Read : GetFile_Create);
    center();
    exec();
}

void GetFile::readSettings()
{
    const QString file = settingsFile();
    // Without a settings file both flags keep their present values; with a file that lacks the
    // entries they become true for showing and false for auto-loading.
    if (file.isEmpty())
        return;
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("GetFile"));
    m_showUp = s.value(QStringLiteral("showUp"), true).toBool();
    m_autoLoad = s.value(QStringLiteral("autoLoad"), false).toBool();
    s.endGroup();
}

void GetFile::writeSettings()
{
    const WindowHost* h = host();
    const QString file = settingsFile();
    // A missing host does not prevent saving; only a host that declines to store on quit, or an
    // empty file name, does.
    if ((h && !h->storeOnQuit()) || file.isEmpty())
        return;
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("GetFile"));
    s.setValue(QStringLiteral("showUp"), m_showUp);
    s.setValue(QStringLiteral("autoLoad"), m_autoLoad);
    s.endGroup();
    // Writes the file out now instead of leaving it to a later event loop pass, as this also runs
    // while the program quits.
    s.sync();
}
