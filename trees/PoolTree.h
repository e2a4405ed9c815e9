#pragma once
// Operations the pool trees (stimulus, online analysis, solutions) share: the work tree they
// hand to an editor, copies of their root entries into it, unique entry names, merging
// another pool file, and reading and saving a pool file.
#include "trees/Tree.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

namespace PoolTree {

// Writes the program's version text as the 32-character field of a pool tree's root record.
void writeVersionText(QDataStream& s);

// Empties a work tree so that the caller can fill in its default content, or makes a new one
// of the given name when there is none. With refuseRootless an existing tree without a root is
// left as it is and false returned.
template <class T>
bool clearOrMakeWorkTree(T*& tree, const char* name, bool refuseRootless)
{
    if (!tree) {
        tree = new T(name);
        return true;
    }
    TreeNode root = tree->rootNode();
    if (!root && refuseRootless)
        return false;
    tree->removeNode(root);
    return true;
}

// Puts a copy of the source's root entry `index` in front of the work tree's entries; with
// replaceFirst the work tree's first entry gives way to it, and only once the copy exists.
// Nothing happens when either side has nothing to copy. False only when the copy itself
// failed, after which the caller rebuilds the work tree.
bool copyToWorkFront(const Tree& source, Tree& work, int32_t index, bool replaceFirst);

// Appends the numbers 1, 2, ... to the name until no root entry has it as label; false when
// the name would need more than 31 characters. An empty name is left as it is.
bool uniqueRootLabel(const Tree& tree, QByteArray& name);

// Appends the root entries of `merged` at the end of `tree` under unique names, skipping
// entries that cannot be named; a failed copy is reported once, naming the merged file.
void mergeRootEntries(Tree& tree, Tree& merged, const QString& path);

// Asks the user for a file to merge; false when there is no dialog or no file was chosen.
bool chooseMergeFile(QString& path, const QString& filter, const QString& caption);

// Reads a pool file into the tree. On the first start, a missing file gives way to the
// default file (when there is one) and the tree is marked converted; `path` is then the file
// actually read. A pool without entries is refused as a whole and its root removed, so the
// default content can follow; so is a file with bytes behind its last record. The caller
// reports the refusal.
bool readPoolFile(Tree& tree, QString& path, QString (*defaultFile)());

// True on the first start when neither the pool file at `path` nor the installed default file
// exists: there is nothing to read, and the built-in default pool is the expected start, not a
// reading error.
bool nothingToReadAtFirstStart(const QString& path, QString (*defaultFile)());

// A pool that stands in for a file it could not read (a damaged file, one cut short) is never
// saved over that file: `unreadFile(path)` tells whether the failed read found a file there,
// `freeNameBeside` proposes `name_1.ext`, `name_2.ext`, ... beside it, the first that does not
// exist, and `savePath` is where a save of the stand-in goes when the user takes the proposal.
bool unreadFile(const QString& path);
QString freeNameBeside(const QString& path);
QString savePath(const QString& path, const QString& unread);
bool isSameFile(const QString& a, const QString& b);

// Saves a pool to its file, then closes the file and clears the tree's unsaved mark; a failure
// is reported as the given text followed by the path.
bool savePoolFile(Tree& tree, const QString& path, const QString& failureText);

} // namespace PoolTree
