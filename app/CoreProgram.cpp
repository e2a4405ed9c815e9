/*
 * Carries the program object from its construction through startup and running to the quit.
 * startup builds menus and links, then passes the queue's sync on as sigGuiReady, on which the
 * windows read their settings and bind their keys. A quit runs through queryQuit, askQuit and
 * terminate, with m_quitQuery telling the event filter on the application which window closes to
 * let through. The settings snapshot has to be taken before the session writes to the settings
 * file, since a quit without storing puts that content back. Logging, the logo box and the help
 * links can be used at any point along this path.
 */
#include "app/CoreProgram.h"

#include "app/Alert.h"
#include "app/EventUtil.h"
#include "app/LegacyGlue.h"
#include "app/PState.h"
#include "app/ScreenFit.h"
#include "base/LinkRegister.h"
#include "base/ServiceHooks.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

// Declared at global scope because it is defined elsewhere; inside the unnamed namespace below,
// the same line would declare a different function.
void InitIconResources();

namespace {

// Holds the first program object built and turns null by itself when that object is destroyed, so
// users of instance() have to expect null before and after its life.
QPointer<CoreProgram> gProgram;
// Atomic, so the sink can be exchanged while another thread logs. The logging methods load it once
// into a local, so the function they test is the one they call.
std::atomic<CoreProgram::LogSink> gLogSink{nullptr};

const char* const kLogoDialogStyle =
    "QDialog {background-color:rgba(1,33,69,255); border-style: inset; border-color: dimgrey};";
const char* const kLogoTitleStyle =
    "QLabel{color: rgba(255, 220, 170, 255); font: bold expanded \"Arial\"; font-size: 18px};";
const char* const kLogoMessageStyle =
    "QLabel{color: rgba(255, 80, 80, 255); font: expanded \"Arial\"; font-size: 16px};";
const char* const kLogoBuildStyle = "QLabel{color: rgba(255, 255, 255, 255); font: \"Arial\"; font-size: 12px};";

}  // namespace

const char* const CoreProgram::kSupportPage = "https://www.yelm.example/support";
const char* const CoreProgram::kDownloadPage = "https://www.yelm.example/downloads";
const char* const CoreProgram::kSupportMail = "support@yelm.example";

// ---------------------------------------------------------------------------------------------
// EventEater

bool EventEater::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the click or key as well as hiding the dialog: Escape, for instance,
    // ends here and does not reach QDialog's own key handling.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyPress) {
        if (auto* dialog = qobject_cast<QDialog*>(watched))
            dialog->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Construction and the program-wide services

CoreProgram::CoreProgram(const QString& applicationName, QObject* parent) : ActionQueue(parent)
{
    // A later second object does not take over the role; instance() keeps answering the first one.
    if (!gProgram)
        gProgram = this;
    // Has to be set before the PState below is built, which receives it.
    m_appName = applicationName.toLatin1();
    m_bootTime = QStringLiteral("Boot time: ") + QDateTime::currentDateTime().toString();

    connect(this, &ActionPool::sigQueryQuit, this, &CoreProgram::queryQuit);
    if (qApp) {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, &CoreProgram::activate);
    }
    // The direct connection runs terminate in the emitting thread, and terminate turns down any
    // thread but the object's own. sigTerminate is queued instead, so a worker thread may emit it
    // and the quit follows in this object's event loop.
    connect(this, &ActionPool::sigForceQuit, this, &CoreProgram::terminate, Qt::DirectConnection);
    connect(this, &CoreProgram::sigTerminate, this, &CoreProgram::terminate, Qt::QueuedConnection);
    connect(this, &CoreProgram::sigStartup, this, &CoreProgram::startup, Qt::DirectConnection);
    // The callback stays with ScreenFit and may outlive this object; the guarded pointer then
    // turns it into a no-op.
    QPointer<CoreProgram> self = this;
    ScreenFit::SetAfterFit([self](QWidget* dialog) {
        if (self)
            self->keepDialogClearOfStart(dialog);
    });

    m_state = new PState(this, m_appName);
    // Every file the program writes carries this text in its version field.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(PState::versionText()));
}

// After a normal quit this is the second shutdownCore, as terminate has already called one. The
// logo box has no parent, so it is deleted here; the guarded pointers are null for whatever has
// gone before, and deleting null does nothing.
CoreProgram::~CoreProgram()
{
    shutdownCore();
    if (qApp)
        qApp->removeEventFilter(this);
    delete m_editMenu.data();
    delete m_logoBox.data();
}

CoreProgram* CoreProgram::instance() { return gProgram.data(); }
QG_LINK_SIGNALS("CoreProgram", []() -> QObject* { return CoreProgram::instance(); }, sigGuiQuits, sigGuiReady,
                sigLastKey, sigSaveFiles, sigToolEvent);
QG_LINK_TABLE("ProgramSettings", CoreProgram::instance() ? &CoreProgram::instance()->settings() : nullptr,
              file, storeOnQuit, verifyQuit, neverStored, noADBoard, store);
PState* CoreProgram::pstate() const { return m_state.data(); }
QDialog* CoreProgram::logoBox() const { return m_logoBox.data(); }
QLabel* CoreProgram::logoText() const { return m_logoText.data(); }
QMenu* CoreProgram::editMenu() const { return m_editMenu.data(); }

void CoreProgram::setLogSink(LogSink sink) { gLogSink.store(sink); }
// The constant exists for its initialiser, which registers the entry while static objects are set
// up. The lambda loads the sink when it is run, not at registration.
[[maybe_unused]] static const bool gLogSinkJoined =
    LinkRegister::JoinEntries("CoreProgram", "logSink", [](std::vector<LinkRegister::Slot>& out) {
        out.push_back(LinkRegister::SlotOf(gLogSink.load()));
        return true;
    });

void CoreProgram::note(const QString& line)
{
    if (LogSink sink = gLogSink.load())
        sink(LogKind::Plain, line);
    else
        ServiceHooks::Get().writeLine(line.toLatin1().constData());
}

// With a sink the line is delivered once, marked as an error. Without one it goes out twice, as a
// plain line through note and again through writeError, whereas critical uses writeError alone.
void CoreProgram::error(const QString& line)
{
    if (LogSink sink = gLogSink.load()) {
        sink(LogKind::Error, line);
        return;
    }
    note(line);
    ServiceHooks::Get().writeError(line.toLatin1().constData());
}

void CoreProgram::critical(const QString& line)
{
    if (LogSink sink = gLogSink.load())
        sink(LogKind::Critical, line);
    else
        ServiceHooks::Get().writeError(line.toLatin1().constData());
}

// May be called from any thread while the program object lives: in the object's own thread the
// logo changes before the call returns, otherwise the work is queued. The text is copied into a
// QString first, because the caller's buffer may be gone by then. Null becomes an empty text,
// which shows the box with its message unchanged.
void CoreProgram::LogoText(const char* text)
{
    if (CoreProgram* p = gProgram.data())
        QMetaObject::invokeMethod(p, [p, t = QString::fromLatin1(text ? text : "")] { p->showLogo(t); },
                                  p->thread() == QThread::currentThread() ? Qt::DirectConnection
                                                                          : Qt::QueuedConnection);
}

bool CoreProgram::busy() const { return m_state && m_state->activeUninterrupted(); }

// ---------------------------------------------------------------------------------------------
// Settings and their snapshot

void CoreProgram::setSettings(const ProgramSettings& settings) { m_settings = settings; }

// Records one of three starting states for restoreSettingsSnapshot: no file name or unreadable
// (m_snapshotReadable stays false, nothing will be touched), file absent (readable, nothing
// existed, so a file made later is removed), or file present (its keys are put back). Needs
// setSettings first, as the file name comes from there.
void CoreProgram::takeSettingsSnapshot()
{
    m_snapshot.clear();
    m_snapshotFile = m_settings.file ? m_settings.file() : QString();
    m_snapshotFileExisted = !m_snapshotFile.isEmpty() && QFileInfo::exists(m_snapshotFile);
    m_snapshotReadable = false;
    if (m_snapshotFile.isEmpty())
        return;
    if (m_snapshotFileExisted) {
        // An unreadable file must not be mistaken for an empty one: "Exit" would then wipe it.
        QFile probe(m_snapshotFile);
        if (!probe.open(QIODevice::ReadOnly))
            return;
    }
    QSettings file(m_snapshotFile, QSettings::IniFormat);
    // A file that opens but does not parse also counts as unreadable, so a restore will not
    // replace it with the part that could be read.
    if (file.status() != QSettings::NoError)
        return;
    // Pairs, so that a key whose value cannot be read is left out without shifting the others.
    for (const QString& key : file.allKeys()) {
        const QVariant value = file.value(key);
        if (value.isValid())
            m_snapshot.append(qMakePair(key, value));
    }
    m_snapshotReadable = true;
}

bool CoreProgram::restoreSettingsSnapshot()
{
    if (m_snapshotFile.isEmpty() || !m_snapshotReadable)
        return false;  // unknown state at start: leave the file as it is
    // Both tests are needed: a file that existed but held no keys has an empty snapshot too, and
    // it is emptied below rather than removed.
    if (m_snapshot.isEmpty() && !m_snapshotFileExisted) {
        if (QFileInfo::exists(m_snapshotFile) && !QFile::remove(m_snapshotFile)) {
            error(QStringLiteral("Could not remove the settings file ") + m_snapshotFile);
            return false;
        }
        return true;
    }
    QSettings file(m_snapshotFile, QSettings::IniFormat);
    // Clearing first drops the keys added during the session; writing the old values alone would
    // leave them in the file.
    file.clear();
    for (const auto& entry : qAsConst(m_snapshot))
        file.setValue(entry.first, entry.second);
    // QSettings writes lazily, so without the sync the status below would not yet show a failed
    // write.
    file.sync();
    if (file.status() != QSettings::NoError) {
        error(QStringLiteral("Could not restore the settings file ") + m_snapshotFile);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start and end

void CoreProgram::startup()
{
    registerLegacyMenu();
    registerEditMenu();
    if (qApp)
        ActionPool::applyStyleSheet(*qApp);
    // The lookup of File_Quit below depends on the state priming leaves: isLinked tells whether
    // priming has already linked it, and the test avoids a second link.
    primePool(true);
    // The App menu holds "File_Quit" although its key is not of the App menu's name, so priming
    // did not link it with the menu's own items.
    if (const ActionPtr quit = actionOf("File_Quit"); quit && !quit->isLinked())
        linkAction(quit.data());
    setMatchable("File_Quit", false);
    setVisible("File_Quit", true);
    connectTrigger("File_Quit", this, &CoreProgram::queryQuit);
    connectTrigger("Help_About", this, &CoreProgram::about);
    // Slots run in the order they were connected. Windows built before this point connected
    // readSettings and initGUI in their constructors, so they have their stored places by the time
    // placeDialogs runs.
    connect(this, &CoreProgram::sigGuiReady, this, &CoreProgram::placeDialogs, Qt::UniqueConnection);
    // Connected by name at run time, so the bundle's class need not be known here; a misspelt
    // signature would show up only as a run-time warning.
    if (m_bundle)
        connect(m_bundle.data(), SIGNAL(sigIsPacking(bool)), this, SLOT(bundlePacking(bool)), Qt::UniqueConnection);
    if (m_state) {
        connect(m_state.data(), &PState::sigRunning, this, &CoreProgram::blockToolTips, Qt::UniqueConnection);
        connect(m_state.data(), &PState::sigAcquiring, this, &CoreProgram::blockToolTips, Qt::UniqueConnection);
        connect(m_state.data(), &PState::sigExecuting, this, &CoreProgram::blockToolTips, Qt::UniqueConnection);
    }
    setupMenus();
    // Connected before the queue starts, so that a sync from the start onwards is passed on. Being
    // direct, it runs the windows' slots in this thread before the emit returns.
    connect(this, &ActionQueue::sigLegacySync, this, &CoreProgram::sigGuiReady,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    if (!running())
        startQueue(true);
    raiseAll();
}

// Returns true only for a granted quit, and by then terminate has already run. A refusal while
// busy or a cancel leaves the program running and lets the user ask again.
bool CoreProgram::queryQuit()
{
    if (busy()) {
        note(QString::fromLatin1(kBusyText));
        critical(QString::fromLatin1(kBusyText));
        return false;
    }
    // The question runs its own event loop, so a second request can arrive while it is open; the
    // flag set below refuses it. After a granted quit the flag stays set.
    if (m_quitQuery)
        return false;
    m_quitQuery = true;
    // The answer replaces the provisional true: a cancel makes it false, which opens the way for a
    // later request.
    m_quitQuery = askQuit();
    if (!m_quitQuery)
        return false;
    if (LegacyGlue* glue = legacyGlue())
        glue->unmatchAll();
    setCoreEnabled(false);
    terminate();
    return true;
}

// Decides whether the quit goes on and whether the settings are kept. Failing to store or to
// restore the file is reported but does not stop the quit; only the answer to the question or a
// receiver of sigSaveFiles can.
bool CoreProgram::askQuit()
{
    m_storeOnQuit = m_settings.storeOnQuit ? m_settings.storeOnQuit() : true;
    // Without the alert service nobody can be asked: the quit goes on unasked.
    Alert* alert = Alert::Instance();
    const bool verify = alert && (m_settings.verifyQuit ? m_settings.verifyQuit() : true);
    if (verify) {
        Alert::Beep();
        const QString text = QString::fromLatin1(m_appName) + QStringLiteral("\n\n- Exit:\n") +
                             QStringLiteral("    save modified files.") +
                             QStringLiteral("\n- Save and Exit:\n    save Configuration as well.");
        const int answer = alert->choice(text, QStringLiteral("Save and Exit"), QStringLiteral(" Exit "),
                                         QStringLiteral(" Cancel "), m_storeOnQuit ? 1 : 2);
        // The buttons count from 1: answer 1 stores the settings and goes on, 2 goes on without
        // storing, and any other value ends the quit here.
        m_storeOnQuit = answer == 1;
        if (answer != 1 && answer != 2)
            return false;
        bool cancel = false;
        // Receivers report through a pointer to a local variable, so they must be connected
        // directly; a queued one would write to it after this method has returned.
        emit sigSaveFiles(&cancel);
        if (cancel)
            return false;
    }
    if (m_storeOnQuit) {
        if (m_settings.store && !m_settings.store())
            error(QStringLiteral("Could not store the settings file ") +
                  (m_settings.file ? m_settings.file() : QString()));
    } else {
        restoreSettingsSnapshot();
    }
    return true;
}

// Packing the data file counts as running, so that nothing else starts meanwhile.
void CoreProgram::bundlePacking(bool packing)
{
    if (m_state)
        m_state->setRunning(packing);
}

// Also the way for forced quits, which skip the question. Off the object's own thread it does
// nothing, since it closes windows.
void CoreProgram::terminate()
{
    if (QThread::currentThread() != thread())
        return;
    // A forced quit has not been through queryQuit; without this the event filter would ask about
    // the closes below.
    m_quitQuery = true;  // the closes that follow belong to this quit
    // Must come before the windows close: their weQuit slot sets the quitting flag, and closeEvent
    // then leaves the shown state alone. A window open at the quit is thus stored as shown and
    // opens at the next start; in the other order it would be stored as closed.
    emit sigGuiQuits();
    shutdownCore();
    if (qApp)
        QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

void CoreProgram::activate(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        raiseAll();
}

// Installed on the application, so it sees the events of every object in the main thread and
// should stay quick. Apart from a refused close, it observes and passes events on.
bool CoreProgram::eventFilter(QObject* watched, QEvent* event)
{
    // The user's first click or key ends the start's arrangement: later frames are the user's.
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) && event->spontaneous()
        && !m_reliedFrames.isEmpty())
        endArrangementWatch();
    switch (event->type()) {
    case QEvent::KeyPress:
        // The receiver gets the live event, valid only during the emit; it must be connected
        // directly and copy what it wants to keep.
        if (m_state && m_state->executing())
            emit sigLastKey(static_cast<QKeyEvent*>(event));
        break;
    case QEvent::Show:
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow() && w->windowType() == Qt::Popup)
            emit sigToolEvent(event, w);
        break;
    case QEvent::Close: {
        // Closing the Control window means quitting the program, so it is handled like a close of
        // the application itself.
        if (watched == qApp || (m_control && watched == m_control.data())) {
            if (m_quitQuery)
                break;  // a granted quit closes the windows
            if (!m_closing) {
                m_closing = true;
                // If the quit is granted, terminate has closed the windows and asked the event
                // loop to end before this call returns; the original close then simply passes on.
                queryQuit();
            } else {
                Alert::Beep();
            }
            if (!m_quitQuery) {
                m_closing = false;
                // Both steps are needed to refuse: ignoring the event tells Qt to keep the window
                // open, and returning true keeps the event from the window's closeEvent, which
                // would accept it.
                event->ignore();
                return true;
            }
            break;
        }
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow() && w->windowType() == Qt::Tool)
            emit sigToolEvent(event, w);
        break;
    }
    default:
        break;
    }
    return ActionQueue::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Tool tips

void CoreProgram::toggleToolTip(bool on)
{
    m_toolTipsShown = on;
    // An entry whose menu has been deleted gives a null pointer, which the cast passes on and the
    // test skips.
    for (const QPointer<QObject>& m : menus()) {
        if (auto* menu = qobject_cast<QMenu*>(m.data()))
            menu->setToolTipsVisible(on);
    }
}

void CoreProgram::blockToolTips(bool on)
{
    if (m_toolTipsBlocked == on)
        return;
    // Three state signals arrive here, and one activity may end while another goes on. If running
    // reports false while busy() still holds, the block stays; a later false, once busy() has
    // ended, lifts it.
    if (!on && busy())
        return;
    m_toolTipsBlocked = on;
    setEnabled("Help_ShowTooltips", !on);
}

// ---------------------------------------------------------------------------------------------
// Logo and about box

void CoreProgram::buildLogo()
{
    // Built on first use and then reused; the guarded pointer makes a new one if the box has been
    // deleted.
    if (m_logoBox)
        return;
    InitIconResources();
    auto* box = new QDialog(nullptr, Qt::FramelessWindowHint | Qt::CustomizeWindowHint |
                                         Qt::NoDropShadowWindowHint);
    box->setObjectName(QStringLiteral("aboutDlg"));
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The box owns the filter, so both go together.
    box->installEventFilter(new EventEater(box));
    // The height adds up from the parts below: margins 9 + 6, three gaps of 9, picture 386 and
    // message 25 make 453, which leaves 50 pixels for the title row and the bottom row. Changing
    // the picture's size means changing this too.
    box->resize(719, 503);
    box->setStyleSheet(QString::fromLatin1(kLogoDialogStyle));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(9);
    grid->setContentsMargins(9, 9, 9, 6);
    auto label = [box](const char* name, const char* style) {
        auto* l = new QLabel(box);
        l->setObjectName(QString::fromLatin1(name));
        l->setStyleSheet(QString::fromLatin1(style));
        return l;
    };
    QLabel* shortName = label("shortName", kLogoTitleStyle);
    QLabel* picture = label("picture", kLogoMessageStyle);
    QLabel* message = label("message", kLogoMessageStyle);
    QLabel* version = label("version", kLogoTitleStyle);
    QLabel* build = label("build", kLogoBuildStyle);
    QLabel* notice = label("notice", kLogoTitleStyle);
    picture->setFixedSize(699, 386);
    picture->setPixmap(QPixmap(QStringLiteral(":/cover.png")));
    message->setFixedHeight(25);
    message->setMinimumWidth(222);
    grid->addWidget(shortName, 0, 0, 1, 5);
    grid->addWidget(picture, 1, 0, 1, 4);
    grid->addWidget(message, 2, 0, 1, 4);
    grid->addWidget(version, 3, 0);
    grid->addWidget(build, 3, 1);
    // Takes up the spare width of the bottom row, which pushes the notice to the right edge.
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 2);
    grid->addWidget(notice, 3, 3);
    build->setText(QString::fromLatin1(PState::buildText()));
    version->setText(QStringLiteral("Version ") + QString::fromLatin1(PState::versionText()));
    shortName->setText(QString::fromLatin1(m_appName));
    notice->setText(QStringLiteral("(c) 2003-%1 YELM").arg(QDate::currentDate().year()));
    m_logoBox = box;
    m_logoText = message;
    m_logoPicture = picture;
}

// An empty text keeps the message already shown. The box is centred again on each call, so it
// returns to the middle of the primary screen even if it was moved.
void CoreProgram::flushLogo(const QString& text)
{
    if (!m_logoBox)
        return;
    if (!text.isEmpty())
        m_logoText->setText(text);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = m_logoBox->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        m_logoBox->move(r.topLeft());
    }
    m_logoBox->show();
    m_logoBox->activateWindow();
    // Lets the box paint while the caller is still busy and no event loop is turning. Other
    // pending events run here too, so callers must be ready for slots to run inside this call.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

void CoreProgram::showLogo(const QString& text)
{
    buildLogo();
    flushLogo(text);
}

void CoreProgram::showLogo(const QByteArray& text) { showLogo(QString::fromLatin1(text)); }

void CoreProgram::hideLogo()
{
    if (m_logoBox)
        m_logoBox->hide();
}

// Reuses the logo box but replaces the last progress message with the boot time. It neither
// centres the box nor processes events, as the running event loop paints it.
void CoreProgram::about()
{
    buildLogo();
    m_logoPicture->setPixmap(QPixmap(QStringLiteral(":/cover.png")));
    m_logoText->setText(m_bootTime);
    m_logoBox->show();
    m_logoBox->raise();
    m_logoBox->activateWindow();
}

// ---------------------------------------------------------------------------------------------
// Help pages and bug report

void CoreProgram::openSupportPage() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kSupportPage))); }

void CoreProgram::openDownloadPage() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDownloadPage))); }

QString CoreProgram::bugReportLink() const
{
    const QString crlf = QStringLiteral("\r\n");
    // The three texts go in with a single arg call, so a percent sign followed by a digit inside
    // one of them is not taken for a placeholder.
    QString body = QStringLiteral("%1 Version: %2 %3")
                       .arg(QString::fromLatin1(m_appName), QString::fromLatin1(PState::versionText()),
                            QString::fromLatin1(PState::buildText())) +
                   crlf;
    body += QStringLiteral("%1:").arg(QStringLiteral("Windows")) + crlf;
    body += QStringLiteral("Used Hardware: ") + crlf + crlf;
    body += QStringLiteral("Bug Title: ") + crlf + crlf;
    body += QStringLiteral("Bug Description: ") + crlf + crlf + crlf;
    body += QStringLiteral("Add Screenshots whenever possible.") + crlf;
    body += QStringLiteral("Reassure we have your full contact data.") + crlf;
    QUrl url(QStringLiteral("mailto:") + QString::fromLatin1(kSupportMail));
    QUrlQuery query;
    // Fully encoded, so that "&", "=" or "#" in a text cannot cut the message short.
    auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    // The texts are encoded before they enter the query: a line end becomes %0D%0A and an "&"
    // becomes %26, so the mail program reads them as part of the body and not as a separator.
    query.setQueryItems({{QStringLiteral("subject"), enc(QStringLiteral("QLGN Bug Report"))},
                         {QStringLiteral("body"), enc(body)}});
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

// The link is already fully encoded; strict parsing takes it as it stands, where the tolerant mode
// would try to repair it.
void CoreProgram::reportBug() { QDesktopServices::openUrl(QUrl(bugReportLink(), QUrl::StrictMode)); }
