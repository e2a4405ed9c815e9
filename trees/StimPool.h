#pragma once
// The stimulus pool (the user's library of sequences, one per process) and the bundle copy
// (the sequences of the open data file), with the plain entry points of the legacy core.
#include "trees/StimTree.h"

#include <QPointer>

class QFileDevice;

class StimPool : public StimTree
{
    Q_OBJECT
public:
    explicit StimPool(const QByteArray& name);
    ~StimPool() override;

    static QPointer<StimPool> current;

    bool loadAtStart();
    // Saves to the pool's path; refused while that path is the file the pool stands in for.
    bool savePool();

    // The file at the pool's path that the start could not read, while the default pool stands
    // in for it; empty once the pool was read from or saved to a file the user chose.
    QString unreadPath;

    // Entry points for the legacy core; each answers its neutral value without a pool.
    static bool CopyInto(TreeNode branch, TreeNode parent, int32_t position);
    static void RemoveNode(TreeNode& node);
    static void InitChannel(TreeNode channel);
    static TreeNode SequenceByName(const QByteArray& name);
    static double ParamValue(int i);
    static void SetParamValue(int i, double value);
    static double SourceValue(double& value, int32_t source);
    static double DurationSourceValue(double& duration, int32_t source);
    static void EnsureSegmentDuration(TreeNode segment, double interval);
};

class StimBndl : public StimTree
{
    Q_OBJECT
public:
    explicit StimBndl(const QByteArray& name);
    ~StimBndl() override;

    static QPointer<StimBndl> current;

    bool loadPart(QFileDevice* bundleFile, int64_t offset);
    bool loadSideFile(const QString& path);
    void newRoot();
    bool appendSequence(int32_t n);
    bool addSequence(TreeNode branch, int32_t position);
    bool copyCurrentToPool(StimTree* pool);

    // Entry points for the legacy core; each answers its neutral value without a bundle copy.
    static bool AddSequence(TreeNode branch, int32_t position);
    static int32_t SequenceCount();
    static TreeNode Sequence(int32_t i);
    static TreeNode CurrentSequence();
    static bool CopyInto(TreeNode branch, TreeNode parent, int32_t position);
    static TreeNode NewChannel(TreeNode sequence);
    static TreeNode NewSegment(TreeNode channel);
    static void RemoveNode(TreeNode& node);

signals:
    void sigStimBndlOpen();
    void sigAddStimBndlSeq(int position);

public slots:
    void update(int n);
};
