/*
 * Stores the amplifier states as a tree of root, series and states, and finds or adds series in
 * it. Each level moves its record field by field between beginRecord and endRecord, and reading
 * and writing must keep the same order and add up to the level's fixed disk size. The first living
 * AmpBndl is the current tree, on which the static entries work; without one they answer 0, false
 * or null. New series get numbers from the highest one in use, since recordings refer to them by
 * number and not by position.
 */
#include "trees/AmpTree.h"

#include "base/LinkRegister.h"
#include "settings/Settings.h"
#include "trees/PulsTree.h"
#include "trees/RecordingRecords.h"

#include <QDataStream>
#include <QFileDevice>

#include <cstring>

using namespace Amp;

namespace {

// The current tree, not owned here.
QPointer<AmpBndl> g_currentAmp;

// Moves the bytes as they are, with no length prefix and no byte-order conversion. Text fields and
// the amplifier block need this; numbers go through the stream operators instead.
void RawField(QDataStream& s, void* field, int n, bool write)
{
    if (write)
        s.writeRawData(static_cast<const char*>(field), n);
    else
        s.readRawData(static_cast<char*>(field), n);
}

// Handles filler bytes. Reading skips them whatever they hold, so their old content is not kept
// when the record is written again. Writing goes in pieces of at most 64 bytes: 100 would become
// 64 and 36.
void Zeros(QDataStream& s, int n, bool write)
{
    static const char kZero[64] = {};
    if (!write) {
        s.skipRawData(n);
        return;
    }
    while (n > 0) {
        const int k = qMin(n, int(sizeof kZero));
        s.writeRawData(kZero, k);
        n -= k;
    }
}

// Eight float64, four flag bytes, then three int64 and one int32 that are not used.
void MapLockIn(QDataStream& s, LockInBlock& b, bool write)
{
    for (double& v : b.Values) {
        if (write)
            s << v;
        else
            s >> v;
    }
    RawField(s, b.Flags, 4, write);
    // 64 bytes of values, 4 flags and these 28 make up the 96 bytes of kLockInSize.
    Zeros(s, 3 * 8 + 4, write);
}

} // namespace

// Both stay null until the program sets them, so initRecord tests them before each call.
QByteArray (*AmpTree::amplifierName)() = nullptr;
uint8_t (*AmpTree::programKind)() = nullptr;
QG_LINK_ENTRIES("AmpTree", AmpTree::amplifierName, AmpTree::programKind);

// ---- root ----

AmpRootLevel::AmpRootLevel(Tree* tree)
    : TreeLevel(tree, 0, int32_t(sizeof(RootRec)), kRootDiskSize, "AmpRoot")
{
}

bool AmpRootLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    RootRec* r = root(node);
    // On disk the version comes before the mark, the reverse of their order in RootRec, so the
    // struct cannot be copied as one block.
    s >> r->Version >> r->Mark;
    // Bundle parts have no other version check than this one.
    if (r->Version != kVersion && r->Version != kOldVersion) {
        const QFileDevice* file = tree()->openFile();
        tree()->report(QStringLiteral("Tree version mismatch: %1, expected %2 (%3)")
                           .arg(r->Version).arg(kVersion).arg(file ? file->fileName() : QString()));
        return false;
    }
    RawField(s, r->ProgramVersion, 32, false);
    RawField(s, r->AmplifierName, 32, false);
    s >> r->AmplifierType >> r->ADBoard >> r->ProgramKind;
    // One filler byte after the three single-byte fields: 4 + 4 + 32 + 32 + 3 + 1 + 4 for the
    // trailing word gives the 80 bytes of kRootDiskSize.
    Zeros(s, 1, false);
    s >> trailingWord;
    return s.status() == QDataStream::Ok && endRecord(kRootDiskSize);
}

bool AmpRootLevel::writeRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    RootRec* r = root(node);
    char version[32];
    // The file gets the version text of the running program, while the record in memory keeps the
    // text it was loaded with.
    Puls::SetField(version, Puls::ProgramVersionText());
    // The current version is written whatever r->Version says, so a tree read as version 9 is
    // stored as 1000.
    s << kVersion << r->Mark;
    RawField(s, version, 32, true);
    RawField(s, r->AmplifierName, 32, true);
    s << r->AmplifierType << r->ADBoard << r->ProgramKind;
    Zeros(s, 1, true);
    s << trailingWord;
    // Set before the stream status is looked at, so it names this node even when the write failed.
    lastWritten = node;
    return s.status() == QDataStream::Ok && endRecord(kRootDiskSize);
}

void AmpRootLevel::initRecord(TreeNode node)
{
    if (!node)
        return;
    // Clears the whole record first; without the amplifierName function the name simply stays
    // empty.
    std::memset(node, 0, sizeof(RootRec));
    RootRec* r = root(node);
    r->Version = kVersion;
    Puls::SetField(r->ProgramVersion, Puls::ProgramVersionText());
    if (AmpTree::amplifierName)
        Puls::SetField(r->AmplifierName, AmpTree::amplifierName());
    r->AmplifierType = Settings::values().activeAmpl;
    r->ADBoard = Settings::values().adBoard;
    r->ProgramKind = AmpTree::programKind ? AmpTree::programKind() : 0;
}

// ---- series ----

AmpSeriesLevel::AmpSeriesLevel(Tree* tree)
    : TreeLevel(tree, 1, int32_t(sizeof(SeriesRec)), kSeriesDiskSize, "AmpSeries")
{
}

bool AmpSeriesLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    SeriesRec* r = series(node);
    s >> r->Mark >> r->SeriesNumber;
    // The 4 filler bytes bring mark, number and trailing word to the 16 bytes of kSeriesDiskSize.
    Zeros(s, 4, false);
    s >> trailingWord;
    return s.status() == QDataStream::Ok && endRecord(kSeriesDiskSize);
}

bool AmpSeriesLevel::writeRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    QDataStream& s = *stream();
    SeriesRec* r = series(node);
    s << r->Mark << r->SeriesNumber;
    Zeros(s, 4, true);
    s << trailingWord;
    lastWritten = node;
    return s.status() == QDataStream::Ok && endRecord(kSeriesDiskSize);
}

void AmpSeriesLevel::initRecord(TreeNode node)
{
    if (node)
        std::memset(node, 0, sizeof(SeriesRec));
}

// ---- state ----

StateLevel::StateLevel(Tree* tree)
    : TreeLevel(tree, 2, int32_t(sizeof(StateRec)), kStateDiskSize, "AmpState")
{
}

namespace {
// One function serves both directions so that they cannot drift apart. The sizes are 9 + 7 + 96 +
// 400 + 8 + 36 + 4 = 560, which is kStateDiskSize; a new field has to be taken out of the filler.
// Call it only after beginRecord has succeeded.
void MapState(TreeLevel& level, StateRec* r, bool w)
{
    QDataStream& s = *level.stream();
    if (w)
        s << r->Mark << r->StateNumber << r->StateFlag;
    else
        s >> r->Mark >> r->StateNumber >> r->StateFlag;
    // Fills the first 9 bytes up to 16, so the float64 values that follow start at a multiple of
    // 8.
    Zeros(s, 1 + 2 + 4, w);
    MapLockIn(s, r->LockIn, w);
    RawField(s, r->AmplBlock, kAmplBlockSize, w);
    if (w)
        s << r->Field1 << r->Field2;
    else
        s >> r->Field1 >> r->Field2;
    Zeros(s, 36, w);
    if (w)
        s << level.trailingWord;
    else
        s >> level.trailingWord;
}

// The highest amplifier-state series number that a series of the recording tree names.
int32_t HighestReferencedSeries()
{
    // Walks the groups under the root and the series under each group, with children counted from
    // 1. Without a recording tree the answer is 0, which puts no limit on new numbers.
    PulsTree* puls = PulsTree::instance();
    if (!puls)
        return 0;
    int32_t highest = 0;
    TreeNode root = puls->rootNode();
    for (int32_t g = 1; g <= Tree::childCount(root); ++g) {
        TreeNode grp = Tree::childNode(root, g);
        for (int32_t k = 1; k <= Tree::childCount(grp); ++k)
            highest = qMax(highest, Puls::series(Tree::childNode(grp, k))->AmplStateSeries);
    }
    return highest;
}
} // namespace

bool StateLevel::readRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    MapState(*this, state(node), false);
    return stream()->status() == QDataStream::Ok && endRecord(kStateDiskSize);
}

bool StateLevel::writeRecord(TreeNode node)
{
    if (!beginRecord())
        return false;
    MapState(*this, state(node), true);
    lastWritten = node;
    return stream()->status() == QDataStream::Ok && endRecord(kStateDiskSize);
}

void StateLevel::initRecord(TreeNode node)
{
    if (!node)
        return;
    std::memset(node, 0, sizeof(StateRec));
    // The flag is the one field of a new state that does not start at zero.
    state(node)->StateFlag = 1;
}

// ---- trees ----

AmpTree::AmpTree(const QByteArray& name) : Tree(name)
{
    // The levels carry the numbers 0, 1 and 2 in their constructors, so they are added in that
    // order.
    addLevel(new AmpRootLevel(this));
    addLevel(new AmpSeriesLevel(this));
    addLevel(new StateLevel(this));
    // The same two versions that AmpRootLevel::readRecord accepts; a change to one list needs the
    // other.
    addVersion(kVersion);
    addVersion(kOldVersion);
}

bool AmpTree::load(const QString& path)
{
    return checkTreeFile(path);
}

AmpBndl::AmpBndl(const QByteArray& name) : AmpTree(name)
{
    if (!g_currentAmp)
        g_currentAmp = this;
}

AmpBndl::~AmpBndl()
{
    // Cleared here because the QPointer would reset itself only later, in the QObject destructor.
    // Another AmpBndl that is already alive does not take over; the next one constructed does.
    if (g_currentAmp == this)
        g_currentAmp = nullptr;
}

AmpBndl* AmpBndl::current() { return g_currentAmp.data(); }

TreeNode AmpBndl::findSeries(int32_t number) const
{
    // Goes through the series in tree order, so the first one wins if a number occurs twice.
    for (int32_t i = 1; i <= rootChildCount(); ++i) {
        TreeNode s = rootChild(i);
        if (s && series(s)->SeriesNumber == number)
            return s;
    }
    return nullptr;
}

int32_t AmpBndl::nextSeriesNumber() const
{
    // Starting from 0 gives an empty tree the number 1; with series 1, 2 and 5 the answer is 6,
    // and the gap is not filled.
    int32_t highest = 0;
    for (int32_t i = 1; i <= rootChildCount(); ++i)
        highest = qMax(highest, series(rootChild(i))->SeriesNumber);
    return highest + 1;
}

// The caller picks the number, and it is not checked against those in use. States are numbered
// from 1 to count.
TreeNode AmpBndl::newSeries(int32_t count, int32_t number)
{
    TreeNode root = rootNode();
    if (!root)
        return nullptr;
    TreeNode s = newNode(root);
    if (!s)
        return nullptr;
    series(s)->SeriesNumber = number;
    for (int32_t k = 1; k <= count; ++k) {
        TreeNode st = newNode(s);
        if (!st) {
            // Takes the series out again together with the states made so far, so a failure leaves
            // no half-filled series.
            removeNode(s);
            return nullptr;
        }
        state(st)->StateNumber = k;
    }
    return s;
}

void AmpBndl::remSeries(long number)
{
    // An unknown number is ignored.
    if (TreeNode s = findSeries(int32_t(number)))
        removeNode(s);
}

void AmpBndl::fixSeries(int delta)
{
    if (delta == 0)
        return;
    // Shifts every number by the same amount, so they keep their distances. The AmplStateSeries
    // references in the recording tree are not changed here.
    for (int32_t i = 1; i <= rootChildCount(); ++i)
        series(rootChild(i))->SeriesNumber += delta;
}

int32_t AmpBndl::NewSeries(bool store, int32_t count)
{
    AmpBndl* t = current();
    if (!t || !t->rootNode())
        return 0;
    // Past every number the recording tree refers to as well: a series whose states were lost
    // (a crash before they reached the disk) must not find a new series' states.
    const int32_t number = qMax(t->nextSeriesNumber(), HighestReferencedSeries() + 1);
    TreeNode s = t->newNode(t->rootNode());
    if (!s)
        return 0;
    series(s)->SeriesNumber = number;
    t->setStoreFlag(s, store);
    for (int32_t k = 1; k <= count; ++k) {
        TreeNode st = t->newNode(s);
        if (!st)
            return 0;
        state(st)->StateNumber = k;
    }
    return number;
}

bool AmpBndl::CopySeries(TreeNode branch, int32_t position)
{
    AmpBndl* t = current();
    // A missing tree, branch or root gives false before insertCopy is reached.
    return t && branch && t->rootNode() && t->insertCopy(branch, t->rootNode(), position);
}

int32_t AmpBndl::SeriesCount()
{
    AmpBndl* t = current();
    return t ? t->rootChildCount() : 0;
}

TreeNode AmpBndl::FindSeries(int32_t number)
{
    AmpBndl* t = current();
    return t ? t->findSeries(number) : nullptr;
}

TreeNode AmpBndl::FindState(int32_t seriesNumber, int32_t stateNumber)
{
    AmpBndl* t = current();
    // Numbers are given out from 1, so zero or less names no state and needs no search.
    if (!t || seriesNumber <= 0 || stateNumber <= 0)
        return nullptr;
    TreeNode s = t->findSeries(seriesNumber);
    // A series that was not found ends the loop at once. The state is matched by its stored number
    // and not by its position.
    for (int32_t i = 1; s && i <= childCount(s); ++i) {
        TreeNode st = childNode(s, i);
        if (st && state(st)->StateNumber == stateNumber)
            return st;
    }
    return nullptr;
}

bool AmpBndl::Exists() { return current() != nullptr; }
