#pragma once
// One level of a data tree: record sizes in memory and on disk, and the three record
// operations each concrete level implements.
#include "trees/TreeNode.h"

#include <QByteArray>
#include <QObject>
#include <QVector>

class QDataStream;
class Tree;

class TreeLevel : public QObject
{
    Q_OBJECT
public:
    TreeLevel(Tree* tree, int32_t levelIndex, int32_t inMemorySize, int32_t onDiskSize,
              const QByteArray& name);

    virtual bool readRecord(TreeNode node) = 0;
    virtual bool writeRecord(TreeNode node) = 0;
    virtual void initRecord(TreeNode node) = 0;

    // A further on-disk size that this level's reader still understands.
    void addRecordSize(int64_t size);
    bool acceptsSize(int64_t size) const;

    // Levels whose record starts with data (a number, a concentration, a time) instead of a
    // mark word set this to false: marking then leaves their records alone.
    void setHasMarkWord(bool on) { m_hasMarkWord = on; }
    bool hasMarkWord() const { return m_hasMarkWord; }

    // Services for the record readers and writers.
    bool beginRecord();
    bool endRecord(int64_t size) const;
    void seekInRecord(int64_t offset);
    QDataStream* stream() const { return m_stream; }

    Tree* tree() const { return m_tree; }
    int32_t levelIndex() const { return m_levelIndex; }
    int32_t memorySize() const { return m_memorySize; }
    int64_t diskSize() const { return m_sizes.isEmpty() ? 0 : m_sizes.first(); }
    const QVector<int64_t>& acceptedSizes() const { return m_sizes; }
    const QByteArray& name() const { return m_name; }

    TreeNode lastWritten = nullptr;   // the record this level wrote last into the tree's file

    // Zero after beginRecord: writers write them for reserved parts, readers read skipped
    // parts into them; trailingWord stands where a layout holds a check word.
    int32_t trailingWord = 0;
    uint8_t fillByte = 0;
    int16_t fillShort = 0;
    int32_t fillInt = 0;
    int64_t fillLong = 0;
    int32_t fillInt2 = 0;
    int64_t fillLong2 = 0;

private:
    int64_t m_recordStart = 0;
    Tree* m_tree;
    QDataStream* m_stream = nullptr;
    int32_t m_levelIndex;
    int32_t m_memorySize;
    QVector<int64_t> m_sizes;
    QByteArray m_name;
    bool m_hasMarkWord = true;
};
