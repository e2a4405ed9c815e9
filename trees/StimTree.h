#pragma once
// The stimulus template tree: a root with ten stimulus parameters, the sequences, their
// channels (one output/input pair each) and the segments of each channel. Tree file ".pgf".
#include "trees/StimRecords.h"
#include "trees/Tree.h"
#include "trees/TreeLevel.h"

class StimTree : public Tree
{
    Q_OBJECT
public:
    explicit StimTree(const QByteArray& name);

    bool load(const QString& path) override;

    // Reads a pool file (the pool's and a merge's): first-start substitution, the read, the
    // point checks and the engine's sequence checks.
    bool loadPool(const QString& path);

    const QString extension = QStringLiteral(".pgf");
    TreeNode curSequence = nullptr;
    TreeNode curChannel = nullptr;
    TreeNode curSegment = nullptr;
    TreeLevel* sequenceLevel = nullptr;
    TreeLevel* channelLevel = nullptr;

    // Field accessors.
    TreeNode currentSequence() const { return curSequence; }
    TreeNode lastSequence() const { return lastChild(rootNode()); }
    static QByteArray sequenceMethodName(TreeNode sequence);
    static void setSequenceMethodName(TreeNode sequence, const QByteArray& text);
    static QByteArray channelDacUnit(TreeNode channel);
    static void setChannelDacUnit(TreeNode channel, const QByteArray& text);
    static void setChannelAdcUnit(TreeNode channel, const QByteArray& text);
    static QByteArray buildInstruction(TreeNode channel);
    static void setBuildInstruction(TreeNode channel, const QByteArray& text);
    double paramValue(int i) const;
    void setParamValue(int i, double value);
    static QByteArray paramName(TreeNode root, int i);
    void setParamName(int i, const QByteArray& text);
    static void setRootParamName(TreeNode root, int i, const QByteArray& text);
    static bool hasContinuousSegment(TreeNode sequence);

    // Editing (stimulus editor, pool, work pool and bundle copy).
    static TreeNode addSequence(StimTree* pool, Tree* tree, TreeNode root);
    TreeNode addChannel(TreeNode sequence);
    TreeNode addSegment(TreeNode channel);
    TreeNode insertSegment(TreeNode channel, int32_t position);
    TreeNode newChannel(TreeNode sequence);
    TreeNode newSegment(TreeNode channel);
    void initSequence(TreeNode sequence, const QByteArray& name);
    bool makeDefault();
    static bool makeWorkPool(StimTree*& tree);
    void copyToWorkPool(StimTree*& workPool, int32_t index, bool replaceFirst);
    void moveSequence(int32_t from, int32_t to);
    void mergeFile();
    // The file selector's question of mergeFile, for callers that must not hold a lock while
    // the user chooses: false when none was chosen.
    static bool chooseMergeFile(QString& path);
    void mergeFrom(const QString& path);
    bool uniqueSequenceName(QByteArray& name) const;
    void closeAndReset();

    // Point checks against the configuration's limits.
    bool checkAcquPoints();
    bool checkStimPoints();

public slots:
    void remSequ(int index) { removeRootChild(index); }

private:
    void fitSegmentDuration(TreeNode segment);
};
