/*
 * Lets the user edit a pool of solutions and hands solutions to a series. Selecting a row copies
 * that solution from the pool into a working tree, where the edits are made. The copy goes back
 * when a posted switch or save event arrives, or at once before the pool is loaded or saved. List
 * row and pool position stay in step (position = row + 1), and a copy is stored only while its
 * position still holds the same solution number. One lock guards the pool, the working tree and
 * the waiting copies. Code that fills the lists or fields cuts the editing slots first.
 */
#include "devices/SolEdit.h"

#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/CoreProgram.h"
#include "app/DragBox.h"
#include "app/FileSelect.h"
#include "app/PState.h"
#include "devices/SolEditText.h"
#include "devices/SolModel.h"
#include "settings/Settings.h"
#include "settings/Setup.h"
#include "trees/PoolTree.h"
#include "trees/SolTree.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtGui/QDropEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <cstring>

using namespace Sol;

namespace {

// The editor the core's solution check reads.
QPointer<SolEdit> g_editor;

// Handled as one group in initGUI. The two keys below are kept out of it because they are bound as
// core events whose text carries a position and a number.
const QList<QByteArray> kWindowKeys = {
    "SolEdit_Load",        "SolEdit_Save",        "SolEdit_SaveAs", "SolEdit_AddSol",
    "SolEdit_DuplicateSol", "SolEdit_DeleteSol",  "SolEdit_AddChemical", "SolEdit_DelChemical",
    "SolEdit_Buffer",      "SolEdit_Conc",        "SolEdit_Name",   "SolEdit_Num",
    "SolEdit_Osm",         "SolEdit_pH"};
const QByteArray kSwitchKey = "SolEdit_CoreSwitchSol";
const QByteArray kSaveKey = "SolEdit_CoreSaveSol";
const QString kFilter = QStringLiteral("Solution File (*.sol)");
// The settings keep the pool path in a field of 256 bytes with its terminating zero.
constexpr int kPathBytes = 255;

// "<key> <position> <number>": false for any other text.
bool parseEvent(const QByteArray& text, const QByteArray& key, int& position, int& number)
{
    // With the switch key, "SolEdit_CoreSwitchSol 3 12" gives position 3 and number 12. The key
    // alone leaves one empty part and is refused. The outputs may already be overwritten when the
    // result is false, so callers must test the result before using them.
    if (!text.startsWith(key))
        return false;
    const QList<QByteArray> parts = text.mid(key.size()).simplified().split(' ');
    if (parts.size() != 2)
        return false;
    bool okPosition = false, okNumber = false;
    position = parts.at(0).toInt(&okPosition);
    number = parts.at(1).toInt(&okNumber);
    return okPosition && okNumber;
}

// Without an Alert instance the text becomes a note, so that the message is not lost.
void okBox(const QString& text)
{
    if (Alert* a = Alert::Instance())
        a->ok(text);
    else
        CoreProgram::note(text);
}

}  // namespace

SolEdit::SolEdit(ActionPool* program) : CoreDialog(program)
{
    Sol::registerMetaTypes();
    auto* core = qobject_cast<CoreProgram*>(program);
    // The program's own state object comes first, the global one second. The pointer can still end
    // up null, which is why later uses test it.
    m_state = core && core->pstate() ? core->pstate() : PState::instance();
    m_form.setupUi(this);
    setName("SolEdit");
    disconnectCoreEvents();
    setWindowTitle(QStringLiteral("Solution Editor"));
    g_editor = this;
    m_model = new SolModel();
    m_model->format = QStringLiteral("application/x-stim-move");
    // Both views share one model: the list shows its top-level rows, and the chemical table is
    // rooted at the item of the selected solution. Clearing or changing the model therefore
    // affects both.
    m_form.solView->setModel(m_model);
    m_form.chemView->setModel(m_model);
    // The program-wide pool; it dies with the editor, and the core's readers hold it guarded.
    m_pool = new SolPool("SolPool");
    m_pool->setParent(this);
    // A proxy style takes ownership of the style it is made over, so the marker is drawn over a
    // fresh instance of the application's style rather than over the shared one.
    auto* style = new SolDropIndicator();
    style->setParent(m_form.solView);
    m_form.solView->setStyle(style);
    // Drops are taken only from the solution list itself.
    m_form.solView->viewport()->installEventFilter(this);
    m_form.solView->installEventFilter(this);
}

SolEdit::~SolEdit()
{
    // The slots are cut first, so that taking down the views and the model cannot call back into
    // an editor that is half destroyed. The views let go of the model before it is deleted, as it
    // has no parent and belongs to the editor.
    connectSelection(true);
    connectModel(true);
    connectDetails(true);
    m_form.solView->setModel(nullptr);
    m_form.chemView->setModel(nullptr);
    delete m_model;
    delete m_delegate;
    delete m_work;
}

bool SolEdit::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t == QEvent::DragEnter || t == QEvent::DragMove || t == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        // Returning true ends the event here, so a foreign drag never reaches the list. A drag
        // that began in the list falls through to the normal handling.
        if (drop->source() != m_form.solView) {
            drop->ignore();
            return true;
        }
    }
    return CoreDialog::eventFilter(watched, event);
}

int SolEdit::indexOfSolution(int number) const
{
    // Positions in the pool count from 1, which leaves 0 free to mean that there is no pool to
    // search.
    QMutexLocker lock(&m_lock);
    return m_pool ? m_pool->indexOfSolution(number) : 0;
}

bool SolEdit::poolModified() const
{
    QMutexLocker lock(&m_lock);
    return m_pool && m_pool->converted;
}

int SolEdit::currentRow() const
{
    // Chemicals are child rows in the same model, so an index with a parent is not a solution. The
    // result is -1 for that and for an empty selection; callers add 1 to get the pool position.
    const QModelIndex current = m_form.solView->currentIndex();
    return current.isValid() && !current.parent().isValid() ? current.row() : -1;
}

// ---------------------------------------------------------------------------------------------
// Start

void SolEdit::initGUI()
{
    ActionPool* ap = program();
    // A call without a program leaves m_guiDone unset, so a later call can still do the work. Once
    // it is set, the actions are not bound a second time.
    if (!ap || m_guiDone)
        return;
    m_guiDone = true;
    ap->setMatchableList(kWindowKeys, false);
    ap->setVisibleList(kWindowKeys, true);
    ap->disableEvents(kWindowKeys);
    ap->connectTrigger("SolEdit_Load", this, &SolEdit::loadPool);
    ap->connectTrigger("SolEdit_Save", this, &SolEdit::doSavePool);
    ap->connectTrigger("SolEdit_SaveAs", this, &SolEdit::savePoolAs);
    ap->connectTrigger("SolEdit_AddSol", this, &SolEdit::addSolution);
    ap->connectTrigger("SolEdit_DuplicateSol", this, &SolEdit::dupSolution);
    ap->connectTrigger("SolEdit_DeleteSol", this, &SolEdit::delSolution);
    ap->connectTrigger("SolEdit_AddChemical", this, &SolEdit::addChemical);
    ap->connectTrigger("SolEdit_DelChemical", this, &SolEdit::deleteChemical);
    ap->connectCoreEvent(kSwitchKey, this, &SolEdit::coreSwitchSol);
    ap->connectCoreEvent(kSaveKey, this, &SolEdit::coreSaveSol);
    connect(this, &CoreDialog::sigDeactivated, this, &SolEdit::deactivate, Qt::UniqueConnection);
    if (m_state)
        connect(m_state.data(), &PState::sigExecuting, this, &SolEdit::enableDialog, Qt::UniqueConnection);
    connect(m_form.solView, &QAbstractItemView::pressed, this, &SolEdit::enablePoolDrag, Qt::UniqueConnection);
    // A direct connection, because savePool answers through the bool it is handed: the sender must
    // find the answer there as soon as its emit returns.
    if (auto* core = qobject_cast<CoreProgram*>(ap))
        connect(core, &CoreProgram::sigSaveFiles, this, &SolEdit::savePool, Qt::DirectConnection);
    for (QLineEdit* e : {m_form.name, m_form.num, m_form.buffer})
        connect(e, &QLineEdit::returnPressed, e, [e] { e->clearFocus(); });
    if (const ActionPtr toggle = ap->actionOf("Control_SolEdit"))
        ap->connectToggle("Control_SolEdit", this, &CoreDialog::toggleShow, toggle->isChecked());

    m_delegate = new DragBoxDelegate();
    m_form.chemView->setItemDelegateForColumn(1, m_delegate);
    connect(m_form.solView, &QWidget::customContextMenuRequested, this, &SolEdit::showPoolMenu);
    connect(m_form.chemView, &QWidget::customContextMenuRequested, this, &SolEdit::showChemMenu);

    if (Setup::solPoolOn()) {
        const QString path = Setup::solPool();
        bool read = false;
        {
            QMutexLocker lock(&m_lock);
            // A file counts as read only if it also yields a root node, since rebuildFromPool can
            // list nothing without one.
            read = m_pool->loadFile(path) && m_pool->rootNode();
        }
        if (read) {
            rebuildFromPool();
        } else {
            // A file that is there but could not be read stays the user's: the default pool
            // that takes its place is saved elsewhere, not over it.
            if (QFileInfo(path).isFile())
                m_unreadPath = path;
            bool made = false;
            {
                QMutexLocker lock(&m_lock);
                // A root that is already there is kept and a new one is made only if needed. An
                // empty root gets the default solution; if that fails, the pool is not shown at
                // all.
                made = m_pool->rootNode() || m_pool->newRoot();
                if (made && m_pool->rootChildCount() == 0 && !m_pool->addDefaultSolution())
                    made = false;
            }
            if (made) {
                // Has to run before the flag is set below, because rebuildFromPool ends by setting
                // converted itself and would overwrite it.
                rebuildFromPool();
                QMutexLocker lock(&m_lock);
                // Not in any file yet. Made anew where no file was, the pool is what the program
                // starts with: unedited, the quit writes it to its path without a question. One
                // that stands in for a file that could not be read is offered for saving.
                m_poolFromDefaults = m_unreadPath.isEmpty();
                m_pool->converted = m_poolFromDefaults ? 0 : 1;
            }
        }
    }
    setupEditors();
    CoreDialog::initGUI();
    bindLists();
}

void SolEdit::setupEditors()
{
    m_form.solView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_form.chemView->setContextMenuPolicy(Qt::CustomContextMenu);
    // One row per number box, applied by the loop below. All three start at 0; the pH box stops at
    // 14 and moves in steps of 0.1 with one digit, while the other two use engineering notation.
    const struct {
        DragBox* box;
        const char* suffix;
        double max;
        double step;
        int digits;
        DragBox::NumberMode mode;
    } boxes[] = {{m_form.conc, "M", 10000, 1e-14, 6, DragBox::Engineering},
                 {m_form.pH, "", 14, 0.1, 1, DragBox::Fixed},
                 {m_form.osm, "Osmol", 10000, 1e-14, 6, DragBox::Engineering}};
    for (const auto& b : boxes) {
        b.box->setSuffix(QLatin1String(b.suffix));
        b.box->setRange(0, b.max);
        b.box->setStepSize(b.step);
        b.box->setMyDigits(b.digits);
        b.box->setNumberMode(b.mode);
    }
    m_form.name->setMaxLength(SolText::kNameChars);
    m_form.num->setMaxLength(SolText::kShortChars);
    m_form.buffer->setMaxLength(SolText::kShortChars);
    const QString light = QStringLiteral("background-color: rgb(233, 254, 255)");
    for (QWidget* w : std::initializer_list<QWidget*>{m_form.solView, m_form.solBtnFrame, m_form.buffer, m_form.num,
                                                      m_form.name, m_form.chemView, m_form.chemBtnFrame})
        w->setStyleSheet(light);
    m_form.incrGroup->setStyleSheet(QStringLiteral("QStackedWidget { background-color: rgb(200, 200, 200) }"));
}

// ---------------------------------------------------------------------------------------------
// The list and the working copy

void SolEdit::rebuildFromPool()
{
    // Clearing the model removes rows and drops the current index. With the slots still connected,
    // that would be taken for a user's move or selection while the records behind it are being
    // replaced.
    connectSelection(true);
    connectModel(true);
    m_model->clear();
    bool inserted = false;
    {
        QMutexLocker lock(&m_lock);
        // The waiting copies and both current pointers lead into the old working tree, so they are
        // dropped before that tree is made anew. If it cannot be made, the list stays empty, its
        // slots stay cut and no solution is current.
        m_pending.clear();
        m_curSol = nullptr;
        m_curChem = nullptr;
        if (!m_pool || !SolTree::makeWorkTree(m_work))
            return;
        TreeNode root = m_work->rootNode();
        m_curSol = solutionRec(Tree::firstChild(root));
        m_curChem = chemicalRec(Tree::firstChild(m_curSol));
        if (!root || !m_curSol || !m_curChem || !m_pool->rootNode())
            return;
        // Copies the root record alone, not the solutions below it. coreSaveSol copies it back the
        // other way.
        std::memcpy(root, m_pool->rootNode(), sizeof(SolRootRec));
        bool haveNoSolution = false;
        for (int32_t i = 1; i <= m_pool->rootChildCount(); ++i) {
            const SolutionRec* s = solutionRec(m_pool->rootChild(i));
            m_model->appendRow(new QStandardItem(SolText::shown(s->name, sizeof s->name)));
            // Number 0 marks the "no solution" entry. If the pool has one, none is added.
            if (s->number == 0)
                haveNoSolution = true;
        }
        // Row 0 stands for "no solution", so that a row is always pool position row + 1.
        if (!haveNoSolution && m_pool->addNoSolution()) {
            // The added entry is read back at position 1 and goes in as row 0, which moves the
            // rows listed so far down by one. The solution at row 2 is then at pool position 3.
            const SolutionRec* s = solutionRec(m_pool->rootChild(1));
            m_model->insertRow(0, new QStandardItem(SolText::shown(s->name, sizeof s->name)));
            inserted = true;
        }
    }
    m_model->setHorizontalHeaderLabels({QStringLiteral("Ingredient"), QStringLiteral("Concentration")});
    m_form.chemView->verticalHeader()->hide();
    connectSelection(false);
    connectModel(false);
    // Must come after the slots are connected again: this selection calls solSelected, which makes
    // the first working copy and fills the chemicals and details.
    m_form.solView->setCurrentIndex(m_model->index(0, 0));
    updateTitle();
    QMutexLocker lock(&m_lock);
    // Adding the "no solution" entry changed the pool against its file, so it counts as a
    // modification that is offered for saving. A pool listed as it was read starts unmodified.
    m_pool->converted = inserted ? 1 : 0;
}

void SolEdit::solSelected(const QModelIndex& current, const QModelIndex& previous)
{
    if (!current.isValid())
        return;
    // While the model's dropped flag is set, the working copy and the details stay as they are;
    // only the chemical view's root and the enabled state of the controls follow the new row.
    if (!m_model->dropped) {
        {
            QMutexLocker lock(&m_lock);
            // Remembered now, because the copy made below takes the front place in the working
            // tree and m_curSol is moved on to it.
            SolutionRec* before = m_curSol;
            const int position = current.row() + 1;
            // Compared after the copy to find out whether the tree was replaced. If it was,
            // pointers into the old tree must not be used again.
            const TreeNode root = m_work ? m_work->rootNode() : nullptr;
            // A copy of this solution left earlier may still wait for its switch event: it holds
            // the latest edits, so it goes into the pool before the pool's entry is copied again
            // (else the stale entry would become the working copy and later overwrite them).
            for (int i = 0; i < m_pending.size();) {
                if (m_pending.at(i).position == position)
                    storePending(m_pending.takeAt(i));
                else
                    ++i;
            }
            if (m_work && m_pool && position <= m_pool->rootChildCount())
                m_pool->copyToWorkTree(m_work, position, !previous.isValid());
            // A failed copy makes the working tree anew: no copy waits in it any more.
            if (!m_work || m_work->rootNode() != root) {
                m_pending.clear();
                before = nullptr;
            }
            SolutionRec* front = m_work ? solutionRec(m_work->rootChild(1)) : nullptr;
            // With no row left behind, or no new copy, nothing may wait. Otherwise the old copy is
            // queued under the position and number it was left with. If the front node did not
            // change, no copy was left behind and none is queued.
            if (!previous.isValid() || !front) {
                m_pending.clear();
            } else if (before && before != front) {
                // The copy just left stays behind the new one until its switch event.
                m_pending.append({before, previous.row() + 1, before->number});
            }
            m_curSol = front;
        }
        showSolutionChemicals(current, previous);
        // Leaving row 2 with solution number 7 queues position 3 and posts "SolEdit_CoreSwitchSol
        // 3 7". It is posted after the lock above has been released. An event whose entry is
        // already gone does nothing.
        if (previous.isValid() && !m_pending.isEmpty())
            postPoolEvent(kSwitchKey, m_pending.last().position, m_pending.last().number);
        QMutexLocker lock(&m_lock);
        m_curSol = solutionOf(current.sibling(current.row(), 0));
        if (m_curSol)
            showDetails();
    }
    const QModelIndex item = current.sibling(current.row(), 0);
    m_form.chemView->setRootIndex(item);
    m_form.chemView->setCurrentIndex(m_model->index(0, 0, item));
    // Row 0 is the "no solution" entry, which can be neither duplicated, deleted nor edited.
    const bool real = current.row() != 0;
    m_form.duplicateSol->setEnabled(real);
    m_form.deleteSol->setEnabled(real);
    m_form.detailsFrame->setEnabled(real);
    m_form.incrGroup->setCurrentIndex(real ? 1 : 0);
}

void SolEdit::showSolutionChemicals(const QModelIndex& current, const QModelIndex& previous)
{
    // Removing and adding rows below would otherwise reach finishDragNDrop and the edit slots as
    // if the user had done it.
    connectSelection(true);
    connectModel(true);
    // The row just left gives up its chemical rows and its record pointer. Its copy is removed
    // from the working tree once stored, and a pointer kept here would then lead to freed data.
    if (previous.isValid()) {
        if (QStandardItem* old = m_model->itemFromIndex(previous.sibling(previous.row(), 0))) {
            old->removeRows(0, old->rowCount());
            old->setData(QVariant(), kPointerRole);
        }
    }
    QStandardItem* item = m_model->itemFromIndex(current.sibling(current.row(), 0));
    QMutexLocker lock(&m_lock);
    SolutionRec* node = m_work ? solutionRec(m_work->rootChild(1)) : nullptr;
    if (!item || !node)
        return;
    item->removeRows(0, item->rowCount());
    // The pointers put into the items lead to the working copy, not to the pool's entry. They hold
    // only as long as that copy stays in the tree.
    item->setData(QVariant::fromValue<Solution>(node), kPointerRole);
    for (int32_t i = 1; i <= Tree::childCount(node); ++i) {
        ChemicalRec* c = chemicalRec(Tree::childNode(node, i));
        auto* name = new QStandardItem(SolText::shown(c->name, sizeof c->name));
        name->setData(QVariant::fromValue<Chemical>(c), kPointerRole);
        item->appendRow({name, new QStandardItem(Sol::concentrationText(c->concentration))});
    }
    lock.unlock();
    connectSelection(false);
    connectModel(false);
}

void SolEdit::showDetails()
{
    // Filling the fields must not look like editing, so their slots are cut meanwhile. m_curSol
    // must not be null and the lock must be held, as solSelected sees to.
    connectDetails(true);
    m_form.name->setText(SolText::shown(m_curSol->name, sizeof m_curSol->name));
    m_form.num->setText(SolText::shown(m_curSol->numericName, sizeof m_curSol->numericName));
    m_form.conc->setValue(m_curSol->concentration);
    m_form.pH->setValue(m_curSol->pH);
    m_form.buffer->setText(SolText::shown(m_curSol->buffer, sizeof m_curSol->buffer));
    m_form.osm->setValue(m_curSol->osmolarity);
    connectDetails(false);
}

void SolEdit::postPoolEvent(const QByteArray& key, int position, int number)
{
    // Writes the text that parseEvent takes apart: the key, the position and the number, separated
    // by single spaces. Without a program nothing is posted, and the copy waits for the next
    // flush.
    if (ActionPool* ap = program())
        emit ap->sigPostEvent(key + ' ' + QByteArray::number(position) + ' ' + QByteArray::number(number));
}

int SolEdit::numberAt(int position) const
{
    // Takes no lock itself: its callers here hold m_lock. The result is -1 if the pool has no such
    // position.
    TreeNode s = m_pool ? m_pool->rootChild(position) : nullptr;
    return s ? solutionRec(s)->number : -1;
}

bool SolEdit::workDiffers(SolutionRec* work, int position) const
{
    // False means that there is nothing to store. That covers equal branches as well as a missing
    // copy or a position the pool does not have.
    TreeNode inPool = m_pool ? m_pool->rootChild(position) : nullptr;
    return work && inPool && !Tree::sameBranch(work, inPool);
}

bool SolEdit::storePending(const Pending& p)
{
    // A position that no longer holds the solution (it was deleted or moved meanwhile) must not
    // receive the copy.
    const bool store = numberAt(p.position) == p.number && workDiffers(p.node, p.position);
    if (store)
        m_pool->replaceSolution(p.node, p.position);
    // The copy leaves the working tree whether it was stored or not, so its entry must already be
    // out of m_pending when this is called. The result tells whether the pool took the copy.
    TreeNode node = p.node;
    if (m_work)
        m_work->removeNode(node);
    return store;
}

void SolEdit::flushPending()
{
    // Oldest copy first, without waiting for the switch events. Those still on their way find no
    // matching entry in coreSwitchSol and do nothing.
    QMutexLocker lock(&m_lock);
    while (!m_pending.isEmpty())
        storePending(m_pending.takeFirst());
}

void SolEdit::flushWork()
{
    // flushPending takes the same lock again on this thread, so m_lock has to be recursive.
    QMutexLocker lock(&m_lock);
    flushPending();
    const int row = currentRow();
    // The current copy is stored too but stays in the working tree, since the fields and items
    // still point into it. The number check keeps it from overwriting another solution that has
    // moved to this position.
    if (row >= 0 && m_curSol && numberAt(row + 1) == m_curSol->number && workDiffers(m_curSol, row + 1))
        m_pool->replaceSolution(m_curSol, row + 1);
}

void SolEdit::coreSwitchSol(const QByteArray& text)
{
    int position = 0, number = 0;
    if (!parseEvent(text, kSwitchKey, position, number))
        return;
    QMutexLocker lock(&m_lock);
    // Several copies can wait at once, so position and number must both match. No match means that
    // the copy was already flushed or dropped.
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).position == position && m_pending.at(i).number == number) {
            storePending(m_pending.takeAt(i));
            return;
        }
    }
}

void SolEdit::coreSaveSol(const QByteArray& text)
{
    int position = 0, number = 0;
    if (!parseEvent(text, kSaveKey, position, number))
        return;
    QMutexLocker lock(&m_lock);
    // The copy posted may have become pending since; its switch event stores it then.
    if (!m_curSol || m_curSol->number != number || numberAt(position) != number || !workDiffers(m_curSol, position))
        return;
    // The copy remains current after this, unlike in storePending. The working tree's root record
    // follows it into the pool, on this path only, and only when the solution itself differed.
    m_pool->replaceSolution(m_curSol, position);
    if (m_pool->rootNode() && m_work && m_work->rootNode())
        std::memcpy(m_pool->rootNode(), m_work->rootNode(), sizeof(SolRootRec));
}

void SolEdit::deactivate(const QByteArray& windowName)
{
    // During acquisition or execution nothing is posted. The edits stay in the working copy until
    // a later event or flush stores them.
    if (windowName != "SolEdit" || PState::Acquiring() || PState::Executing())
        return;
    const int row = currentRow();
    int number = -1;
    {
        QMutexLocker lock(&m_lock);
        if (row < 0 || !m_curSol)
            return;
        // Read under the lock, but posted after its release. The number lets coreSaveSol notice if
        // another solution has become current or has taken the position by then.
        number = m_curSol->number;
    }
    postPoolEvent(kSaveKey, row + 1, number);
}

// ---------------------------------------------------------------------------------------------
// Files

bool SolEdit::acceptablePath(const QString& path) const
{
    // Measured in Latin-1 bytes: 255 pass, and with the terminating zero they just fill the 256; a
    // path of 256 is refused with a message.
    if (path.toLatin1().size() <= kPathBytes)
        return true;
    okBox(QStringLiteral("Solution file path longer than %1 characters: %2").arg(kPathBytes).arg(path));
    return false;
}

bool SolEdit::askToSaveModified()
{
    flushWork();
    if (!poolModified())
        return true;
    Alert* a = Alert::Instance();
    // True means that the caller may go on. Save gives the result of the save itself, so a failed
    // one stops the caller; Cancel, the third button, gives false. Without an Alert instance the
    // answer is taken as "Don't Save".
    const int answer = a ? a->choice(QStringLiteral("The Solution-Pool was modified:"), QStringLiteral("Save"),
                                     QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 1)
                         : 2;
    if (answer == 1)
        return savePoolNow();
    return answer == 2;
}

void SolEdit::loadPool()
{
    // With a state object the refusal comes with the given message; without one, loading is just
    // skipped while acquiring.
    if (m_state ? m_state->refuseIfAcquiring(QStringLiteral("Solution file cannot be opened while acquiring!"))
                : PState::Acquiring())
        return;
    // The pool in the window is replaced: its unsaved edits are offered for saving first.
    if (!askToSaveModified())
        return;
    QString path = Setup::solPool();
    if (!FileSelect::selectFile(path, kFilter, 1, QStringLiteral("Open Solution File")) || path.isEmpty())
        return;
    raise();
    if (!acceptablePath(path))
        return;
    // Tried on a tree of its own first: a file that cannot be read leaves the pool whole (the
    // tree reports why to the error log).
    {
        SolTree probe("SolLoad");
        if (!probe.loadFile(path) || !probe.rootNode())
            return;
    }
    {
        QMutexLocker lock(&m_lock);
        if (!m_pool->loadFile(path))
            return;
    }
    // Recorded only after the pool has been loaded, so an earlier return leaves the path of the
    // pool that is still in use.
    Settings::SetPath(Settings::PathKey::SolPool, path);
    m_unreadPath.clear();
    // The working tree still holds copies of the old pool's solutions, so it has to be made anew
    // together with the list.
    rebuildFromPool();
}

bool SolEdit::savePoolNow()
{
    if (m_state ? m_state->refuseIfAcquiring(QStringLiteral("Solution file cannot be saved while acquiring!"))
                : PState::Acquiring())
        return false;
    const QString path = Setup::solPool();
    // Without a file of its own the pool is saved where the user says.
    if (path.isEmpty() || (!m_unreadPath.isEmpty() && QFileInfo(path) == QFileInfo(m_unreadPath)))
        return savePoolAsNow();
    // Without a current solution row nothing is written, and the caller is told that the save
    // failed.
    if (currentRow() < 0)
        return false;
    // The file is written from the pool, so edits still in the working tree have to be moved there
    // first.
    flushWork();
    QMutexLocker lock(&m_lock);
    if (!m_pool->save(path))
        return false;
    m_pool->closeFile();
    // Cleared only once the file holds the pool, so that quitting asks again after a failure.
    m_pool->converted = 0;
    return true;
}

bool SolEdit::savePoolAsNow()
{
    QString path = Setup::solPool();
    // The file that could not be read is never offered as the place to save: accepting the
    // proposal would write the default pool over the user's own file.
    if (!m_unreadPath.isEmpty() && (path.isEmpty() || QFileInfo(path) == QFileInfo(m_unreadPath)))
        path = PoolTree::freeNameBeside(m_unreadPath);
    if (!FileSelect::selectFile(path, kFilter, 2, QStringLiteral("Save Solution File")) || path.isEmpty())
        return false;
    raise();
    if (!acceptablePath(path))
        return false;
    // savePoolNow asks for the pool's path again instead of being handed it, so the choice must be
    // recorded before that call. It stays recorded even if the save then fails.
    Settings::SetPath(Settings::PathKey::SolPool, path);
    // The user chose this file, also when it is the one that could not be read.
    m_unreadPath.clear();
    // The two save methods call each other. With a path set and m_unreadPath empty, savePoolNow
    // now writes the file rather than coming back here to ask again.
    const bool saved = savePoolNow();
    updateTitle();
    return saved;
}

void SolEdit::doSavePool() { savePoolNow(); }

void SolEdit::savePoolAs() { savePoolAsNow(); }

void SolEdit::savePool(bool* cancel)
{
    // If cancel is already true on entry, the quit has been stopped elsewhere, and no question is
    // asked about the pool.
    if (!cancel || *cancel)
        return;
    // Edits still in the working copy count as well.
    flushWork();
    if (!poolModified()) {
        const QString path = Setup::solPool();
        // Untouched defaults are written only where no file exists yet, so a file that has
        // appeared at that path meanwhile is not overwritten.
        if (m_poolFromDefaults && !path.isEmpty() && !QFileInfo::exists(path)) {
            QMutexLocker lock(&m_lock);
            if (m_pool->save(path))
                m_pool->closeFile();
        }
        return;
    }
    *cancel = true;
    Alert* a = Alert::Instance();
    const int answer = a ? a->choice(QStringLiteral("The Solution-Pool was modified:"), QStringLiteral("Save"),
                                     QStringLiteral("Don't Save"), QStringLiteral("Cancel"), 1)
                         : 2;
    // cancel is already true at this point and is cleared only by a successful save or by "Don't
    // Save". A failed save is reported and, like Cancel, keeps the program running with the edits
    // in memory.
    if (answer == 1) {
        if (savePoolNow())
            *cancel = false;
        else
            CoreProgram::error(QStringLiteral("The Solution-Pool was not saved: the program keeps running."));
    } else if (answer != 3) {
        *cancel = false;
    }
}

void SolEdit::updateTitle()
{
    const QString path = Setup::solPool();
    // The base name ends at the first dot: "cells.sol" and "cells.v2.sol" both show as "cells". An
    // empty path shows " default".
    setWindowTitle(QStringLiteral("Solution Editor") + QLatin1String(delimiter())
                   + (path.isEmpty() ? QStringLiteral(" default") : QFileInfo(path).baseName()));
}

// ---------------------------------------------------------------------------------------------
// Connections

void SolEdit::connectSelection(bool cut)
{
    // Looked up on every call, because a view gets a new selection model whenever its model is
    // set.
    QItemSelectionModel* sol = m_form.solView->selectionModel();
    QItemSelectionModel* chem = m_form.chemView->selectionModel();
    if (!sol || !chem)
        return;
    if (cut) {
        disconnect(sol, &QItemSelectionModel::currentChanged, this, &SolEdit::solSelected);
        disconnect(chem, &QItemSelectionModel::currentChanged, this, &SolEdit::chemSelected);
    } else {
        connect(sol, &QItemSelectionModel::currentChanged, this, &SolEdit::solSelected, Qt::UniqueConnection);
        connect(chem, &QItemSelectionModel::currentChanged, this, &SolEdit::chemSelected, Qt::UniqueConnection);
    }
}

void SolEdit::connectModel(bool cut)
{
    // Cuts are not counted: a single connect undoes any number of them, and unique connections
    // keep repeated connects from calling a slot twice. A helper that reconnects therefore also
    // ends the cut made by its caller.
    if (cut) {
        disconnect(m_model, &QAbstractItemModel::rowsRemoved, this, &SolEdit::finishDragNDrop);
        disconnect(m_model, &ListModel::sigDataChanged, this, &SolEdit::solNameChanged);
        disconnect(m_model, &SolModel::sigChemChanged, this, &SolEdit::chemChanged);
    } else {
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &SolEdit::finishDragNDrop, Qt::UniqueConnection);
        connect(m_model, &ListModel::sigDataChanged, this, &SolEdit::solNameChanged, Qt::UniqueConnection);
        connect(m_model, &SolModel::sigChemChanged, this, &SolEdit::chemChanged, Qt::UniqueConnection);
    }
}

void SolEdit::connectDetails(bool cut)
{
    if (cut) {
        disconnect(m_form.name, &QLineEdit::editingFinished, this, &SolEdit::solNameEdited);
        disconnect(m_form.num, &QLineEdit::editingFinished, this, &SolEdit::solNumChanged);
        disconnect(m_form.buffer, &QLineEdit::editingFinished, this, &SolEdit::solBufferChanged);
        disconnect(m_form.conc, &DragBox::sigRValueChanged, this, &SolEdit::solConcChanged);
        disconnect(m_form.pH, &DragBox::sigRValueChanged, this, &SolEdit::solPHChanged);
        disconnect(m_form.osm, &DragBox::sigRValueChanged, this, &SolEdit::solOsmChanged);
    } else {
        // Text fields report when editing ends, by Return or by loss of focus, not at each key.
        // The number boxes report through their own value signal.
        connect(m_form.name, &QLineEdit::editingFinished, this, &SolEdit::solNameEdited, Qt::UniqueConnection);
        connect(m_form.num, &QLineEdit::editingFinished, this, &SolEdit::solNumChanged, Qt::UniqueConnection);
        connect(m_form.buffer, &QLineEdit::editingFinished, this, &SolEdit::solBufferChanged, Qt::UniqueConnection);
        connect(m_form.conc, &DragBox::sigRValueChanged, this, &SolEdit::solConcChanged, Qt::UniqueConnection);
        connect(m_form.pH, &DragBox::sigRValueChanged, this, &SolEdit::solPHChanged, Qt::UniqueConnection);
        connect(m_form.osm, &DragBox::sigRValueChanged, this, &SolEdit::solOsmChanged, Qt::UniqueConnection);
    }
}

// ---------------------------------------------------------------------------------------------
// Visibility

void SolEdit::opened(const QByteArray& windowName)
{
    // Keeps the check mark of the toggle action in step with the window, also when the window was
    // not opened through that action.
    if (windowName == "SolEdit" && program())
        program()->syncCheck("Control_SolEdit", true);
}

void SolEdit::closed(const QByteArray& windowName)
{
    if (windowName == "SolEdit" && program())
        program()->syncCheck("Control_SolEdit", false);
}

// Bound to sigExecuting in initGUI, so the whole window is locked against input while something
// executes.
void SolEdit::enableDialog(bool executing) { setEnabled(!executing); }

// ---------------------------------------------------------------------------------------------
// The core's check of a solution number against the open data file

void SolEdit::CheckSolution(const char* label, int labelBound, int number)
{
    // The guarded pointer turns null when the editor is destroyed, and the check is then skipped
    // without a message.
    if (!g_editor)
        return;
    // labelBound is the highest index, not the length, and a zero byte ends the label earlier.
    // With a bound of 3, "abcdef" gives "abcd" and "ab" stays "ab". A null label or a negative
    // bound gives an empty one.
    const int size = label && labelBound >= 0 ? int(qstrnlen(label, uint(labelBound) + 1)) : 0;
    g_editor->checkSolution(QString::fromLatin1(label, size), number);
}

void SolEdit::checkSolution(const QString& label, int number)
{
    // Looks in the tree of the open data file, not in the pool. A file without solutions is
    // reported as an error, a number it lacks as critical.
    SolTree* tree = SolBndl::Current();
    if (!tree || !tree->rootNode()) {
        CoreProgram::error(QStringLiteral("%1: no solution in loaded file.").arg(label));
        return;
    }
    if (!SolTree::solutionByNumber(tree->rootNode(), number))
        CoreProgram::critical(QStringLiteral("%1: solution not found %2 !").arg(label).arg(number));
}

// ---------------------------------------------------------------------------------------------
// A series' solutions into the open data file

bool SolEdit::UseSolution(int number)
{
    // With the pool switched off, or for number 0 ("no solution") and below, there is nothing to
    // store, and that counts as success.
    if (!Setup::solPoolOn() || number <= 0)
        return true;
    SolEdit* editor = g_editor.data();
    if (!editor)
        return SolBndl::StoreSolution(number);
    // Said once per number, not at every sweep.
    static QSet<int> noted;
    bool note = false;
    {
        // The pool is edited on the GUI thread while a series starts on the core thread.
        QMutexLocker lock(&editor->m_lock);
        // The lock is held until StoreSolution returns, so an entry just found cannot be changed
        // under the lock in between. It also guards the static set of noted numbers.
        if (editor->m_pool && editor->m_pool->indexOfSolution(number) > 0)
            return SolBndl::StoreSolution(number);
        // A stored number the loaded pool lacks stays the series' number, as the lists keep
        // it; a copy an earlier series left in the data file still names it.
        if (SolBndl::Solution(number))
            return true;
        if (!noted.contains(number)) {
            noted.insert(number);
            note = true;
        }
    }
    // Written without the lock: the notebook may wait for the GUI thread.
    if (note)
        CoreProgram::note(QStringLiteral("Solution %1 is not in the solution pool: the series keeps its number.")
                              .arg(number));
    return true;
}

bool SolEdit::UseSolutions(int internal, int external)
{
    // Both calls are made before the results are combined. Joining them directly with && would
    // skip the external solution whenever the internal one failed.
    const bool a = UseSolution(internal);
    const bool b = UseSolution(external);
    return a && b;
}
