/*
 * Stores solutions and their chemicals in a three-level tree and copies solutions by number from a
 * pool tree into a bundle's own tree. The level classes stream the fixed-size records, while
 * SolTree checks a file's version on loading and offers the edits on top of the generic tree. A
 * pool and a bundle tree each register themselves as current when constructed, and the static
 * StoreSolution and Solution calls work on those registered trees. With the solPoolOn setting off,
 * storing does nothing and reports success, and looking up yields null. Positions among children
 * count from 1.
 */
#include "trees/SolTree.h"

#include "base/LinkRegister.h"

#include "settings/Settings.h"
#include "trees/PoolTree.h"
#include "trees/TreeBytes.h"

#include <QDataStream>
#include <QFileDevice>
#include <QtEndian>
#include <cstring>

using namespace Sol;

QPointer<SolPool> SolPool::current;
QPointer<SolBndl> SolBndl::current;
// The tree layer's messages of the solution trees reach the error log.
QG_LINK_SIGNALS("SolPool", []() -> QObject* { return SolPool::current.data(); }, sigMess, sigCrit);
QG_LINK_SIGNALS("SolBndl", []() -> QObject* { return SolBndl::current.data(); }, sigMess, sigCrit);

namespace {

// Solution and chemical values are stored in single precision.
struct SinglePrecision {
    // The precision is a setting of the whole stream, so the guard must live until the record's
    // last floating-point value is through. Its destructor sets double precision, not the earlier
    // setting, and so expects a stream that was in double precision before.
    explicit SinglePrecision(QDataStream& s) : stream(s) { s.setFloatingPointPrecision(QDataStream::SinglePrecision); }
    ~SinglePrecision() { stream.setFloatingPointPrecision(QDataStream::DoublePrecision); }
    QDataStream& stream;
};

class SolRootLevel : public TreeLevel
{
public:
    explicit SolRootLevel(Tree* t) : TreeLevel(t, 0, sizeof(SolRootRec), kRootDisk, "SolRoot")
    {
        setHasMarkWord(false);
    }
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        SolRootRec* r = solRoot(n);
        QDataStream& s = *stream();
        // The first 16 bits decide the layout. A value of 0 or 1 is itself the whole version of an
        // older root; anything else is the low half of a wider version, so the reader goes back to
        // the record's start and reads it again in full.
        quint16 old = 0;
        s >> old;
        if (old <= 1) {
            r->version = old;
        } else {
            seekInRecord(0);
            s >> r->version;
        }
        s.readRawData(r->text, 80);
        // Version 1 has a fill short behind the text; version 0 and the current layout go straight
        // on to the trailing word.
        if (r->version == 1)
            s >> fillShort;
        s >> trailingWord;
        return endRecord(kRootDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        QDataStream& s = *stream();
        // The current version is written whatever the node's own version says, so a root read in
        // an older layout is saved in the current one.
        s << kVersion;
        s.writeRawData(solRoot(n)->text, 80);
        s << trailingWord;
        lastWritten = n;
        return endRecord(kRootDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        std::memset(n, 0, sizeof(SolRootRec));
        solRoot(n)->version = kVersion;
    }
};

class SolLevel : public TreeLevel
{
public:
    explicit SolLevel(Tree* t) : TreeLevel(t, 1, sizeof(SolutionRec), kSolutionDisk, "Solution")
    {
        setHasMarkWord(false);
    }
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        SolutionRec* q = solutionRec(n);
        QDataStream& s = *stream();
        SinglePrecision single(s);
        s >> q->number;
        // Raw reads add no terminator: a name that fills all 80 bytes arrives without a NUL, so
        // its text has to be taken with the field size as the limit.
        s.readRawData(q->name, 80);
        s >> q->concentration;
        s.readRawData(q->numericName, 30);
        s >> q->pH;
        s.readRawData(q->buffer, 30);
        s >> q->osmolarity >> trailingWord;
        return endRecord(kSolutionDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const SolutionRec* q = solutionRec(n);
        QDataStream& s = *stream();
        SinglePrecision single(s);
        s << q->number;
        s.writeRawData(q->name, 80);
        s << q->concentration;
        s.writeRawData(q->numericName, 30);
        s << q->pH;
        s.writeRawData(q->buffer, 30);
        s << q->osmolarity << trailingWord;
        lastWritten = n;
        return endRecord(kSolutionDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (!n)
            return;
        // addDefaultSolution sets no solution field itself and relies on these defaults. Clearing
        // the record first leaves no stray bytes behind the texts, which are saved at their full
        // field size.
        SolutionRec* q = solutionRec(n);
        std::memset(q, 0, sizeof *q);
        q->number = 1;
        TreeBytes::SetChars(q->name, 80, "Normal Frog Ringer");
        q->concentration = 0.0018;
        TreeBytes::SetChars(q->numericName, 30, "Free Ca");
        q->pH = 7.2;
        TreeBytes::SetChars(q->buffer, 30, "NaOH");
        q->osmolarity = 0.285;
    }
};

class ChemLevel : public TreeLevel
{
public:
    explicit ChemLevel(Tree* t) : TreeLevel(t, 2, sizeof(ChemicalRec), kChemicalDisk, "Chemical")
    {
        setHasMarkWord(false);
    }
    bool readRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        ChemicalRec* c = chemicalRec(n);
        QDataStream& s = *stream();
        SinglePrecision single(s);
        s >> c->concentration;
        s.readRawData(c->name, 30);
        // The value takes 4 bytes in single precision and the name 30, so the fill short brings
        // the trailing word from offset 34 to 36.
        s >> fillShort >> trailingWord;
        return endRecord(kChemicalDisk);
    }
    bool writeRecord(TreeNode n) override
    {
        if (!beginRecord())
            return false;
        const ChemicalRec* c = chemicalRec(n);
        QDataStream& s = *stream();
        SinglePrecision single(s);
        s << c->concentration;
        s.writeRawData(c->name, 30);
        s << fillShort << trailingWord;
        lastWritten = n;
        return endRecord(kChemicalDisk);
    }
    void initRecord(TreeNode n) override
    {
        if (n)
            std::memset(n, 0, sizeof(ChemicalRec));
    }
};

} // namespace

SolTree::SolTree(const QByteArray& name) : Tree(name)
{
    // The order of adding has to match the level numbers the classes pass on: 0 root, 1 solution,
    // 2 chemical.
    addLevel(new SolRootLevel(this));
    addLevel(new SolLevel(this));
    addLevel(new ChemLevel(this));
}

bool SolTree::load(const QString& path)
{
    if (!openHeader(path))
        return false;
    QFileDevice* file = openFile();
    char word[4];
    // Peeking tests the version without consuming it. A missing file counts as -1 bytes, and the
    // file is closed before any of the checks below can return.
    const qint64 got = file ? file->peek(word, 4) : -1;
    closeFile();
    if (got < 2)
        return false;
    // Older roots start with an int16 version 0 or 1; the reader tells them apart by the
    // same unsigned test, so the check does too.
    if (qFromLittleEndian<quint16>(word) > 1) {
        // With only 2 or 3 bytes there is no full version to read; v is then 0 and the mismatch is
        // reported with that number.
        const int32_t v = got == 4 ? qFromLittleEndian<qint32>(word) : 0;
        if (v != kVersion) {
            report(QStringLiteral("Tree version mismatch: %1, expected %2 (%3)").arg(v).arg(kVersion).arg(path));
            return false;
        }
    }
    return checkLevels();
}

bool SolTree::newRoot()
{
    return newNode(nullptr) != nullptr;
}

TreeNode SolTree::addDefaultSolution()
{
    if (!rootNode())
        return nullptr;
    // Position 1 puts the new solution in front of the existing ones.
    TreeNode solution = insNode(rootNode(), 1);
    if (!solution)
        return nullptr;
    TreeNode chemical = newNode(solution);
    if (!chemical) {
        report(QStringLiteral("Cannot create default solution"));
        // A solution whose chemical could not be made is taken out again, so a failure leaves no
        // half-built entry behind.
        removeNode(solution);
        return nullptr;
    }
    TreeBytes::SetChars(chemicalRec(chemical)->name, 30, "NaCl");
    chemicalRec(chemical)->concentration = 0.14;
    return solution;
}

TreeNode SolTree::addNoSolution()
{
    if (!rootNode())
        return nullptr;
    TreeNode s = insNode(rootNode(), 1);
    if (!s)
        return nullptr;
    SolutionRec* q = solutionRec(s);
    // Number 0 marks the placeholder. takeSolution treats numbers below 1 as nothing to copy, so
    // this entry is not carried into a bundle by number.
    q->number = 0;
    TreeBytes::SetChars(q->name, 80, "No Solution");
    q->concentration = 0;
    TreeBytes::SetChars(q->numericName, 30, "-");
    q->pH = 0;
    TreeBytes::SetChars(q->buffer, 30, "-");
    q->osmolarity = 0;
    TreeNode chemical = newNode(s);
    if (!chemical) {
        removeNode(s);
        return nullptr;
    }
    TreeBytes::SetChars(chemicalRec(chemical)->name, 30, "No Chemical");
    return s;
}

// The pointer is taken by reference because the tree may have to be made first. A true result
// promises a root, not that the default solution could be added.
bool SolTree::makeWorkTree(SolTree*& tree)
{
    if (!PoolTree::clearOrMakeWorkTree(tree, "SolWork", true) || !tree->newRoot())
        return false;
    tree->addDefaultSolution();
    return tree->rootNode() != nullptr;
}

void SolTree::copyToWorkTree(SolTree*& workTree, int32_t index, bool replaceFirst)
{
    // If the copy fails, the work tree is rebuilt with the default solution instead of being left
    // as the failed copy had it. A null work tree is left alone.
    if (workTree && !PoolTree::copyToWorkFront(*this, *workTree, index, replaceFirst))
        makeWorkTree(workTree);
}

void SolTree::appendSolution(TreeNode solution)
{
    insertCopy(solution, rootNode(), rootChildCount() + 1);
    converted = 1;
}

void SolTree::replaceSolution(TreeNode solution, int32_t n)
{
    // A null solution or a position without a child changes nothing, and converted keeps its
    // value.
    if (!solution || !rootChild(n))
        return;
    converted = 1;
    replaceRootChild(solution, n);
}

void SolTree::moveSolution(int32_t from, int32_t to)
{
    if (!rootChild(from))
        return;
    moveChild(rootNode(), from, to);
    converted = 1;
}

void SolTree::removeSolution(int32_t n)
{
    if (!rootChild(n))
        return;
    removeRootChild(n);
    converted = 1;
}

TreeNode SolTree::addChemical(TreeNode solution, const QByteArray& name, double concentration)
{
    TreeNode chemical = newNode(solution);
    if (chemical) {
        TreeBytes::SetChars(chemicalRec(chemical)->name, 30, name);
        chemicalRec(chemical)->concentration = concentration;
    }
    return chemical;
}

// The node is the root whose children are solutions. If several carry the same number, the first
// one wins.
TreeNode SolTree::solutionByNumber(TreeNode node, int32_t number)
{
    for (int32_t i = 1; i <= childCount(node); ++i) {
        TreeNode s = childNode(node, i);
        if (s && solutionRec(s)->number == number)
            return s;
    }
    return nullptr;
}

void SolTree::setSolutionName(TreeNode solution, const QByteArray& text)
{
    if (solution)
        TreeBytes::SetChars(solutionRec(solution)->name, 80, text);
}

void SolTree::setNumericName(TreeNode solution, const QByteArray& text)
{
    if (solution)
        TreeBytes::SetChars(solutionRec(solution)->numericName, 30, text);
}

void SolTree::setBuffer(TreeNode solution, const QByteArray& text)
{
    if (solution)
        TreeBytes::SetChars(solutionRec(solution)->buffer, 30, text);
}

void SolTree::setChemicalName(TreeNode chemical, const QByteArray& text)
{
    if (chemical)
        TreeBytes::SetChars(chemicalRec(chemical)->name, 30, text);
}

// ---- pool ----

SolPool::SolPool(const QByteArray& name) : SolTree(name)
{
    // A second pool reports the clash but is still a working tree; it just does not become
    // current, so StoreSolution goes on using the first.
    if (current) {
        emit sigCrit(QStringLiteral("A solution pool exists already!"));
        return;
    }
    current = this;
}

SolPool::~SolPool()
{
    // Only the registered pool clears the pointer. Without the test, destroying a second pool
    // would unregister the first.
    if (current == this)
        current = nullptr;
}

int32_t SolPool::indexOfSolution(int32_t number) const
{
    // The result is a position counted from 1, which leaves 0 free to mean that no solution has
    // the number.
    for (int32_t i = 1; i <= rootChildCount(); ++i)
        if (solutionRec(rootChild(i))->number == number)
            return i;
    return 0;
}

// ---- bundle copy ----

SolBndl::SolBndl(const QByteArray& name) : SolTree(name)
{
    // The first bundle stays current and later ones are passed over silently. When it is
    // destroyed, a bundle that already exists does not move up; the next one constructed does.
    if (!current)
        current = this;
}

SolBndl::~SolBndl()
{
    if (current == this)
        current = nullptr;
}

bool SolBndl::takeSolution(SolTree* pool, int32_t number)
{
    if (!Settings::values().solPoolOn)
        return true;
    // A missing pool fails even for a number below 1, because this test comes first.
    if (!pool)
        return false;
    if (number < 1)
        return true;
    TreeNode p = solutionByNumber(pool->rootNode(), number);
    if (!p) {
        emit sigMess(QStringLiteral("No solution with number %1 in pool").arg(number));
        return false;
    }
    TreeNode q = solutionByNumber(rootNode(), number);
    // The new copy goes in first, in front of the old one, which is removed only once the
    // copy exists: a failed copy leaves the bundle's solution in place.
    const int32_t position = q ? nodeIndex(q) : rootChildCount() + 1;
    if (!insertCopy(p, rootNode(), position)) {
        emit sigMess(QStringLiteral("Error creating solution entry %1").arg(number));
        return false;
    }
    if (q)
        removeNode(q);
    return true;
}

bool SolBndl::StoreSolution(int32_t number)
{
    if (!Settings::values().solPoolOn)
        return true;
    if (!SolPool::current || !current)
        return false;
    return current->takeSolution(SolPool::current, number);
}

bool SolBndl::StoreSolutions(int32_t internal, int32_t external)
{
    if (!Settings::values().solPoolOn)
        return true;
    // Both calls run before the results are combined, since joining them directly with && would
    // skip the external solution whenever the internal one failed. If both numbers are equal, the
    // second call replaces the first copy and one entry remains.
    const bool a = StoreSolution(internal);
    const bool b = StoreSolution(external);
    return a && b;
}

// The node belongs to the current bundle. Storing the same number again removes it in favour of a
// new copy, so it should be looked up afresh after a store.
TreeNode SolBndl::Solution(int32_t number)
{
    if (!Settings::values().solPoolOn || !current)
        return nullptr;
    return solutionByNumber(current->rootNode(), number);
}
