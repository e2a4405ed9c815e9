/*
 * Builds the notebook window, a text editor that shares its window with the program's error log
 * pane, and moves its text to and from files. NoteDialog is the window and passes settings on to
 * the Notebook inside it, while Notebook holds the text, the menus and the file handling. The
 * constructor builds the widgets, guiReady() ties menus to the buttons, and start() connects the
 * actions and begins a fresh text. Text goes out either as a whole UTF-8 file or as a Latin-1
 * stretch of an already open file. The static Bundle functions look up the one registered notebook
 * and pick a path by the calling thread, since the document belongs to the GUI thread.
 */
#include "tools/Notebook.h"

#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/EventUtil.h"
#include "app/FileSelect.h"
#include "app/Mouse.h"
#include "app/ScreenFit.h"
#include "base/LinkRegister.h"
#include "base/ReplacingFile.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "tools/ErrorLog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMutex>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>
#include <QSpacerItem>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

// The tool-button pictures live in this static library: register them before first use.
void InitNotebookIcons() { Q_INIT_RESOURCE(NotebookIcons); }

namespace {

// Guards gInstance, which is set and cleared by the notebook's constructor and destructor but may
// be read from other threads through instance(). It is held just for the pointer access, not while
// the notebook is used.
QMutex gInstanceMutex;
QPointer<Notebook> gInstance;

// Keys of the toolbar buttons. The same strings are the buttons' object names in buildForm(), so a
// key changed here has to change there as well.
const QList<QByteArray> kToolKeys = {"Notebook_File", "Notebook_Edit",  "Notebook_Find",
                                     "Notebook_RLog", "Notebook_Trash", "Notebook_Scientific"};
const QList<QByteArray> kNotMatchable = {
    "Notebook_Clear",     "Notebook_ClearwhenSaved", "Notebook_Undo",         "Notebook_Redo",
    "Notebook_Copy",      "Notebook_Cut",            "Notebook_Paste",        "Notebook_SelectAll",
    "Notebook_FontSize",  "Notebook_LineNumbers",    "Notebook_Merge",        "Notebook_Print",
    "Notebook_Save",      "Notebook_SaveAs",         "Notebook_SetLength",    "Finder_Find",
    "Finder_FindSame",    "Finder_FindSelection",    "Finder_Replace",        "Finder_ReplaceSame"};

// False as long as no application object exists, so the bundle calls that refuse the GUI thread do
// not refuse then.
bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

QString CannotWrite(const QString& name, const QString& why)
{
    // The two-argument form of arg() fills both places in one pass. With chained calls a file name
    // that itself contains "%2" would have the reason put inside it.
    return QStringLiteral("Cannot write file %1:\n%2.").arg(name, why);
}

QString CannotRead(const QString& name, const QString& why)
{
    return QStringLiteral("Cannot read file %1:\n%2.").arg(name, why);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NoteDialog

NoteDialog::NoteDialog(ActionPool* program) : CoreDialog(program)
{
    setName("Notebook");
    disconnectCoreEvents();
}

NoteDialog::~NoteDialog()
{
    // Set before the base destructors delete the child widgets. The notebook is one of them, and
    // its destructor asks closingDown() to learn that the window is already going and must not be
    // deleted again.
    m_closingDown = true;
    // The error log pane is the program's, only shown here.
    if (auto* pane = findChild<ErrorLog*>())
        pane->setParent(nullptr);
}

void NoteDialog::readSettings()
{
    // The notebook is found as a child widget, which works once buildForm() has put it into this
    // window's layout.
    if (auto* notebook = findChild<Notebook*>())
        notebook->readSettings();
    CoreDialog::readSettings();
}

void NoteDialog::writeSettings()
{
    // Without a host, or with one that does not store on quit, neither the notebook's values nor
    // the dialog's own are written.
    if (!(host() && host()->storeOnQuit()))
        return;
    if (auto* notebook = findChild<Notebook*>())
        notebook->writeSettings();
    CoreDialog::writeSettings();
}

// ---------------------------------------------------------------------------------------------
// Construction

Notebook::Notebook(ActionPool* program, ErrorLog* errorLog)
    : Editor(nullptr), m_program(program), m_errorLog(errorLog)
{
    {
        QMutexLocker lock(&gInstanceMutex);
        // The first living notebook is the one instance() returns. A second one built meanwhile
        // leaves the pointer alone and is not reached by the Bundle functions.
        if (!gInstance)
            gInstance = this;
    }
    // Has to come before buildForm(), which loads its icons from the ":/" resource paths.
    InitNotebookIcons();
    QFont f(QStringLiteral("Courier"), m_fontSize);
    f.setFixedPitch(true);
    f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    setObjectName(m_name);
    // The window is created by its content: buildForm() then makes this editor a child of it. From
    // there on either one may be destroyed first, and both destructors allow for that.
    m_window = new NoteDialog(program);
    // The window's activation reaches the program's menus through its registration.
    if (program && program->metaObject()->indexOfSignal("sigGuiReady()") >= 0)
        connect(program, SIGNAL(sigGuiReady()), this, SLOT(guiReady()), Qt::UniqueConnection);
    buildForm();
    setFocusPolicy(Qt::StrongFocus);
    m_window->setFocusProxy(this);
    buildMenus();
    buildNotebookMenu();
    // With the default connection type a sigShow emitted in another thread is delivered to show()
    // in the notebook's own thread. logError() and logCritical() rely on this to raise the window.
    connect(this, &Notebook::sigShow, this, &Notebook::show, Qt::UniqueConnection);
    // The direct connection is needed because askToSave() answers through the bool pointer: the
    // answer must be there when the emit returns, while the pointer is still valid.
    if (auto* core = qobject_cast<CoreProgram*>(program))
        connect(core, &CoreProgram::sigSaveFiles, this, &Notebook::askToSave, Qt::DirectConnection);
}

Notebook::~Notebook()
{
    {
        QMutexLocker lock(&gInstanceMutex);
        // A notebook that never became the registered one must not wipe the pointer to the one
        // that did.
        if (gInstance == this)
            gInstance = nullptr;
    }
    // The menu was made without a parent, so no other widget deletes it.
    delete m_notebookMenu;
    // The pane is the program's, only shown here: it must outlive this window.
    if (m_errorLog && m_window && m_errorLog->parentWidget() && m_errorLog->window() == m_window.data())
        m_errorLog->setParent(nullptr);
    // Deleted on its own (not by its window): the window goes with it.
    if (m_window && !m_window->closingDown()) {
        // Leaves the window's list of children first. Otherwise deleting the window would delete
        // this object a second time, in the middle of its own destructor.
        setParent(nullptr);
        delete m_window.data();
    }
}

ErrorLog* Notebook::errorLog() const { return m_errorLog.data(); }

QG_LINK_SIGNALS("Notebook", []() -> QObject* { return Notebook::instance(); }, sigNewFileDone, sigUpdateMenu);

// Null before the first notebook is built and after the registered one is gone, so callers have to
// test the result.
Notebook* Notebook::instance()
{
    QMutexLocker lock(&gInstanceMutex);
    return gInstance.data();
}

void Notebook::buildForm()
{
    NoteDialog* w = m_window.data();
    w->resize(760, 58);
    w->setWindowTitle(QString());
    auto* main = new QVBoxLayout(w);
    main->setObjectName(QStringLiteral("mainLayout"));
    main->setSpacing(2);
    main->setContentsMargins(2, 2, 2, 2);
    m_toolbar = new QHBoxLayout();
    m_toolbar->setObjectName(QStringLiteral("Toolbar"));
    m_toolbar->setSpacing(2);
    const QMargins d = m_toolbar->contentsMargins();
    // Changes just the top and bottom margins; left and right keep the values the layout came
    // with.
    m_toolbar->setContentsMargins(d.left(), 2, d.right(), 2);
    // The key becomes the object name, and toolButton() finds the button again by that name.
    auto button = [w, this](const char* key, const char* icon) {
        auto* b = new QToolButton(w);
        b->setObjectName(QString::fromLatin1(key));
        b->setMaximumSize(40, 40);
        b->setIconSize(QSize(40, 40));
        b->setIcon(QIcon(QString::fromLatin1(icon)));
        m_toolbar->addWidget(b);
        return b;
    };
    button("Notebook_File", ":/toolbutton_note.png");
    button("Notebook_Edit", ":/toolbutton_edit.png");
    button("Notebook_Find", ":/toolbutton_find.png");
    QToolButton* scientific = button("Notebook_Scientific", ":/toolbutton_scientific.png");
    scientific->setCheckable(true);
    scientific->setMinimumSize(40, 40);
    scientific->setText(QStringLiteral("..."));
    // The expanding spacer takes up the free width, so the buttons added after it sit at the right
    // edge.
    m_toolbar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    QToolButton* rlog = button("Notebook_RLog", ":/toolbutton_log_grey.png");
    // The grey picture stands for the unchecked state, and the On entries swap in the other one
    // while the button is checked and the log pane is shown.
    QIcon logIcon(QStringLiteral(":/toolbutton_log_grey.png"));
    logIcon.addFile(QStringLiteral(":/toolbutton_log.png"), QSize(), QIcon::Active, QIcon::On);
    logIcon.addFile(QStringLiteral(":/toolbutton_log.png"), QSize(), QIcon::Selected, QIcon::On);
    logIcon.addFile(QStringLiteral(":/toolbutton_log.png"), QSize(), QIcon::Normal, QIcon::On);
    rlog->setIcon(logIcon);
    rlog->setCheckable(true);
    QToolButton* trash = button("Notebook_Trash", ":/toolbutton_trash.png");
    QIcon trashIcon(QStringLiteral(":/toolbutton_trash.png"));
    trashIcon.addFile(QStringLiteral(":/toolbutton_trash_down.png"), QSize(), QIcon::Normal, QIcon::On);
    trash->setIcon(trashIcon);
    main->addLayout(m_toolbar, 0);

    auto* view = new QVBoxLayout();
    view->setContentsMargins(4, 2, 4, 4);
    view->addWidget(this);
    if (m_errorLog)
        view->addWidget(m_errorLog.data());
    // Joining view to the window's layout makes the window the parent of this editor and of the
    // error pane. The stretch of 100 against 0 gives the spare height to them and none to the
    // toolbar.
    main->addLayout(view, 100);
    rlog->hide();
}

void Notebook::buildNotebookMenu()
{
    m_notebookMenu = new QMenu(m_name);
    m_notebookMenu->setObjectName(m_name);
    // As with the buttons, the object name carries the action's key, the same string that start()
    // uses to connect it.
    auto item = [this](const char* text, const char* key, bool checkable = false) {
        QAction* a = m_notebookMenu->addAction(QString::fromLatin1(text));
        a->setObjectName(QString::fromLatin1(key));
        a->setCheckable(checkable);
        return a;
    };
    item("Save", "Notebook_Save");
    item("Save As...", "Notebook_SaveAs");
    item("Merge...", "Notebook_Merge");
    item("Print...", "Notebook_Print");
    m_notebookMenu->addSeparator();
    item("Clear when Saved", "Notebook_ClearwhenSaved", true);
    item("Auto Store", "Notebook_AutoStore", true);
    m_setLength = item("Set Length... (-1)", "Notebook_SetLength");
    item("Line Numbers", "Notebook_LineNumbers", true);
    m_notebookMenu->addSeparator();
    m_fontSizeItem = item("Font Size... (10)", "Notebook_FontSize");
    // The numbers in the two item texts above are just placeholders. Here and in the next line
    // they are replaced by the values in force.
    setBlockCount(bufferLength());
    m_fontSizeItem->setText(QStringLiteral("Font Size... (%1)").arg(m_fontSize));
}

QToolButton* Notebook::toolButton(const char* key) const
{
    // Null when the window is gone or has no button of that name, which is why guiReady() tests
    // each result.
    return m_window ? m_window->findChild<QToolButton*>(QString::fromLatin1(key)) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Start

void Notebook::guiReady()
{
    // The menus and connections are set up once; a repeated ready signal ends here.
    if (m_guiReady)
        return;
    m_guiReady = true;
    ActionPool* pool = m_program;
    if (pool) {
        pool->setVisibleList(kToolKeys, true);
        pool->setMatchableList(kToolKeys, false);
    }
    if (QToolButton* b = toolButton("Notebook_File")) {
        b->setPopupMode(QToolButton::InstantPopup);
        b->setMenu(m_notebookMenu);
    }
    if (pool) {
        if (QToolButton* b = toolButton("Notebook_Edit")) {
            b->setPopupMode(QToolButton::InstantPopup);
            b->setMenu(pool->menuOf("Edit"));
        }
        if (QToolButton* b = toolButton("Notebook_Find")) {
            b->setPopupMode(QToolButton::InstantPopup);
            b->setMenu(pool->menuOf("Finder"));
        }
        // The scientific button is connected only if a Setup object is found below the pool;
        // otherwise the button stays without an action from here.
        if (Setup* setup = pool->findChild<Setup*>())
            pool->connectToggle("Notebook_Scientific", setup, &Setup::setScientific, Setup::scientUnits());
        m_contextMenu = pool->menuOf("Finder");
    }
    connect(m_window.data(), &CoreDialog::sigActivated, this, &Notebook::activate, Qt::UniqueConnection);
    connect(this, &Editor::sigBlockCount, this, &Notebook::setBlockCount, Qt::UniqueConnection);
    connect(this, &Editor::sigUpdate, this, &Notebook::updateEditor, Qt::UniqueConnection);
    // The constructor has already made this connection. The unique flag makes Qt refuse the second
    // one, so one sigShow still means one call of show().
    connect(this, &Notebook::sigShow, this, &Notebook::show, Qt::UniqueConnection);
    // Covers both a missing pool and a pool that has no "Finder" menu.
    if (!m_contextMenu)
        m_contextMenu = finderMenu();
}

void Notebook::start()
{
    if (ActionPool* pool = m_program) {
        pool->connectTrigger("Notebook_Undo", this, &QPlainTextEdit::undo);
        pool->connectTrigger("Notebook_Redo", this, &QPlainTextEdit::redo);
        pool->connectTrigger("Notebook_Cut", this, &QPlainTextEdit::cut);
        pool->connectTrigger("Notebook_Copy", this, &QPlainTextEdit::copy);
        pool->connectTrigger("Notebook_Paste", this, &QPlainTextEdit::paste);
        pool->connectTrigger("Notebook_SelectAll", this, &QPlainTextEdit::selectAll);
        pool->connectTrigger("Notebook_Clear", this, &Notebook::newFile);
        pool->connectTrigger("Notebook_Trash", this, &Notebook::newFile);
        pool->connectTrigger("Finder_Find", this, &Editor::showFind);
        pool->connectTrigger("Finder_FindSame", this, &Editor::findSame);
        pool->connectTrigger("Finder_FindSelection", this, &Editor::findSelection);
        pool->connectTrigger("Finder_Replace", this, &Editor::showReplace);
        pool->connectTrigger("Finder_ReplaceSame", this, &Editor::replaceSame);
        pool->connectTrigger("Notebook_Save", this, SLOT(save()));
        pool->connectTrigger("Notebook_SaveAs", this, SLOT(saveAs()));
        pool->connectTrigger("Notebook_Merge", this, SLOT(merge()));
        pool->connectTrigger("Notebook_Print", this, &Notebook::print);
        pool->connectToggle("Notebook_ClearwhenSaved", this, &Notebook::setClearOnSave, m_clearOnSave);
        pool->connectToggle("Notebook_AutoStore", this, &Notebook::setAutoStore, m_autoStore);
        pool->connectTrigger("Notebook_SetLength", this, SLOT(setBufferLength()));
        pool->connectToggle("Notebook_LineNumbers", this, &Notebook::setShowLines, m_showLines);
        pool->connectTrigger("Notebook_FontSize", this, &Notebook::newFontSize);
        pool->connectSetEnabled("Notebook_Undo", this, SIGNAL(undoAvailable(bool)), false);
        pool->connectSetEnabled("Notebook_Redo", this, SIGNAL(redoAvailable(bool)), false);
        // Qt emits copyAvailable when a selection appears or goes away, so Cut and Copy follow the
        // selection.
        pool->connectSetEnabled("Notebook_Cut", this, SIGNAL(copyAvailable(bool)), false);
        pool->connectSetEnabled("Notebook_Copy", this, SIGNAL(copyAvailable(bool)), false);
        if (m_errorLog)
            pool->connectToggle("Notebook_RLog", this, &Notebook::toggleView, false);
        pool->setMatchableList(kNotMatchable, false);
    }
    // Clears the text, so it must run before ShowEarlyLines(): what that call adds would otherwise
    // be wiped. The check marks are brought up to date last.
    newFile();
    ShowEarlyLines();
    updateMenu();
}

// ---------------------------------------------------------------------------------------------
// Files

QString Notebook::defaultName() const
{
    // Holds the date but no time, so notebooks begun on one day get the same name; save() sorts
    // that out. There is no folder in it, which makes it relative to the working directory.
    return QStringLiteral("Notebook_") + EventUtil::dateText(QDateTime::currentDateTime()) + m_suffix;
}

// Starts an empty text with a date and time line. The name is set after that line has been sent,
// because setName() also resets the modified state, and sigNewFileDone goes out once everything is
// in place.
void Notebook::newFile()
{
    emit sigClear();
    const QDateTime now = QDateTime::currentDateTime();
    emit sigLine(EventUtil::dateText(now) + QLatin1Char(' ') + EventUtil::timeText(now, false));
    emit sigEOL();
    setName(QString());
    emit sigNewFileDone();
}

// Runs while the program is about to quit and sets *cancel to true to stop it. It stays silent if
// another receiver has already cancelled, or if nothing was typed or pasted since the name was
// last set.
void Notebook::askToSave(bool* cancel)
{
    // Kept inside the data file when the setting says so; the core's own lines are the log.
    if (!cancel || *cancel || !m_typed || Settings::values().notebookStore)
        return;
    Alert* a = Alert::Instance();
    // The code reads 1 as Save, 2 as Don't Save and any other answer as Cancel. With no Alert to
    // ask through, the answer counts as 2 and the quit goes on.
    const int answer = a ? a->choice(QStringLiteral("The Notebook was modified:"), QStringLiteral("Save"),
                                     QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 1)
                         : 2;
    // A save that fails, or a file dialog that is cancelled, also stops the quit, so the text is
    // not lost with the program.
    if (answer == 1 && !save()) {
        logError(QStringLiteral("The Notebook was not saved: the program keeps running."));
        *cancel = true;
    } else if (answer != 1 && answer != 2) {
        *cancel = true;
    }
}

void Notebook::keyPressEvent(QKeyEvent* e)
{
    // The document's revision changes with its content, so arrow keys and other presses that edit
    // nothing do not count as typing. Once set, m_typed stays set until setName().
    const int before = document()->revision();
    Editor::keyPressEvent(e);
    m_typed = m_typed || document()->revision() != before;
}

// Qt brings both pasted and dropped content through here, and neither passes keyPressEvent() as an
// edit in every case, so the mark is set separately.
void Notebook::insertFromMimeData(const QMimeData* source)
{
    Editor::insertFromMimeData(source);
    m_typed = true;
}

// Every change of name also declares the text unmodified, so call it only after the text has been
// written, loaded or begun anew. An empty name selects the dated default and sets m_defaultNamed,
// which makes save() avoid existing files; a given name is overwritten by later saves.
void Notebook::setName(const QString& name)
{
    m_typed = false;
    m_defaultNamed = name.isEmpty();
    m_fileName = m_defaultNamed ? defaultName() : name;
    document()->setModified(false);
    if (m_window)
        m_window->setWindowTitle(m_fileName);
}

bool Notebook::save()
{
    if (m_fileName.isEmpty())
        return saveAs();
    if (m_defaultNamed && QFileInfo::exists(m_fileName)) {
        // An earlier notebook of the day (cleared on save, or another session) wrote this
        // name: never replace it silently, take the next free one.
        const QString base = m_fileName.left(m_fileName.size() - m_suffix.size());
        // Counts up from 2 until a name is free. With ".txt" as suffix, if Notebook_D.txt and
        // Notebook_D_2.txt exist, n = 2 is taken and n = 3 gives Notebook_D_3.txt.
        for (int n = 2;; ++n) {
            const QString next = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(m_suffix);
            if (!QFileInfo::exists(next)) {
                m_fileName = next;
                break;
            }
        }
    }
    return saveFile(m_fileName);
}

bool Notebook::saveAs()
{
    // The dialog gets the current name in path and puts the chosen one there. m_fileName itself
    // changes only after a successful write, so cancelling leaves it as it was.
    QString path = m_fileName;
    if (!FileSelect::selectFile(path, QStringLiteral("Notebook files (*.txt);;XML files (*.xml *.ui)"),
                                FileSelect::SaveFile, QStringLiteral("Save File")))
        return false;
    return saveFile(path);
}

bool Notebook::writeText(const QString& path, QString* why) const
{
    QString text = toPlainText();
    // The editor's text separates lines with a bare line feed. The file gets carriage return and
    // line feed, so "a", line feed, "b" turns from three characters into four bytes.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const QByteArray bytes = text.toUtf8();
    Mouse::SetWait();
    const bool written = WriteWholeFile(path, {bytes}, why);
    Mouse::Reset();
    return written;
}

bool Notebook::saveFile(const QString& fileName)
{
    QString why;
    if (!writeText(fileName, &why)) {
        // The text stays: a failed write must not lose the log.
        logError(CannotWrite(fileName, why));
        return false;
    }
    // Comes before newFile(), which replaces the name with a dated default again. With
    // m_clearOnSave set, the next save therefore goes to a new file and not over this one.
    setName(fileName);
    if (m_clearOnSave)
        newFile();
    return true;
}

// Opening in text mode turns CR LF back into a bare line feed, the reverse of writeText(). The why
// pointer is written without a test and must not be null.
bool Notebook::readText(const QString& path, QString& text, QString* why) const
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *why = in.errorString();
        return false;
    }
    Mouse::SetWait();
    text = QString::fromUtf8(in.readAll());
    Mouse::Reset();
    // A byte order mark left in front would enter the notebook as an invisible character.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return true;
}

bool Notebook::merge(const QString& fileName, bool doAppend)
{
    QString path = fileName;
    if (path.isEmpty() &&
        !FileSelect::selectFile(path, QStringLiteral("Notebook (*.txt)"), FileSelect::OpenFile,
                                QStringLiteral("Merge File")))
        return false;
    QString text, why;
    // The file is read before anything is cleared, so an unreadable file leaves the present text
    // and name untouched.
    if (!readText(path, text, &why)) {
        logError(CannotRead(path, why));
        return false;
    }
    if (!doAppend)
        emit sigClear();
    emit sigLine(text);
    // The merged file becomes the notebook's own file: the next save() writes the whole text to
    // it, without looking for a free name.
    setName(path);
    return true;
}

// Appends to the present text and does not replace it. An empty name opens the file dialog, as in
// merge().
bool Notebook::loadFile(const QString& fileName) { return merge(fileName, true); }

// ---------------------------------------------------------------------------------------------
// The notebook part of the data bundle

QString Notebook::textForCore()
{
    // Needed for more than speed: a blocking queued call to the thread it is made from would wait
    // for itself forever.
    if (QThread::currentThread() == thread())
        return toPlainText();
    // The GUI thread owns the document; this thread waits while it hands the text over. A
    // GUI thread that waits for this one must keep delivering its events meanwhile (the
    // quit does).
    QString text;
    QMetaObject::invokeMethod(this, [this] { return toPlainText(); }, Qt::BlockingQueuedConnection, &text);
    return text;
}

// Writes the text at the given offset, one byte for each character. With start 100 and 20
// characters it fills bytes 100 to 119 and sets written and m_partLength to 20. A write error
// gives written = -1, which never equals the length, so the result is false.
bool Notebook::savePart(QFileDevice* file, qlonglong start, qint64& written, const QString& text)
{
    m_partLength = 0;
    written = 0;
    if (!file || !file->isOpen() || start < 0 || !file->seek(start))
        return false;
    const QByteArray bytes = text.toLatin1();  // characters outside Latin-1 become '?'
    m_partLength = bytes.size();
    written = file->write(bytes);
    return written == m_partLength;
}

bool Notebook::loadPart(QFileDevice* file, qlonglong start, qlonglong length)
{
    if (!file || !file->isOpen() || start < 0 || length < 0 || !file->seek(start))
        return false;
    // The stored length is only a claim: a part cannot reach beyond the file's end.
    const qint64 left = file->size() - start;
    // With a file of 500 bytes and start 480, 20 bytes are left and a length of 30 is refused. A
    // start past the end makes left negative, so even a length of 0 fails.
    if (length > left)
        return false;
    const QByteArray bytes = file->read(length);
    m_partLength = bytes.size();
    // The text ends at the first zero byte, if there is one; m_partLength still counts all the
    // bytes that were read.
    const int zero = bytes.indexOf('\0');
    const QString text = QString::fromLatin1(zero >= 0 ? bytes.left(zero) : bytes);
    // Signals are used and the document is not touched directly, because loadBundle() comes here
    // from a thread that does not own it.
    emit sigClear();
    emit sigAppend(text);
    return true;
}

bool Notebook::saveBundle(QFileDevice* file, qlonglong start, qint64& written)
{
    written = 0;
    // This route is for worker threads only. BundleSave() sends a caller on the notebook's own
    // thread straight to savePart().
    if (OnGuiThread()) {
        m_partLength = 0;
        return false;
    }
    if (!file || !file->isOpen())
        return false;
    return savePart(file, start, written, textForCore());
}

bool Notebook::loadBundle(QFileDevice* file, qlonglong start, qlonglong length)
{
    if (OnGuiThread())
        return false;
    return loadPart(file, start, length);
}

bool Notebook::BundleSave(QFileDevice* file, int64_t start, int64_t& written)
{
    written = 0;
    Notebook* nb = instance();
    if (!nb)
        return false;
    // A separate variable, because int64_t and qint64 can be different types of equal size, and a
    // reference to one does not bind to the other.
    qint64 n = 0;
    const bool ok = QThread::currentThread() == nb->thread() ? nb->savePart(file, start, n, nb->toPlainText())
                                                             : nb->saveBundle(file, start, n);
    written = n;
    return ok;
}

bool Notebook::BundleLoad(QFileDevice* file, int64_t start, int64_t length)
{
    Notebook* nb = instance();
    if (!nb)
        return false;
    return QThread::currentThread() == nb->thread() ? nb->loadPart(file, start, length)
                                                    : nb->loadBundle(file, start, length);
}

// Can be called from any thread, since textForCore() fetches the text. Unlike saveFile() it leaves
// the notebook's name, its modified state and its content alone.
bool Notebook::BundleSaveFile(const QString& path)
{
    Notebook* nb = instance();
    if (!nb)
        return false;
    QString text = nb->textForCore();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QString why;
    if (WriteWholeFile(path, {text.toUtf8()}, &why))
        return true;
    nb->logError(CannotWrite(path, why));
    return false;
}

bool Notebook::BundleLoadFile(const QString& path)
{
    Notebook* nb = instance();
    if (!nb)
        return false;
    QString text, why;
    if (!nb->readText(path, text, &why)) {
        nb->logError(CannotRead(path, why));
        return false;
    }
    // Adds the text without clearing and without taking over the file's name.
    emit nb->sigLine(text);
    return true;
}

// From another thread the call is queued, so it returns before the notebook has been cleared.
void Notebook::BundleNewFile()
{
    if (Notebook* nb = instance())
        QMetaObject::invokeMethod(nb, &Notebook::newFile,
                                  QThread::currentThread() == nb->thread() ? Qt::DirectConnection
                                                                           : Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Window, view and settings

void Notebook::logError(const QString& text)
{
    // Raises the window even if the error pane no longer exists; in that case the text itself is
    // dropped.
    emit sigShow();
    if (m_errorLog)
        m_errorLog->addError(text);
}

void Notebook::logCritical(const QString& text)
{
    emit sigShow();
    if (m_errorLog)
        m_errorLog->addCritical(text);
}

// Acts on the window, not on this editor, whose own visibility belongs to toggleView().
void Notebook::show()
{
    if (m_window)
        m_window->showFront();
    updateGeometry();
}

void Notebook::hide()
{
    if (m_window)
        m_window->hide();
}

void Notebook::toggleView(bool on)
{
    // Without a pane the editor stays as it is; hiding it would leave the window with nothing to
    // show.
    if (!m_errorLog)
        return;
    m_errorLog->setVisible(on);
    setVisible(!on);
}

void Notebook::activate() { setFocus(); }

void Notebook::setShowLines(bool on)
{
    m_showLines = on;
    enableCursPos(on);
}

void Notebook::updateMenu()
{
    if (!m_program)
        return;
    m_program->setCheck("Notebook_LineNumbers", m_showLines);
    m_program->setCheck("Notebook_ClearwhenSaved", m_clearOnSave);
    m_program->setCheck("Notebook_AutoStore", m_autoStore);
}

void Notebook::updateEditor()
{
    if (m_window)
        m_window->update();
}

// Runs whatever is waiting in the event queue, input and timers included, so other slots of this
// object can run before it returns.
void Notebook::forceUpdate() { QCoreApplication::processEvents(); }

// Takes the window out of both the minimized and the maximized state. The font is not involved
// here or in zoomOut().
void Notebook::zoomIn()
{
    if (m_window)
        m_window->setWindowState(m_window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void Notebook::zoomOut()
{
    if (m_window)
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

// Changes the menu text only; the limit itself is held by the editor, which reports it through
// sigBlockCount.
void Notebook::setBlockCount(int count)
{
    if (m_setLength)
        m_setLength->setText(QStringLiteral("Set Length... (%1)").arg(count));
}

void Notebook::applyFontSize()
{
    setFontSize(m_fontSize);
    if (m_fontSizeItem)
        m_fontSizeItem->setText(QStringLiteral("Font Size... (%1)").arg(m_fontSize));
}

void Notebook::newFontSize()
{
    bool ok = false;
    // The limits 7 and 96 are the same as in readSettings(), so a size chosen here survives the
    // next start unchanged.
    const int size = QInputDialog::getInt(this, m_name, QStringLiteral("FontSize:"), m_fontSize, 7, 96, 1, &ok);
    if (!ok)
        return;
    m_fontSize = size;
    applyFontSize();
}

void Notebook::print()
{
    const bool selection = textCursor().hasSelection();
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print Notebook"));
    // "Options >>" makes it taller: it stays on the screen, Print and Cancel in reach.
    ScreenFit::Keep(&dialog);
    if (selection)
        dialog.addEnabledOption(QAbstractPrintDialog::PrintSelection);
    if (dialog.exec() == QDialog::Accepted) {
        if (selection)
            printer.setPrintRange(QPrinter::Selection);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // The class name is needed: plain print would find this method, which takes no printer.
        // Lines are wrapped during printing and the editor goes back to NoWrap afterwards.
        QPlainTextEdit::print(&printer);
        setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    dialog.close();
}

void Notebook::handleCtxtMenu(QContextMenuEvent* event)
{
    if (m_contextMenu && event)
        m_contextMenu->popup(event->globalPos());
}

bool Notebook::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        setFocus();
        updateMenu();
        // Ends the handling here, so the base class does not see the activation event.
        return true;
    case QEvent::ContextMenu:
        if (m_contextMenu) {
            handleCtxtMenu(static_cast<QContextMenuEvent*>(e));
            return true;
        }
        break;
    default:
        break;
    }
    return Editor::event(e);
}

void Notebook::readSettings()
{
    const QString file = CoreDialog::settingsFile();
    int blockCount = 0;
    if (!file.isEmpty()) {
        QSettings s(file, QSettings::IniFormat);
        s.beginGroup(m_name);
        // Limits what the file says: a stored 3 becomes 7 and a stored 200 becomes 96.
        m_fontSize = qBound(7, s.value(QStringLiteral("fontSize"), 10).toInt(), 96);
        m_clearOnSave = s.value(QStringLiteral("clearOnSave"), true).toBool();
        m_autoStore = s.value(QStringLiteral("autoStore"), true).toBool();
        m_showLines = s.value(QStringLiteral("showLines"), false).toBool();
        blockCount = s.value(QStringLiteral("blockCount"), 0).toInt();
        s.endGroup();
    }
    // Runs even without a settings file, so the members' present values still reach the editor and
    // the menu text.
    enableCursPos(m_showLines);
    // Zero, a negative or a missing value leaves the editor's own length in force; 250000 is cut
    // to 100000.
    if (blockCount > 0)
        setBufferLength(qMin(blockCount, 100000));
    applyFontSize();
}

void Notebook::writeSettings()
{
    // Repeats the test of NoteDialog::writeSettings(), so a direct call keeps the same rule. A
    // program object that is not a WindowHost counts as not storing.
    if (!(m_window && m_window->program() && dynamic_cast<WindowHost*>(m_window->program()) &&
          dynamic_cast<WindowHost*>(m_window->program())->storeOnQuit()))
        return;
    const QString file = CoreDialog::settingsFile();
    if (file.isEmpty())
        return;
    QSettings s(file, QSettings::IniFormat);
    s.beginGroup(m_name);
    s.setValue(QStringLiteral("fontSize"), m_fontSize);
    s.setValue(QStringLiteral("clearOnSave"), m_clearOnSave);
    s.setValue(QStringLiteral("autoStore"), m_autoStore);
    s.setValue(QStringLiteral("showLines"), m_showLines);
    s.setValue(QStringLiteral("blockCount"), bufferLength());
    s.endGroup();
    s.sync();
}
