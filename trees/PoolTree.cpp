/*
 * Carries out the copying, merging, reading and saving that pool trees have in common, working on
 * a Tree through its root entries, which count from 1. A merge finds a free name for each entry
 * before copying it. Reading can redirect the caller's path and set converted, which a successful
 * save clears again. After a failed read, the path helpers steer a later save to a free name
 * beside the file that was found.
 */
#include "trees/PoolTree.h"

#include "settings/Settings.h"
#include "trees/TreeBytes.h"
#include "trees/TreeProcs.h"

#include <QDir>
#include <QFileInfo>

namespace PoolTree {

void writeVersionText(QDataStream& s)
{
    char text[32];
    TreeBytes::SetChars(text, 32, TreeProcs::VersionText());
    s.writeRawData(text, 32);
}

bool copyToWorkFront(const Tree& source, Tree& work, int32_t index, bool replaceFirst)
{
    if (!work.rootNode() || index > source.rootChildCount())
        return true;
    TreeNode remembered = nullptr;
    // The old first entry is held by node, not by position, because the insertion below moves it
    // to position 2.
    if (replaceFirst) {
        remembered = work.rootChild(1);
        if (!remembered)
            return true;
    }
    TreeNode entry = source.rootChild(index);
    if (!entry)
        return true;
    if (!work.insertCopy(entry, work.rootNode(), 1))
        return false;
    if (remembered)
        work.removeNode(remembered);
    return true;
}

bool uniqueRootLabel(const Tree& tree, QByteArray& name)
{
    // findByLabel finds nothing for an empty name, so an empty name stays empty.
    const QByteArray base = name;
    // Each try adds the number to the base, not to the last try: with "IV" and "IV1" taken, the
    // result is "IV2". On false, name holds the overlong try, so the caller must not use it.
    int k = 1;
    while (tree.findByLabel(name)) {
        name = base + QByteArray::number(k++);
        if (name.size() > 31)
            return false;
    }
    return true;
}

void mergeRootEntries(Tree& tree, Tree& merged, const QString& path)
{
    const int32_t count = merged.rootChildCount();
    if (count == 0)
        return;
    bool failed = false;
    for (int32_t i = 1; i <= count; ++i) {
        TreeNode entry = merged.rootChild(i);
        QByteArray name = Tree::nodeLabel(entry);
        if (!uniqueRootLabel(tree, name))
            continue;
        // The new label is written into the merged tree's own entry, so the copy carries it. Two
        // merged entries of one name also end up distinct, because the second search already sees
        // the first copy.
        Tree::setNodeLabel(entry, name);
        // Appended at the current end: a skipped name must not leave a gap that makes every
        // later insertion fail.
        if (!tree.insertCopy(entry, tree.rootNode(), tree.rootChildCount() + 1))
            failed = true;
    }
    if (failed)
        tree.report(QStringLiteral("Error merging file: ") + path);
    tree.converted = 1;
}

bool chooseMergeFile(QString& path, const QString& filter, const QString& caption)
{
    return TreeProcs::procs().selectFile && TreeProcs::procs().selectFile(path, filter, 1, caption)
           && !path.isEmpty();
}

bool readPoolFile(Tree& tree, QString& path, QString (*defaultFile)())
{
    if (!QFileInfo::exists(path) && Settings::values().header.NeverStored && defaultFile) {
        path = defaultFile();
        tree.converted = 1;
    }
    if (tree.loadFile(path) && tree.rootChildCount() != 0) {
        // A pool file ends with its last record: bytes behind it are records its counts lost,
        // a tail of zeros a crash or a full disk left, or something written over its end.
        const int64_t size = QFileInfo(path).size();
        // A loadedEnd of 0 or less gives nothing to compare with, and the file is accepted.
        // Otherwise 1000 bytes with an end at 960 are refused, reporting 40 bytes from byte 960.
        const int64_t end = tree.loadedEnd();
        if (end <= 0 || size <= end)
            return true;
        tree.report(QStringLiteral("Tree file is damaged: %1 holds %2 bytes after its last record, from byte %3.")
                        .arg(path)
                        .arg(size - end)
                        .arg(end));
        TreeNode root = tree.rootNode();
        tree.removeNode(root);
        return false;
    }
    if (tree.rootNode() && tree.rootChildCount() == 0) {
        TreeNode root = tree.rootNode();
        tree.removeNode(root);
    }
    return false;
}

bool nothingToReadAtFirstStart(const QString& path, QString (*defaultFile)())
{
    if (QFileInfo::exists(path) || !Settings::values().header.NeverStored)
        return false;
    return !defaultFile || !QFileInfo::exists(defaultFile());
}

bool unreadFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString freeNameBeside(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    for (int n = 1;; ++n) {
        // Only the last suffix is split off: "a.b.onl" becomes "a.b_1.onl". A name without a
        // suffix gets no trailing dot.
        const QString name = QStringLiteral("%1_%2").arg(info.completeBaseName()).arg(n)
                             + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        const QString full = info.dir().filePath(name);
        if (!QFileInfo::exists(full))
            return full;
    }
}

bool isSameFile(const QString& a, const QString& b)
{
    // Absolute paths are compared as text, so neither file has to exist, and a link and its target
    // count as different.
    return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

QString savePath(const QString& path, const QString& unread)
{
    if (!unread.isEmpty() && (path.isEmpty() || isSameFile(path, unread)))
        return freeNameBeside(unread);
    return path;
}

bool savePoolFile(Tree& tree, const QString& path, const QString& failureText)
{
    if (!tree.save(path)) {
        tree.report(failureText + path);
        return false;
    }
    // Reached only after a successful save: a failed one leaves converted as it was, so the
    // changes still count as unsaved.
    tree.closeFile();
    tree.converted = 0;
    return true;
}

} // namespace PoolTree
