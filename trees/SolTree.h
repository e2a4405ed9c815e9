#pragma once
// The solution tree: the bath and pipette solutions with their chemicals. Tree file ".sol",
// whose floating-point values are 32-bit floats. The solution pool is the user's library
// (one per process); the bundle copy holds the solutions the recorded series used.
#include "trees/Tree.h"
#include "trees/TreeLevel.h"

#include <QPointer>

namespace Sol {

constexpr int32_t kVersion = 1000;
constexpr int32_t kRootDisk = 88;
constexpr int32_t kSolutionDisk = 160;
constexpr int32_t kChemicalDisk = 40;

struct SolRootRec {
    int32_t version;
    char text[80];
};

struct SolutionRec {
    int32_t number;      // 0 for the entry "No Solution"
    char name[80];
    double concentration;
    char numericName[30];
    uint8_t spare1[2];
    double pH;
    char buffer[30];
    uint8_t spare2[2];
    double osmolarity;
};

struct ChemicalRec {
    double concentration;
    char name[30];
};

inline SolRootRec* solRoot(TreeNode n) { return static_cast<SolRootRec*>(n); }
inline SolutionRec* solutionRec(TreeNode n) { return static_cast<SolutionRec*>(n); }
inline ChemicalRec* chemicalRec(TreeNode n) { return static_cast<ChemicalRec*>(n); }

} // namespace Sol

class SolTree : public Tree
{
    Q_OBJECT
public:
    explicit SolTree(const QByteArray& name);

    bool load(const QString& path) override;

    const QString extension = QStringLiteral(".sol");

    bool newRoot();
    TreeNode addDefaultSolution();
    TreeNode addNoSolution();
    static bool makeWorkTree(SolTree*& tree);
    void copyToWorkTree(SolTree*& workTree, int32_t index, bool replaceFirst);
    void appendSolution(TreeNode solution);
    void replaceSolution(TreeNode solution, int32_t n);
    void moveSolution(int32_t from, int32_t to);
    void removeSolution(int32_t n);
    TreeNode addChemical(TreeNode solution, const QByteArray& name, double concentration);
    static TreeNode solutionByNumber(TreeNode node, int32_t number);

    static void setSolutionName(TreeNode solution, const QByteArray& text);
    static void setNumericName(TreeNode solution, const QByteArray& text);
    static void setBuffer(TreeNode solution, const QByteArray& text);
    static void setChemicalName(TreeNode chemical, const QByteArray& text);
    void setConverted(bool value) { converted = value ? 1 : 0; }
};

class SolPool : public SolTree
{
    Q_OBJECT
public:
    explicit SolPool(const QByteArray& name);
    ~SolPool() override;

    static QPointer<SolPool> current;

    int32_t indexOfSolution(int32_t number) const;
    static bool Exists() { return !current.isNull(); }
};

class SolBndl : public SolTree
{
    Q_OBJECT
public:
    explicit SolBndl(const QByteArray& name);
    ~SolBndl() override;

    static QPointer<SolBndl> current;

    bool takeSolution(SolTree* pool, int32_t number);

    // Entry points for the legacy core.
    static bool StoreSolution(int32_t number);
    static bool StoreSolutions(int32_t internal, int32_t external);
    static TreeNode Solution(int32_t number);
    static SolTree* Current() { return current.data(); }
};
