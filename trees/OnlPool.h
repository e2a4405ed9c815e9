#pragma once
// The analysis pool (the user's library of methods, one per process) and the bundle copy
// (the methods of the open data file).
#include "trees/OnlTree.h"

#include <QPointer>

class QFileDevice;

class OnlPool : public OnlTree
{
    Q_OBJECT
public:
    explicit OnlPool(const QByteArray& name);
    ~OnlPool() override;

    static QPointer<OnlPool> current;

    bool loadAtStart();
    // Saves to the pool's path; refused while that path is the file the pool stands in for.
    bool savePool();

    // The file at the pool's path that the start could not read, while the default pool stands
    // in for it; empty once the pool was read from or saved to a file the user chose.
    QString unreadPath;
    void updateGraphLayouts(const Onl::OnlRootRec* record);

signals:
    void sigLoaded();
    void sigClearGraph(int graph);
};

class OnlBndl : public OnlTree
{
    Q_OBJECT
public:
    explicit OnlBndl(const QByteArray& name);
    ~OnlBndl() override;

    static QPointer<OnlBndl> current;

    bool loadPart(QFileDevice* bundleFile, int64_t offset) { return loadFromBundle(bundleFile, offset); }
    bool addMethod(TreeNode method, bool storeFlag);
};
