#pragma once
// The amplifier-state tree: for every recorded series the settings of each amplifier at the
// time of recording. A series of the recording tree names its state series by number
// (`AmplStateSeries`), a trace the state inside it by its `AmplifierIndex`.
#include "trees/Tree.h"
#include "trees/TreeLevel.h"

#include <QPointer>

namespace Amp {

constexpr int32_t kVersion = 1000;
constexpr int32_t kOldVersion = 9;
constexpr int32_t kRootDiskSize = 80;
constexpr int32_t kSeriesDiskSize = 16;
constexpr int32_t kStateDiskSize = 560;
constexpr int32_t kLockInSize = 96;
constexpr int32_t kAmplBlockSize = 400;

struct RootRec {
    int32_t Mark;
    int32_t Version;
    char ProgramVersion[32];
    char AmplifierName[32];
    uint8_t AmplifierType;
    uint8_t ADBoard;
    uint8_t ProgramKind;
};

struct SeriesRec {
    int32_t Mark;
    int32_t SeriesNumber;
};

struct LockInBlock {
    double Values[8];
    uint8_t Flags[4];
};

struct StateRec {
    int32_t Mark;
    int32_t StateNumber;
    uint8_t StateFlag;
    LockInBlock LockIn;
    // The amplifier-dependent block exactly as stored. Its meaning depends on the amplifier
    // family that recorded it (the root's AmplifierType), not on the one running now, so it is
    // carried unchanged and interpreted by the amplifier services.
    uint8_t AmplBlock[kAmplBlockSize];
    int32_t Field1;
    int32_t Field2;
};

inline RootRec* root(TreeNode n) { return static_cast<RootRec*>(n); }
inline SeriesRec* series(TreeNode n) { return static_cast<SeriesRec*>(n); }
inline StateRec* state(TreeNode n) { return static_cast<StateRec*>(n); }

} // namespace Amp

class AmpRootLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit AmpRootLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class AmpSeriesLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit AmpSeriesLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class StateLevel : public TreeLevel
{
    Q_OBJECT
public:
    explicit StateLevel(Tree* tree);
    bool readRecord(TreeNode node) override;
    bool writeRecord(TreeNode node) override;
    void initRecord(TreeNode node) override;
};

class AmpTree : public Tree
{
    Q_OBJECT
public:
    explicit AmpTree(const QByteArray& name);
    bool load(const QString& path) override;

    // What the root's defaults need of the program state; unset: empty name, kind 0.
    static QByteArray (*amplifierName)();
    static uint8_t (*programKind)();
};

class AmpBndl : public AmpTree
{
    Q_OBJECT
public:
    explicit AmpBndl(const QByteArray& name);
    ~AmpBndl() override;

    // The first AmpBndl made (the bundle's); a later one does not replace it while it lives.
    static AmpBndl* current();

    TreeNode findSeries(int32_t number) const;
    TreeNode newSeries(int32_t count, int32_t number);
    // One above the highest series number in the tree: numbers stay unique after removals
    // and merges.
    int32_t nextSeriesNumber() const;

    // ---- legacy entries; each answers its neutral value without a current tree ----
    static int32_t NewSeries(bool store, int32_t count);
    static bool CopySeries(TreeNode branch, int32_t position);
    static int32_t SeriesCount();
    static TreeNode FindSeries(int32_t number);
    static TreeNode FindState(int32_t series, int32_t state);
    static bool Exists();

public slots:
    void remSeries(long number);
    void fixSeries(int delta);
};
