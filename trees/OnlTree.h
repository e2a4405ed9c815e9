#pragma once
// The online-analysis method tree: a root that assigns the 12 graphs to the two layout
// windows, the methods with their graph descriptions, and the functions of each method.
// Tree file ".onl".
#include "trees/OnlRecords.h"
#include "trees/Tree.h"
#include "trees/TreeLevel.h"

#include <vector>

class OnlTree : public Tree
{
    Q_OBJECT
public:
    explicit OnlTree(const QByteArray& name);

    bool load(const QString& path) override;
    // Reads a pool file (the pool's and a merge's), with the first-start substitution.
    bool loadPool(const QString& path);

    const QString extension = QStringLiteral(".onl");
    TreeLevel* functionLevel = nullptr;

    // The trace-slot base of the root read last (16 for files without one).
    static int32_t traceSlotBase();

    // Function codes.
    static QByteArray functionName(int code);
    static QByteArray functionUnit(int code);
    static void setFunctionCode(TreeNode function, int code);
    void initFunction(TreeNode function, int code);
    static void applyCodeTexts(TreeNode function);
    static void refreshFunctionTexts(TreeNode function);
    static bool hasCursorBounds(TreeNode function);

    // Field accessors.
    static QByteArray functionEquation(TreeNode function);
    static void setFunctionEquation(TreeNode function, const QByteArray& text);
    static QByteArray functionLabel(TreeNode function);
    // The name a function goes by on the screen and in exports: the name the user gave it, or
    // its code's name when it has none (a function added in the editor).
    static QByteArray shownName(TreeNode function);
    static void setFunctionName(TreeNode function, const QByteArray& text);
    static QByteArray graphTitle(const Onl::MethodGraph* graph);
    static void setGraphTitle(Onl::MethodGraph* graph, const QByteArray& text);
    static QByteArray labelText(const char* label);
    // The colour-table index a graph entry is drawn in: its marker colour, or the colour of
    // its y function's trace where the entry takes the trace's colour and no earlier entry of
    // the graph draws in it already. The screen and the exported graphs both ask here.
    static int entryColour(TreeNode method, const Onl::MethodGraph& graph, int entry);

    // Editing (analysis editor, pool, work tree and bundle copy).
    static TreeNode addMethod(OnlTree* pool, OnlTree* tree, TreeNode root);
    static TreeNode addFunction(OnlTree* tree, TreeNode method, int code);
    TreeNode newFunction(TreeNode method, int code);
    bool makeDefault();
    static bool makeWorkTree(OnlTree*& tree);
    void copyToWorkTree(OnlTree*& workTree, int32_t index, bool replaceFirst);
    void moveMethod(int32_t from, int32_t to);
    void mergeFile();
    // The file selector's question of mergeFile, for callers that must not hold a lock while
    // the user chooses: false when none was chosen.
    static bool chooseMergeFile(QString& path);
    void mergeFrom(const QString& path);
    bool uniqueMethodName(QByteArray& name) const;

    // The function records are written through the trace slots' kinds and channels of the
    // moment, which the records themselves do not hold. Records kept from an earlier write
    // match a whole write only while these stay as they were: when they changed, the kept
    // copies are let go, so that the next write lays the tree out whole.
    void forgetCopiesWhenSlotsChanged();

private:
    std::vector<int> m_slotLabels;   // kind and channel of each slot at the last check

public slots:
    void remMeth(int index) { removeRootChild(index); }
};
