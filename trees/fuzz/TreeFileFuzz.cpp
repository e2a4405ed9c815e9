// The tree files of the data file and of the pools (stimulus, analysis, solution, amplifier
// and recording trees): one target per kind, told apart by QG_TREE_KIND. A file the reader
// takes is written back too, so that the writer meets what the reader let through.
#include "cmake/FuzzFile.h"
#include "trees/AmpTree.h"
#include "trees/OnlTree.h"
#include "trees/PulsTree.h"
#include "trees/SolTree.h"
#include "trees/StimTree.h"
#include "trees/TreeProcs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    TreeProcs::procs().versionText = [] { return QByteArray("QG-FUZZ 1.0"); };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString file = QString::fromStdString(FuzzFile(data, size, "tree"));
#ifdef QG_TREE_OWNED
    QG_TREE_KIND tree("Fuzz", nullptr);
#else
    QG_TREE_KIND tree("Fuzz");
#endif
    if (tree.loadFile(file))
        tree.save(QString::fromStdString(FuzzFile(nullptr, 0, "tree-back")));
    return 0;
}
