// Every control of the running program does something a user can see. A child process starts
// the program as a new user does (a fresh home, a new data file, one recorded series), opens
// every window the menus and buttons open and clicks, once each, every menu entry, push button,
// check box, tool button and on/off switch it finds on the screen. After each click it waits
// for the core and the windows and looks for what followed: a core item's value or the
// program state changed, a
// window or dialog shown, put away or brought to the front, a file written in the home folder,
// the clipboard, the window's picture beside the control itself, a notebook or error-pane line,
// the notebook's selection, a box. A control after which none of these happened, one whose
// only trace is a line on stderr, and one that is enabled while its core item is disabled, is a failure
// naming its window, its text and its key. The few controls that rightly leave no trace in that
// state are in `kQuiet` with the reason; those found doing nothing and not mended yet are in
// `kOpen`, reported on every run. Controls that take away what others act on (a wipe, a
// delete, the display frozen) come last. Dialogs and boxes the clicks open are answered with
// Cancel (or their escape or default answer) and the walk goes on.
//
// Besides, after the start-up every error or refusal must reach the notebook and its error
// pane: a line our code writes to stderr alone fails, Qt's own platform notices aside.
//
// CTest runs one child per start: "Simulate Amplifier" and "Run Without Hardware".
#include "program/tests/EditorRunKit.h"
#include "program/tests/ProgramRunKit.h"

#include "app/Action.h"
#include "app/ActionPool.h"
#include "app/LegacyGlue.h"
#include "app/PState.h"
#include "app/ToggleButton.h"
#include "base/LegacyText.h"
#include "base/MenuTable.h"
#include "base/ModDialog.h"
#include "base/RegistryLock.h"
#include "tools/ErrorLog.h"
#include "StimEditor/StimEdit.h"
#include "analysis/OnlEdit.h"
#include "trees/OnlPool.h"
#include "trees/SolTree.h"
#include "trees/StimPool.h"
#include "trees/TreeNode.h"
#include "tools/Notebook.h"

#include <QtCore/QDirIterator>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QPainter>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QToolButton>
#include <QtCore/QScopeGuard>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace EditorRunKit;

QString CrawlDir() { return Env("QG_CRAWL_DIR"); }

// Core items and program state by name.
using CoreMap = QHash<QString, QString>;

// ---------------------------------------------------------------- controls that rightly stay quiet

// A control that in the crawl's state does nothing the crawl can see, by what it is for; or one
// the crawl must not click (it would end the run). Matched by key, or by window and text where
// the control has no key.
struct Quiet {
    const char* window;
    const char* key;
    const char* text;
    const char* reason;
};

const Quiet kQuiet[] = {
    // Ends the program: the run quits through it at its end, answering its questions.
    {"", "File_Quit", "", "not clicked: it quits the program, which the crawl does at its end"},
    {"Startup", "", "Quit", "not clicked: it quits the program"},
    // The desktop's default handler takes these links; a test machine has none.
    {"", "Help_ShowSupport", "", "open the maker's support web page ... with the desktop's default handler"},
    {"", "Help_ShowDownload", "", "open the maker's ... downloads web page with the desktop's default handler"},
    {"", "Help_ReportBug", "", "opens a new message in the desktop's mail program through a mail link"},
    // Values a fresh start already has.
    {"", "Amplifier_SaveRpip", "", "Value of `PipetteResistance` := Value of `SealResistance` (equal here)"},
    {"", "Amplifier_cSlowDefBtn", "", "`cSlowAmpl` := 5, `cSlowCycles` := 10 (the fresh start's values)"},
    {"", "Amplifier_timeoutsDefBtn", "", "the four timeout boxes := 8 (the fresh start's values)"},
    // Seen without hardware on a virtual X screen, where the LFVC row is shown: the holding and
    // the V-mon readout (no board updates it) are the LFVC potential already.
    {"", "Amplifier_VmembToLFVCVmemb", "", "`LFVCVmemb` := the holding value; redraw `LFVCVmemb` (equal here)"},
    {"", "Amplifier_VmonToLFVCVmemb", "", "`LFVCVmemb` := the value of `Vmon1`; redraw `LFVCVmemb` (equal here)"},
    {"", "Amplifier_searchDefBtn", "", "is bound neither by the window nor by the core's items"},
    {"", "Windows_Defaults", "", "Default Window Positions: the windows stand there already"},
    {"", "generalBtn", "", "generalBtn: page 0, refresh none; the settings stack shows page 0 already"},
    {"", "stAnalysisMethodClear", "",
     "the analysis-method list shows no entry and the sequence's `analysisMethod` := empty (the sequence has none)"},
    // No board is open without hardware.
    {"", "TestPulse_Zap", "", "`Boards::OutputDac` ... outputs count samples ...; nothing when no board is open"},
    {"", "SolEdit_Save", "",
     "writes the pool to the path `Setup::solPool`: DefSolutions.sol holds its bytes already and is kept as it is"},
    // One series on one page: nowhere to move.
    {"", "Oscilloscope_PageLeft", "", "page left (the sweep is one page)"},
    {"", "Oscilloscope_PageRight", "", "page right (the sweep is one page)"},
    {"", "Oscilloscope_ResetP", "", "reset page (on the first page already)"},
    {"", "Oscilloscope_ResetX", "", "reset X (the X range is the reset one)"},
    // The recorded "Test" series is two constant segments at 0: its trace is flat at 0.
    {"", "Oscilloscope_ResetY", "", "Reset Y: DispGain = 1, DispOffset = 0 (the fresh start's scaling)"},
    {"", "Oscilloscope_ResetAllY", "", "Reset Y of all slots: DispGain = 1, DispOffset = 0 (the fresh start's scaling)"},
    {"", "Oscilloscope_YCenter", "",
     "centred on the mean of all its visible samples: DispOffset = -0.5 x y / R = 0 for the trace flat at 0"},
    {"", "Oscilloscope_AutoSweep", "",
     "FitTrace: span f = (M + e) - (m - e) is 0 for the trace flat at 0, DispGain = 2R / f has no finite value: the "
     "scaling is kept"},
    {"", "CursorBay_Link", "",
     "links the two sliders, so that moving one moves the other by the same amount: nothing moves until a slider does"},
    // Nothing drawn in the graph layouts when their wipes come.
    {"", "Analysis1_Wipe", "", "wipe every graph whose layout byte is 1: no graph is shown in Graph Layout 1"},
    {"", "Analysis2_Wipe", "", "wipe every graph whose layout byte is 2: the graphs of Graph Layout 2 hold no points"},
    // No board: the amplifier's automatic compensation measures its own stimulus.
    {"", "Amplifier_AutoCFast", "",
     "with no board open, Boards::AcquireOneChannel returns the stimulus in the response buffer: the search succeeds "
     "at C-fast 0, the value shown, and SetCFastError (result is failure) leaves the indicator off"},
    // Edit > Copy in another window left that window's picture on the clipboard.
    {"", "Edit_Paste", "", "\"Notebook_Paste\": trigger: the view's paste (the clipboard holds a picture, no text)"},
    // The Find dialog was cancelled.
    {"", "Finder_FindSame", "", "Find Same before any search dialog was confirmed does nothing and reports nothing"},
    {"", "TreeDlg_ScrollUp", "", "previous node of the same level (one group, one series)"},
    {"", "TreeDlg_ScrollDown", "", "next node of the same level (one group, one series)"},
    {"", "TreeDlg_ScrollLeft", "", "the parent node, shown already"},
    {"", "TreeDlg_ScrollPageUp", "", "first, last, page moves (one group, one series)"},
    {"", "TreeDlg_ScrollPageDown", "", "first, last, page moves (one group, one series)"},
    {"", "TreeDlg_ScrollEnd", "", "first, last, page moves (one group, one series)"},
    // The data tree's find and mark fields are empty: a user has typed nothing to look for.
    {"", "TreeDlg_FindNext", "", "The text of \"TreeDlg_FindString\"; empty: nothing."},
    {"", "TreeDlg_MarkAll", "", "The pattern is the text of \"TreeDlg_MarkString\" ... An empty pattern does nothing."},
    // Rs compensation is off on a fresh start.
    {"", "Amplifier_RsOff", "",
     "`KorvControl::SetRsComp` (0, prediction, predictOn), redraw `RsComp`, `RsPrediction` (the fraction is 0 already)"},
    {"", "alignCol", "", "one column, graphs top to bottom: the tiling shown already"},
    // The export menu's choices a fresh start has made already: choosing them again keeps them.
    {"", "ExportTarget_Igor-AllowRawDataAccess", "", "Igor - Allow Raw Data Access: the chosen Igor mode"},
    {"", "ExportTarget_TraceTimerelativetoSweep", "", "Trace Time relative to Sweep: the chosen time base"},
    {"", "ExportTarget_ASCII", "", "ASCII: the chosen export format"},
    // The data tree's target operations act on the marked nodes of the current branch; the
    // recorded series is not marked.
    {"", "Data_ReplayTarget", "", "a marked-only action runs only when `Replay::AnyMarked` is true (nothing is marked)"},
    {"", "Data_PrintTarget", "", "a marked-only action runs only when `Replay::AnyMarked` is true (nothing is marked)"},
    {"", "Data_DeleteTarget", "", "a marked-only action runs only when `Replay::AnyMarked` is true (nothing is marked)"},
    {"", "Data_RecomputeZeroOffset", "", "Nothing unless `Replay::AnyMarked` (nothing is marked)"},
    {"", "Data_AverageSweep", "",
     "when nothing in the current branch is marked (`Replay::AnyMarked`) the operation ends silently"},
    {"", "Data_AverageSeries", "",
     "when nothing in the current branch is marked (`Replay::AnyMarked`) the operation ends silently"},
    {"", "Data_DuplicateTarget", "",
     "when nothing in the current branch is marked (`Replay::AnyMarked`) the operation ends silently"},
    {"", "Data_CollapseTarget", "",
     "when nothing in the current branch is marked (`Replay::AnyMarked`) the operation ends silently"},
    {"", "Buffer_Add", "", "over marked traces: refused when ... nothing is marked at the current tree level"},
    {"", "Buffer_Subtract", "", "over marked traces: refused when ... nothing is marked at the current tree level"},
    {"", "Buffer_Accumulate", "", "over marked traces: refused when ... nothing is marked at the current tree level"},
    // The trace buffers are empty: nothing was added to them.
    {"", "Buffer_Show", "", "Queries on an empty buffer ...: `TraceBuffer::RefreshData` false (nothing to draw)"},
    {"", "Buffer_ReplaceTargetTrace", "",
     "`TraceBuffer::ReplaceTrace`(trace), with a trace and a non-empty selected buffer (the buffer is empty)"},
    {"", "Buffer_Clear", "", "\"Clear\" returns it to empty with an empty record (it is empty)"},
    {"", "Buffer_ClearAll", "", "\"Clear\" returns it to empty with an empty record (all four are empty)"},
    // New Group, just before, left an empty last group.
    {"", "File_NewExperiment", "",
     "`appendGroup` after a group that has no series reuses that group and emits no `sigAddedGroup`"},
    // One amplifier at one position of the probe selector, and nothing to do for all probes.
    {"", "ProbeSelector_ForAllDoIt", "", "Do It: with an empty \"For All Do\" text nothing happens"},
    {"", "ProbeSelector_SetProbe101", "",
     "switches to the probe it stands at: SetProbe(a, r) := r equals the current amplifier's selector position"},
};

// Controls the walk found doing nothing a user sees and that are not mended yet: each is a fault
// to mend or to explain by what it is for, then to move from here. Reported, never counted as
// fine; a control not listed here or above fails.
const std::vector<Quiet> kOpen = {
};

const Quiet* Entry(const Quiet* begin, const Quiet* end, const QString& window, const QString& key,
                   const QString& text)
{
    for (const Quiet* q = begin; q != end; ++q) {
        if (*q->key && key == QLatin1String(q->key))
            return q;
        if (!*q->key && window == QLatin1String(q->window) && text == QLatin1String(q->text))
            return q;
    }
    return nullptr;
}

const Quiet* QuietEntry(const QString& window, const QString& key, const QString& text)
{
    return Entry(std::begin(kQuiet), std::end(kQuiet), window, key, text);
}

const Quiet* OpenEntry(const QString& window, const QString& key, const QString& text)
{
    return Entry(kOpen.data(), kOpen.data() + kOpen.size(), window, key, text);
}

bool NotClicked(const Quiet* q) { return q && QByteArray(q->reason).startsWith("not clicked"); }

// ---------------------------------------------------------------- stderr

// The process's stderr into a file from construction on; `take` hands out what was written
// since its last call. Its whole text goes to stdout at the end, where the parent sees it.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(path.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
        m_file.setFileName(path);
        m_file.open(QIODevice::ReadOnly);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, 2);
            ::close(m_saved);
        }
        QFile all(m_path);
        if (all.open(QIODevice::ReadOnly))
            std::fprintf(stdout, "---- stderr of the crawl\n%s\n----\n", all.readAll().constData());
    }
    QStringList take()
    {
        std::fflush(stderr);
        QStringList lines;
        m_rest += QString::fromLocal8Bit(m_file.readAll());
        const int end = m_rest.lastIndexOf('\n');
        if (end < 0)
            return lines;
        lines = m_rest.left(end).split('\n', Qt::SkipEmptyParts);
        m_rest = m_rest.mid(end + 1);
        return lines;
    }

private:
    QString m_path;
    QFile m_file;
    QString m_rest;
    int m_saved = -1;
};

// Lines that are Qt's own notices about the platform (fonts, the virtual screen), not ours.
bool PlatformNotice(const QString& line)
{
    static const QRegularExpression qt(QStringLiteral(
        "^(qt\\.|QXcb|This plugin does not support|QFont|Fontconfig|QStandardPaths|QPainter|QWidget::|"
        "QObject::|QMetaObject|QSocketNotifier|QIODevice|libpng|xkbcommon|X Error|Xlib|_XSERVTransm|"
        "QBasicTimer|QFileSystemWatcher|propagateSizeHints|QPageSetupDialog|QPrintDialog|Unable to detect a |"
        "test run: )"));
    return qt.match(line).hasMatch();
}

// ---------------------------------------------------------------- what a click left

struct Snapshot {
    CoreMap core;
    QSet<QWidget*> shown;
    QPointer<QWidget> active;
    QString clipboard;
    QPointer<QWidget> window;  // the clicked control's window
    QImage picture;            // what it shows, the control itself blanked out
    QHash<QString, QString> files;
    int notebook = 0;
    // The notebook's selection: its text may lie scrolled out of view, where the highlight
    // does not show.
    QString notebookSelection;
    int errors = 0;
};

QString ValueOf(const Action& a)
{
    bool b = false;
    double r = 0;
    int i = 0;
    ushort bits = 0;
    if (a.legacyBool(b))
        return b ? "1" : "0";
    if (a.legacyReal(r))
        return QString::number(r, 'g', 12);
    if (a.legacyListIndex(i))
        return QString::number(i);
    if (a.legacyBits(bits))
        return QString::number(bits);
    return QString();
}

// The core's side of every control: each bound item's value and text, every menu item's check
// and text, the program state. Read on the core thread between two of its events.
// A hash of the records of `node`'s branch of `tree`, their order and their bytes.
uint TreeHash(TreeNode node)
{
    if (!node)
        return 0;
    uint h = qHashBits(node, size_t(qMax(0, TreeNodes::header(node)->recordSize)));
    for (int i = 1; i <= Tree::childCount(node); ++i)
        h = h * 31 + TreeHash(Tree::childNode(node, i));
    return h;
}

CoreMap CoreState()
{
    CoreMap s;
    Quellograph* p = ProgramStart::program();
    OnCore([&s, p] {
        s.insert(QStringLiteral("state"), QString::number(PState::instance() ? PState::instance()->status() : 0));
        for (auto it = p->actions().cbegin(); it != p->actions().cend(); ++it) {
            const Action* a = it.value().data();
            if (!a)
                continue;
            // A control of the windows alone (no core item behind it) keeps its state itself.
            if (!a->legacyItem())
                s.insert(QString::fromLatin1(it.key()), a->value().toString() + (a->isChecked() ? "+" : ""));
            else
                s.insert(QString::fromLatin1(it.key()), ValueOf(*a));
        }
        RegistryLock::Guard lock;
        std::set<ModDialog::DialogRecType*> dialogs;
        for (const ActionPtr& a : p->actions())
            if (auto* b = a ? dynamic_cast<LegacyBinding*>(a->legacyItem()) : nullptr; b && b->dialog())
                dialogs.insert(b->dialog());
        for (ModDialog::DialogRecType* d : dialogs) {
            if (!d->IsOpen || !d->Items)
                continue;
            const QString name = QString::fromLatin1(d->Name, int(qstrnlen(d->Name, sizeof d->Name)));
            s.insert(name, d->Shown ? "shown" : "hidden");
            for (int i = 1; i <= d->ItemCount; ++i)
                if (const ModDialog::ItemRecType* item = d->Items[i])
                    s.insert(name + "#" + QString::number(i),
                             QString::fromLatin1(item->Text, int(qstrnlen(item->Text, sizeof item->Text))));
        }
        // The pools the editors change: every record's bytes.
        StimEdit* stimEdit = nullptr;
        OnlEdit* onlEdit = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            stimEdit = stimEdit ? stimEdit : qobject_cast<StimEdit*>(w);
            onlEdit = onlEdit ? onlEdit : qobject_cast<OnlEdit*>(w);
        }
        // ...and the editors' own copies, which they change first.
        const std::pair<const char*, Tree*> pools[] = {
            {"stimulus pool", StimPool::current.data()},
            {"analysis pool", OnlPool::current.data()},
            {"solution pool", SolPool::current.data()},
            {"stimulus editor", stimEdit ? stimEdit->workTreeOf() : nullptr},
            {"analysis editor", onlEdit ? onlEdit->workTree() : nullptr},
            {"data tree", PulsTree::instance()}};
        for (const auto& [name, tree] : pools)
            if (tree)
                s.insert(QString::fromLatin1(name), QString::number(TreeHash(tree->rootNode())));
        for (int slot = MenuTable::kFirstMenuSlot; slot <= MenuTable::kLastSlot; ++slot) {
            const MenuTable::MenuSlot* m = MenuTable::Slot(slot);
            if (!m || !m->handle)
                continue;
            for (int i = 0; i <= m->itemCount && i < 32; ++i)
                s.insert("menu" + QString::number(slot) + "#" + QString::number(i),
                         QString::number(m->checks[i]) + QString::number(m->enabled[i])
                             + QString::fromLatin1(m->texts[i], int(qstrnlen(m->texts[i], 80))));
        }
    });
    return s;
}

// What changes on its own, with no click (a clock, a live reading): left out of the comparison.
// Learnt while the program runs untouched and after every click.
struct Restless {
    QSet<QString> core;
    QHash<QWidget*, QImage> mask;  // per window: white where its picture changes by itself

    void learn(const CoreMap& a, const CoreMap& b)
    {
        for (auto it = b.cbegin(); it != b.cend(); ++it)
            if (a.value(it.key()) != it.value())
                core.insert(it.key());
    }
    void learn(QWidget* window, const QImage& a, const QImage& b)
    {
        if (a.isNull() || b.isNull() || a.size() != b.size())
            return;
        QImage& m = mask[window];
        if (m.size() != a.size()) {
            m = QImage(a.size(), QImage::Format_Mono);
            m.fill(0);
        }
        for (int y = 0; y < a.height(); ++y) {
            if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) == 0)
                continue;
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    m.setPixel(x, y, 1);
        }
    }
    QStringList coreChanges(const CoreMap& a, const CoreMap& b) const
    {
        QStringList keys;
        for (auto it = b.cbegin(); it != b.cend(); ++it)
            if (!core.contains(it.key()) && a.value(it.key()) != it.value())
                keys << it.key();
        return keys;
    }
    bool pictureChanged(QWidget* window, const QImage& a, const QImage& b) const
    {
        if (a.isNull() || b.isNull())
            return false;
        if (a.size() != b.size())
            return true;
        const QImage m = mask.value(window);
        const bool masked = m.size() == a.size();
        for (int y = 0; y < a.height(); ++y) {
            if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) == 0)
                continue;
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y) && !(masked && m.pixelIndex(x, y)))
                    return true;
        }
        return false;
    }
};

Restless& Moving()
{
    static Restless r;
    return r;
}

QHash<QString, QString> Files(const QString& home)
{
    QHash<QString, QString> files;
    QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo f = it.fileInfo();
        if (f.fileName() == QLatin1String("stderr.txt") || f.fileName() == QLatin1String("report.txt"))
            continue;
        files.insert(f.filePath(), QString::number(f.size()) + "@" + QString::number(f.lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

bool CrawledWindow(const QWidget* w)
{
    return w && w->isVisible() && w->isWindow() && !qobject_cast<const QMenu*>(w)
           && !w->inherits("QTipLabel") && !w->inherits("QComboBoxPrivateContainer")
           && w->windowType() != Qt::ToolTip;
}

QSet<QWidget*> ShownWindows()
{
    QSet<QWidget*> s;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (CrawledWindow(w))
            s.insert(w);
    return s;
}

// What the window of `control` shows, the control itself blanked out: its own look follows its
// click (a check box's tick) and tells nothing of what the click did.
QImage Picture(QWidget* control)
{
    QWidget* window = control ? control->window() : nullptr;
    if (!window || !window->isVisible())
        return QImage();
    QImage image = window->grab().toImage();
    if (control == window)
        return image;
    QPainter painter(&image);
    const qreal scale = image.width() / qreal(qMax(1, window->width()));
    const QRect r(control->mapTo(window, QPoint(0, 0)), control->size());
    painter.fillRect(QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale), Qt::magenta);
    return image;
}

QString Clipboard()
{
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m)
        return QString();
    QString s = m->formats().join(',') + m->text();
    if (m->hasImage())
        s += QString::number(qvariant_cast<QImage>(m->imageData()).cacheKey());
    return s;
}

Snapshot Take(QWidget* control = nullptr)
{
    Snapshot s;
    Quellograph* p = ProgramStart::program();
    s.core = CoreState();
    s.active = QApplication::activeWindow();
    s.clipboard = Clipboard();
    s.window = control ? control->window() : nullptr;
    s.picture = Picture(control);
    s.shown = ShownWindows();
    s.files = Files(Env("HOME"));
    s.notebook = p->notebook() ? p->notebook()->toPlainText().size() : 0;
    if (p->notebook()) {
        const QTextCursor selection = p->notebook()->textCursor();
        s.notebookSelection = QString::number(selection.selectionStart()) + "-" + QString::number(selection.selectionEnd());
    }
    s.errors = ErrorLogText().size();
    return s;
}

// ---------------------------------------------------------------- answering what the clicks open

// What the answerer met and answered since the last look, as "box: …" and "dialog: …" entries.
QStringList& Met()
{
    static QStringList met;
    return met;
}

// The menu the crawl itself has open; every other pop-up is a menu a click opened.
QPointer<QMenu>& OwnMenu()
{
    static QPointer<QMenu> menu;
    return menu;
}

// Pop-up menus that clicks opened, whose entries the crawl then walks.
QList<QPointer<QMenu>>& OpenedMenus()
{
    static QList<QPointer<QMenu>> menus;
    return menus;
}

QAbstractButton* CancelOf(QMessageBox* box)
{
    // A hardware the machine lacks: going on without it, as the test machine must; trying
    // again would ask again.
    for (QAbstractButton* b : box->buttons())
        if (b->text().remove('&').trimmed() == QLatin1String("Run Without Hardware"))
            return b;
    for (QAbstractButton* b : box->buttons()) {
        const QString t = b->text().remove('&').trimmed();
        if (t == QLatin1String("Cancel") || t == QLatin1String("No") || t == QLatin1String("Don't Save"))
            return b;
    }
    if (box->escapeButton())
        return box->escapeButton();
    if (box->defaultButton())
        return box->defaultButton();
    return box->buttons().value(0);
}

// Every modal window and every pop-up a click opened is answered as a careful user does:
// Cancel where there is one, else the box's own escape or default answer.
// The event loop level and the windows shown when the click that runs now began.
struct ClickStart {
    int level = 0;
    QSet<QWidget*> shown;
    QPointer<QWidget> window;  // the clicked control's window
};

// The window of the control whose click opened a pop-up menu: the menu's entries act there.
QHash<QMenu*, QPointer<QWidget>>& MenuOwners()
{
    static QHash<QMenu*, QPointer<QWidget>> owners;
    return owners;
}

ClickStart& ClickLevel()
{
    static ClickStart start;
    return start;
}

QPointer<QTimer>& Answering()
{
    static QPointer<QTimer> timer;
    return timer;
}

void StartAnswering()
{

    auto* timer = new QTimer(QCoreApplication::instance());
    Answering() = timer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            if (auto* menu = qobject_cast<QMenu*>(popup); menu && menu != OwnMenu().data()) {
                Met() << "menu: " + menu->title();
                if (!OpenedMenus().contains(menu)) {
                    OpenedMenus() << menu;
                    MenuOwners().insert(menu, ClickLevel().window);
                }
                menu->close();
            } else if (!menu) {
                Met() << "pop-up: " + QString::fromLatin1(popup->metaObject()->className());
                popup->close();
            }
        }
        QWidget* w = QApplication::activeModalWidget();
        // A dialog shown before its own event loop ran (shown, then run) is not modal, yet the
        // click waits in its loop: the dialog the click brought up is answered as well.
        if (!w && QThread::currentThread()->loopLevel() > ClickLevel().level && ClickLevel().level > 0)
            for (QWidget* top : QApplication::topLevelWidgets())
                if (qobject_cast<QDialog*>(top) && top->isVisible() && !ClickLevel().shown.contains(top))
                    w = top;
        if (!w || !w->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            QAbstractButton* answer = CancelOf(box);
            Met() << "box: " + box->text().left(80) + " [" + (answer ? answer->text() : QString()) + "]";
            if (answer)
                answer->click();
            else
                box->close();
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            Met() << "dialog: " + (dialog->windowTitle().isEmpty() ? dialog->objectName() : dialog->windowTitle());
            dialog->reject();
        } else {
            Met() << "modal window: " + w->objectName();
            w->close();
        }
    });
    timer->start();
}

// ---------------------------------------------------------------- the controls on the screen

struct Control {
    QPointer<QWidget> window;
    QPointer<QAbstractButton> button;  // a button, or
    QPointer<QAction> action;          // a menu entry
    QPointer<QMenu> menu;              // in this menu
    QString windowName, text, key, id;
};

QString WindowName(const QWidget* w)
{
    Quellograph* p = ProgramStart::program();
    for (auto it = p->windows().cbegin(); it != p->windows().cend(); ++it)
        if (it.value() == w)
            return QString::fromLatin1(it.key());
    if (p->menuBar() && w == p->menuBar())
        return QStringLiteral("MenuBar");
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

QString Plain(QString text) { return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))).trimmed(); }

// Buttons inside Qt's own composite widgets (a tab bar's scroll arrows, a spin box's, a line
// edit's clear button) are parts of those widgets, not controls of the window.
bool PartOfAQtWidget(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QTabBar*>(p) || qobject_cast<const QAbstractSpinBox*>(p)
            || qobject_cast<const QComboBox*>(p) || qobject_cast<const QLineEdit*>(p))
            return true;
    return w->objectName().startsWith(QLatin1String("qt_"));
}

void AddMenu(QList<Control>& out, QWidget* window, const QString& windowName, QMenu* menu, const QString& path)
{
    for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        const QString text = path + " > " + Plain(a->text());
        if (a->menu()) {
            AddMenu(out, window, windowName, a->menu(), text);
            // The submenu's own title is a control too: enabled while its core item is not, it
            // opens on entries that do nothing.
            Control c{window, nullptr, a, menu, windowName, text, a->objectName(), QString()};
            c.id = windowName + "|" + text + "|title";
            out << c;
            continue;
        }
        Control c{window, nullptr, a, menu, windowName, text, a->objectName(), QString()};
        // By its key where it has one: a submenu's title that shows the current choice ("Export
        // Format: ASCII") changes with it, and its entries are the same entries.
        c.id = windowName + "|" + (c.key.isEmpty() ? text : c.key);
        out << c;
    }
}

// The caption a user reads for a switch that has no text of its own: the label in the next cell
// of its row.
QString CaptionBeside(const QAbstractButton* b)
{
    auto* grid = b->parentWidget() ? qobject_cast<QGridLayout*>(b->parentWidget()->layout()) : nullptr;
    const int index = grid ? grid->indexOf(const_cast<QAbstractButton*>(b)) : -1;
    if (index < 0)
        return QString();
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    QLayoutItem* next = grid->itemAtPosition(row, column + columns);
    auto* label = next ? qobject_cast<QLabel*>(next->widget()) : nullptr;
    return label ? Plain(label->text()) : QString();
}

// Every control the windows on the screen show now, in a stable order.
QList<Control> ControlsOnScreen()
{
    QList<Control> out;
    Quellograph* p = ProgramStart::program();
    QList<QWidget*> windows;
    for (QWidget* w : ShownWindows())
        windows << w;
    // The program's own menu bar has no window of its own here: its menus are walked as well.
    if (p->menuBar() && !windows.contains(p->menuBar()))
        windows << p->menuBar();
    std::sort(windows.begin(), windows.end(), [](QWidget* a, QWidget* b) { return WindowName(a) < WindowName(b); });
    for (QWidget* w : windows) {
        const QString name = WindowName(w);
        QList<QMenuBar*> bars = w->findChildren<QMenuBar*>();
        if (auto* bar = qobject_cast<QMenuBar*>(w))
            bars << bar;
        for (QMenuBar* bar : bars)
            for (QAction* top : bar->actions())
                if (top->menu() && top->isVisible())
                    AddMenu(out, w, name, top->menu(), Plain(top->text()));
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || PartOfAQtWidget(b))
                continue;
            if (!qobject_cast<QPushButton*>(b) && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QToolButton*>(b)
                && !qobject_cast<ToggleButton*>(b))
                continue;
            const ActionPtr a = p->actionForWidget(name.toLatin1(), b);
            Control c{w, b, nullptr, nullptr, name, Plain(b->text()), a ? QString::fromLatin1(a->key()) : b->objectName(), QString()};
            if (c.text.isEmpty())
                c.text = CaptionBeside(b);
            if (c.text.isEmpty())
                c.text = b->toolTip().left(40);
            c.id = name + "|" + c.key + "|" + c.text + "|" + QString::fromLatin1(b->metaObject()->className());
            out << c;
        }
    }
    // The entries of the pop-up menus that clicks opened.
    for (const QPointer<QMenu>& m : OpenedMenus()) {
        QWidget* owner = MenuOwners().value(m.data());
        if (m && owner)
            AddMenu(out, owner, WindowName(owner), m, Plain(m->title()));
    }
    return out;
}

bool ControlEnabled(const Control& c)
{
    if (c.button)
        return c.button->isEnabled();
    return c.action && c.action->isEnabled() && (!c.menu || c.menu->isEnabled());
}

// Whether the core item behind the control's key is disabled: a dialog item's own flag, or a
// menu item that cannot be chosen. False when the key names no core item.
bool CoreItemDisabled(const Control& c)
{
    Quellograph* p = ProgramStart::program();
    // A submenu's title is its parent's item in the core's menu table.
    if (c.action && c.action->menu()) {
        const QString title = Plain(c.action->text());
        bool disabled = false;
        OnCore([&] {
            RegistryLock::Guard lock;
            for (int slot = MenuTable::kFirstMenuSlot; slot <= MenuTable::kLastSlot; ++slot) {
                const MenuTable::MenuSlot* m = MenuTable::Slot(slot);
                const MenuTable::MenuSlot* parent = m && m->handle ? MenuTable::Slot(m->parentMenu) : nullptr;
                if (!parent || m->parentMenu < MenuTable::kFirstMenuSlot || m->parentItem < 1 || m->parentItem > 31)
                    continue;
                const QByteArray text(parent->texts[m->parentItem], int(qstrnlen(parent->texts[m->parentItem], 80)));
                if (Plain(LegacyTextToString(text).simplified()) == title)
                    disabled = !MenuTable::ItemSelectable(m->parentMenu, m->parentItem);
            }
        });
        return disabled;
    }
    const ActionPtr a = c.key.isEmpty() ? ActionPtr() : p->actionOf(c.key.toLatin1());
    auto* b = a ? dynamic_cast<LegacyBinding*>(a->legacyItem()) : nullptr;
    if (!b)
        return false;
    bool disabled = false;
    OnCore([&] {
        RegistryLock::Guard lock;
        if (b->isDialogItem() && b->isValid()) {
            ModDialog::DialogRecType* d = b->dialog();
            for (int i = 1; d && d->Items && i <= d->ItemCount; ++i)
                if (const ModDialog::ItemRecType* item = d->Items[i]; item && c.key == QLatin1String(item->ItemName))
                    disabled = !item->Enabled;
        } else if (b->isMenuItem() && b->isMenuValid()) {
            const QByteArray itemKey = b->menuItemKey();
            for (int slot = MenuTable::kFirstMenuSlot; slot <= MenuTable::kLastSlot; ++slot) {
                const MenuTable::MenuSlot* m = MenuTable::Slot(slot);
                for (int i = 1; m && m->handle && i <= m->itemCount && i < 32; ++i)
                    if (itemKey == QByteArray(m->keys[i], int(qstrnlen(m->keys[i], 80))))
                        disabled = !MenuTable::ItemSelectable(slot, i);
            }
        }
    });
    return disabled;
}

// ---------------------------------------------------------------- one click

// The core and the windows have taken in what a click set going; a run it started has ended.
bool Settle(QStringList& traces)
{
    bool ok = CoreCaughtUp() && WindowsCaughtUp() && CoreCaughtUp() && WindowsCaughtUp();
    if (PState::Acquiring() || PState::Executing()) {
        traces << "a run";
        ok = WaitFor([] { return !PState::Acquiring() && !PState::Executing(); }, 60000) && ok;
        ok = CoreCaughtUp() && WindowsCaughtUp() && ok;
    }
    return ok;
}

QStringList Compare(const Snapshot& before, const Snapshot& after)
{
    QStringList t;
    const QStringList changed = Moving().coreChanges(before.core, after.core);
    if (!changed.isEmpty())
        t << "core " + changed.mid(0, 3).join('/');
    for (QWidget* w : after.shown)
        if (!before.shown.contains(w))
            t << "shown " + WindowName(w);
    for (QWidget* w : before.shown)
        if (!after.shown.contains(w) && QApplication::topLevelWidgets().contains(w))
            t << "put away " + WindowName(w);
    for (auto it = after.files.cbegin(); it != after.files.cend(); ++it)
        if (before.files.value(it.key()) != it.value())
            t << "file " + QFileInfo(it.key()).fileName();
    for (auto it = before.files.cbegin(); it != before.files.cend(); ++it)
        if (!after.files.contains(it.key()))
            t << "removed " + QFileInfo(it.key()).fileName();
    // The menu the crawl opens to choose an entry is not the entry's doing, and a window put
    // away stays the active one for a while on some platforms: only one the screen shows counts.
    if (after.active != before.active && after.active && !qobject_cast<QMenu*>(after.active.data())
        && after.active->isVisible())
        t << "brought to front " + WindowName(after.active);
    if (after.clipboard != before.clipboard)
        t << "clipboard";
    if (Moving().pictureChanged(after.window, before.picture, after.picture))
        t << "window picture";
    if (after.notebook != before.notebook)
        t << "notebook";
    if (after.notebookSelection != before.notebookSelection)
        t << "notebook selection";
    if (after.errors != before.errors)
        t << "error pane";
    return t;
}

void Click(const Control& c)
{
    if (c.button) {
        QPoint at = c.button->rect().center();
        // A check box takes a click on its box or its text, which a wide box may not reach.
        if (auto* box = qobject_cast<QCheckBox*>(c.button.data())) {
            QStyleOptionButton o;
            o.initFrom(box);
            at = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &o, box).center();
        }
        QTest::mouseClick(c.button, Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    // A menu entry as a user chooses it: the menu opened (its entries brought up to date as it
    // shows), then a click on the entry.
    QMenu* menu = c.menu;
    OwnMenu() = menu;
    menu->popup(QPoint(10, 10));
    WaitFor([menu] { return menu->isVisible(); }, 5000, WaitNote::Quiet);
    const QRect r = menu->actionGeometry(c.action);
    bool triggered = false;
    const auto watch = QObject::connect(c.action, &QAction::triggered, [&triggered] { triggered = true; });
    if (c.action->isEnabled() && !r.isEmpty())
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, r.center());
    if (!triggered && c.action && c.action->isEnabled()) {
        // An entry the menu shows outside the screen is chosen by its key.
        c.action->trigger();
    }
    QObject::disconnect(watch);
    if (menu && menu->isVisible())
        menu->close();
    OwnMenu() = nullptr;
}

// Our lines on stderr since the last look that neither the notebook nor the error pane shows.
QStringList StderrAlone(StderrCapture& err)
{
    Quellograph* p = ProgramStart::program();
    const QString shown = (p->notebook() ? p->notebook()->toPlainText() : QString()) + "\n" + ErrorLogText();
    QStringList ours;
    for (const QString& l : err.take())
        if (!PlatformNotice(l) && !shown.contains(l.trimmed()))
            ours << l;
    return ours;
}

// The text of the button whose pop-up `menu` is; empty for other menus.
QString MenuButtonText(const QMenu* menu)
{
    QWidget* owner = menu ? MenuOwners().value(const_cast<QMenu*>(menu)).data() : nullptr;
    for (QAbstractButton* b : owner ? owner->findChildren<QAbstractButton*>() : QList<QAbstractButton*>()) {
        auto* push = qobject_cast<QPushButton*>(b);
        auto* tool = qobject_cast<QToolButton*>(b);
        if ((push && push->menu() == menu) || (tool && tool->menu() == menu))
            return Plain(b->text());
    }
    return QString();
}

void BringToFront(QWidget* w)
{
    w->raise();
    // The headless platform has no window system to hand the focus on: the window is made the
    // active one at once. A virtual X screen does it on its own, a moment later.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        QApplication::setActiveWindow(w);
    w->activateWindow();
    if (!WaitFor([w] { return QApplication::activeWindow() == w; }, 2000, WaitNote::Quiet))
        QApplication::setActiveWindow(w);
    QStringList ignored;
    Settle(ignored);
}

struct Finding {
    QString what, windowName, text, key, traces;
};

// ---------------------------------------------------------------- the walk

struct Crawl {
    int clicked = 0;
    QList<Finding> failures;
    QStringList quietSeen;
    QStringList openSeen;
    QStringList stderrAlone;
    QSet<QString> done;
    StderrCapture* err = nullptr;

    void one(const Control& c)
    {
        done.insert(c.id);
        const Quiet* quiet = QuietEntry(c.windowName, c.key, c.text);
        if (NotClicked(quiet)) {
            quietSeen << c.windowName + " / " + c.text + " / " + c.key + ": " + QString::fromLatin1(quiet->reason);
            return;
        }
        if (!ControlEnabled(c))
            return;
        if (CoreItemDisabled(c))
            failures << Finding{"enabled while its core item is disabled", c.windowName, c.text, c.key, QString()};
        if (c.action && c.action->menu())
            return;  // a submenu's title opens its entries, which are walked themselves
        // The current choice of a menu chosen again keeps it: a checked entry, or the entry a
        // pop-up's button shows as its text.
        const bool chosen = c.action
                            && ((c.action->isCheckable() && c.action->isChecked())
                                || (MenuButtonText(c.menu) == Plain(c.action->text()) && !Plain(c.action->text()).isEmpty()));
        QStringList traces;
        // A user's click into a window brings it to the front first; some windows show a panel
        // only while in front. What that shows is not the click's doing.
        if (c.window && c.window->isWindow() && !qobject_cast<QMenuBar*>(c.window.data())
            && QApplication::activeWindow() != c.window && !QApplication::activeModalWidget()) {
            BringToFront(c.window);
            if (c.button && !c.button->isVisible()) {
                done.remove(c.id);
                return;
            }
        }
        Settle(traces);
        err->take();
        Met().clear();
        QElapsedTimer clock;
        clock.start();
        // A button's window without the button; a menu entry's window whole.
        QWidget* shownIn = c.button ? static_cast<QWidget*>(c.button.data())
                                    : qobject_cast<QMenuBar*>(c.window.data()) ? nullptr : c.window.data();
        const Snapshot before = Take(shownIn);
        ++clicked;
        // Written first: a click that never returns is named by the last of these lines.
        AppendReport(CrawlDir(), "clicking", c.windowName + "\t" + c.text + "\t" + c.key);
        ClickLevel() = ClickStart{QThread::currentThread()->loopLevel(), ShownWindows(), c.window};
        Click(c);
        ClickLevel() = ClickStart();
        Settle(traces);
        Snapshot after = Take(shownIn);
        traces += Compare(before, after);
        traces += Met();
        // A trace the core or a window leaves a moment later (its idle routine, a timer of its
        // own, a loaded machine) is waited for before the control counts as doing nothing; a
        // control listed as quiet or open is expected to stay so and waits less.
        if (traces.isEmpty()) {
            const bool listed = quiet || chosen || OpenEntry(c.windowName, c.key, c.text);
            WaitFor([&] {
                Settle(traces);
                after = Take(shownIn);
                traces = Compare(before, after) + Met() + traces;
                return !traces.isEmpty();
            }, listed ? 300 : 5000, WaitNote::Quiet);
        }
        // What changes by itself shows between two looks with no click between them.
        const Snapshot later = Take(shownIn);
        Moving().learn(after.core, later.core);
        Moving().learn(later.window, after.picture, later.picture);
        // A line of ours on stderr is fine when the notebook or the error pane has it too.
        const QStringList ours = StderrAlone(*err);
        for (const QString& l : ours)
            stderrAlone << c.windowName + " / " + c.text + " / " + c.key + ": " + l;
        const QString line = c.windowName + "\t" + c.text + "\t" + c.key + "\t" + QString::number(clock.elapsed())
                             + " ms\t" + traces.join(", ")
                             + (ours.isEmpty() ? QString() : "\tstderr: " + ours.join(" | "));
        AppendReport(CrawlDir(), "click", line);
        if (traces.isEmpty()) {
            if (quiet) {
                quietSeen << c.windowName + " / " + c.text + " / " + c.key + ": " + QString::fromLatin1(quiet->reason);
                return;
            }
            if (chosen && (!c.action || !c.action->isCheckable() || c.action->isChecked())) {
                quietSeen << c.windowName + " / " + c.text + " / " + c.key + ": the current choice chosen again";
                return;
            }
            if (const Quiet* open = OpenEntry(c.windowName, c.key, c.text)) {
                openSeen << c.windowName + " / " + c.text + " / " + c.key + ": " + QString::fromLatin1(open->reason);
                return;
            }
            failures << Finding{ours.isEmpty() ? "nothing followed" : "only a line on stderr", c.windowName, c.text,
                                c.key, ours.join(" | ")};
        }
    }

    // The program left alone for a while: what moves then moves by itself.
    static void LearnTheRestless()
    {
        QElapsedTimer clock;
        clock.start();
        CoreMap core = CoreState();
        QHash<QWidget*, QImage> pictures;
        while (clock.elapsed() < 1500) {
            QApplication::processEvents(QEventLoop::AllEvents, 100);
            const CoreMap now = CoreState();
            Moving().learn(core, now);
            core = now;
            for (QWidget* w : ShownWindows()) {
                const QImage picture = w->grab().toImage();
                Moving().learn(w, pictures.value(w), picture);
                pictures[w] = picture;
            }
        }
    }

    // Controls that take away what the others act on come last, so that the others meet the
    // state the walk set up: first those that move the data tree's selection, the target of its
    // menus, to a new empty group; then those that take away the traces shown, the recorded
    // series, a list's entries or freeze the display; then those that take away the data file
    // (closed, or a new empty one in its place) or a window; last those that put windows away
    // all at once, whose controls the walk would no longer reach. A switch that is on comes after
    // the controls that take things away and before those that close: switched off it hides the
    // panel it shows or stops what it runs; one that is off comes first, as it shows more.
    static int Tier(const Control& c)
    {
        static const QRegularExpression tiers[] = {
            QRegularExpression(QStringLiteral("^File_New(Group|Experiment)$")),
            // The error log shown in place of the notebook's text takes away the text that the
            // Edit and Finder entries act on, and the status line where the Finder answers.
            QRegularExpression(QStringLiteral("Wipe|Clear|Delete|Del[A-Z]|Remove|Freeze|^Notebook_RLog$")),
            QRegularExpression(),
            QRegularExpression(QStringLiteral("Close|^File_New$")),
            QRegularExpression(QStringLiteral("Defaults")),
        };
        for (int t = kTiers - 1; t >= 1; --t)
            if (!tiers[t - 1].pattern().isEmpty()
                && (tiers[t - 1].match(c.key).hasMatch() || tiers[t - 1].match(c.text).hasMatch()))
                return t;
        if (qobject_cast<ToggleButton*>(c.button.data()) && c.button->isChecked())
            return 3;
        return 0;
    }
    static constexpr int kTiers = 6;

    void run()
    {
        LearnTheRestless();
        for (;;) {
            bool clickedOne = false;
            frontedNow = false;
            const QList<Control> controls = ControlsOnScreen();
            for (int tier = 0; tier < kTiers; ++tier) {
                for (const Control& c : controls) {
                    // An opened menu's entries wait while their window is put away: what they
                    // do shows there.
                    if (done.contains(c.id) || !c.window || !(c.window->isVisible() || c.windowName == "MenuBar")
                        || Tier(c) != tier)
                        continue;
                    one(c);
                    clickedOne = true;
                    break;  // a click may have changed what the screen shows
                }
                // Before the next tier, the windows whose panels show only in front are looked at.
                if (clickedOne || frontNext(tier))
                    break;
            }
            if (clickedOne || frontedNow)
                continue;
            // The pages of tabbed windows last, each window in front in its turn: some show
            // their tabs only there.
            if (!nextTab() && !frontNext(kTiers))
                break;
        }
    }

    // Windows that show a panel only while they are the front window (their options, put away
    // as another window comes to the front) keep those controls from a walk that clicks in other
    // windows in between. When nothing of a tier is left to click, each window is brought to the
    // front in turn, as a user clicks into it, and the walk looks at it again.
    QSet<QPair<int, QWidget*>> fronted;
    bool frontedNow = false;
    bool frontNext(int tier)
    {
        QList<QWidget*> windows = ShownWindows().values();
        std::sort(windows.begin(), windows.end(), [](QWidget* a, QWidget* b) { return WindowName(a) < WindowName(b); });
        for (QWidget* w : windows) {
            if (fronted.contains({tier, w}) || QApplication::activeModalWidget())
                continue;
            fronted.insert({tier, w});
            if (QApplication::activeWindow() == w)
                continue;
            frontedNow = true;
            BringToFront(w);
            return true;
        }
        return false;
    }

    // The next page of a tabbed window not looked at yet, shown as a user clicks its tab.
    QSet<QString> tabs;
    bool nextTab()
    {
        for (QWidget* w : ShownWindows()) {
            for (QTabWidget* t : w->findChildren<QTabWidget*>()) {
                if (!t->isVisible())
                    continue;
                for (int i = 0; i < t->count(); ++i) {
                    const QString id = WindowName(w) + "|" + t->objectName() + "|" + t->tabText(i);
                    if (tabs.contains(id) || !t->isTabEnabled(i))
                        continue;
                    tabs.insert(id);
                    t->setCurrentIndex(i);
                    QStringList ignored;
                    Settle(ignored);
                    return true;
                }
            }
        }
        return false;
    }
};

void CrawlTheProgram(StderrCapture& err)
{
    StartAnswering();
    Crawl crawl;
    crawl.err = &err;
    crawl.run();
    // The run ends by the App menu's Quit, whose questions get their own answers.
    delete Answering().data();
    // What the walk took for moving by itself, for a person to judge.
    for (auto it = Moving().mask.cbegin(); it != Moving().mask.cend(); ++it) {
        int set = 0;
        for (int y = 0; y < it.value().height(); ++y)
            for (int x = 0; x < it.value().width(); ++x)
                set += it.value().pixelIndex(x, y);
        AppendReport(CrawlDir(), "restlessPicture",
                     WindowName(it.key()) + " " + QString::number(100.0 * set / qMax(1, it.value().width() * it.value().height()), 'f', 1) + "%");
    }
    AppendReport(CrawlDir(), "restlessCore", QStringList(Moving().core.values()).join(' '));
    AppendReport(CrawlDir(), "clicked", QString::number(crawl.clicked));
    AppendReport(CrawlDir(), "failed", QString::number(crawl.failures.size()));
    for (const Finding& f : crawl.failures) {
        AppendReport(CrawlDir(), "failure", f.windowName + " / " + f.text + " / " + f.key + ": " + f.what);
        ADD_FAILURE() << f.what.toStdString() << ": window " << f.windowName.toStdString() << ", control \""
                      << f.text.toStdString() << "\", key " << f.key.toStdString()
                      << (f.traces.isEmpty() ? std::string() : " (stderr: " + f.traces.toStdString() + ")");
    }
    for (const QString& q : crawl.quietSeen)
        AppendReport(CrawlDir(), "quiet", q);
    for (const QString& q : crawl.openSeen)
        AppendReport(CrawlDir(), "open", q);
    for (const QString& l : crawl.stderrAlone) {
        AppendReport(CrawlDir(), "stderr", l);
        ADD_FAILURE() << "written to stderr alone after the start: " << l.toStdString();
    }
    AppendReport(CrawlDir(), "done", "1");
}

// The safe state of the walk: a fresh home, a new data file, one recorded series. What the start
// wrote on stderr is the start's (the windows are not there to show it yet); from the recording
// on, every line must reach the user.
void RecordOneSeries(StderrCapture& err)
{
    err.take();
    ASSERT_NE(RecordDemoSeries(QStringLiteral("Test")), nullptr);
    ASSERT_TRUE(CoreCaughtUp());
    for (const QString& l : StderrAlone(err)) {
        AppendReport(CrawlDir(), "stderr", "recording / " + l);
        ADD_FAILURE() << "written to stderr alone while the series was recorded: " << l.toStdString();
    }
}

}  // namespace

// The child: the first start with "Simulate Amplifier" ticked, a new data file, one series.
TEST(ControlCrawlRun, DISABLED_SimulateAmplifier)
{
    RunProgram([] {
        StderrCapture err(CrawlDir() + "/stderr.txt");
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareTo(CrawlDir() + "/crawl.dat"));
        ASSERT_NO_FATAL_FAILURE(RecordOneSeries(err));
        CrawlTheProgram(err);
    });
}

// The child: the first start with an amplifier this machine lacks; the start offers "Run
// Without Hardware", which the user takes; a new data file, one series.
TEST(ControlCrawlRun, DISABLED_RunWithoutHardware)
{
    RunWithoutHardwareWhenAsked();
    RunProgram([] {
        StderrCapture err(CrawlDir() + "/stderr.txt");
        QTimer* answers = AnswerStartQuestions(CrawlDir() + "/crawl.dat");
        const auto stop = qScopeGuard([answers] {
            answers->stop();
            answers->deleteLater();
        });
        ASSERT_NO_FATAL_FAILURE(ChooseAmplifierRow("KORV 5 USB"));
        QTest::mouseClick(qobject_cast<Startup*>(Window("Startup"))->continueButton, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([] { return Shown("Control"); }, 60000)) << "the program did not start";
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); }, 60000)) << "no data file";
        ASSERT_TRUE(PState::VirtualHardware()) << "the start did not go on without hardware";
        ASSERT_NO_FATAL_FAILURE(RecordOneSeries(err));
        CrawlTheProgram(err);
    });
}

namespace {

class ControlCrawl : public ::testing::TestWithParam<const char*> {};

// The two starts run side by side, one child each. QG_CRAWL_XVFB=1 runs them on a virtual X
// screen (its fonts, no window manager) instead of the headless platform.
TEST_P(ControlCrawl, EveryControlLeavesATrace)
{
    ChildLife life("QG_CRAWL_DIR");
    life.exitStops = false;
    const QString child = QStringLiteral("ControlCrawlRun.DISABLED_") + GetParam();
    if (qEnvironmentVariableIntValue("QG_CRAWL_XVFB"))
        life.RunOnScreen(child, 270000);
    else
        life.Run(child, 270000);
    std::string clicks;
    QFile report(life.dir.path() + "/report.txt");
    if (report.open(QIODevice::ReadOnly | QIODevice::Text))
        clicks = report.readAll().toStdString();
    EXPECT_EQ(life.child.exitCode, 0) << life.output();
    EXPECT_EQ(life("done"), "1") << life.output();
    // Every click and what followed it, for a person to read.
    std::printf("%s\n", clicks.c_str());
}

INSTANTIATE_TEST_SUITE_P(Starts, ControlCrawl, ::testing::Values("SimulateAmplifier", "RunWithoutHardware"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
