#pragma once
// One level of a data tree: record sizes in memory and on disk, and the three record
// operations each concrete level implements.
#include "trees/TreeNode.h"

#include <QByteArray>
#include <QObject>
#include <QVector>
#include <QtEndian>

#include <cstring>
#include <type_traits>

class QDataStream;
class Tree;

// Decodes a record that was read as one block: little-endian numbers and raw spans in stored
// order, as the tree's stream would read them. Reading past the block's end yields zeros and
// leaves the cursor failed, so a short or damaged record is refused like a short stream read.
class RecordCursor
{
public:
    RecordCursor(const char* data, int64_t size) : m_data(data), m_size(size) {}

    template <typename T> RecordCursor& operator>>(T& v)
    {
        static_assert(std::is_integral<T>::value || std::is_same<T, double>::value,
                      "stored records hold integers and 8-byte reals");
        static_assert(!std::is_same<T, bool>::value, "bytes are read as uint8_t");
        const char* p = take(int64_t(sizeof(T)));
        if (!p) {
            v = T();
        } else if constexpr (std::is_same<T, double>::value) {
            const quint64 bits = qFromLittleEndian<quint64>(p);
            std::memcpy(&v, &bits, sizeof v);
        } else {
            v = qFromLittleEndian<T>(p);
        }
        return *this;
    }
    RecordCursor& operator>>(float&) = delete;   // the stream would read a stored double
    void readRawData(char* field, int n)
    {
        const char* p = take(n);
        if (p)
            std::memcpy(field, p, size_t(n));
        else if (n > 0)
            std::memset(field, 0, size_t(n));
    }
    void skipRawData(int n) { take(n); }

    bool ok() const { return m_ok; }
    // Every byte of the block decoded and nothing read beyond it.
    bool atEnd() const { return m_ok && m_pos == m_size; }

private:
    const char* take(int64_t n)
    {
        if (!m_ok || n < 0 || n > m_size - m_pos) {
            m_ok = false;
            return nullptr;
        }
        const char* p = m_data + m_pos;
        m_pos += n;
        return p;
    }

    const char* m_data;
    int64_t m_size;
    int64_t m_pos = 0;
    bool m_ok = true;
};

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

    // Set while the tree initialises a record it has just taken, which is all zero: an
    // initialiser need not clear such a record again.
    bool recordIsZero() const { return m_recordIsZero; }
    void setRecordIsZero(bool on) { m_recordIsZero = on; }

    // Levels whose reader writes every byte of the record, stored fields and memory-only ones
    // alike, set this: a record read from a tree file is then neither cleared nor initialised
    // before its reader fills it (the reader may leave it half written when it fails: the
    // loader frees it unread).
    void setReaderFillsRecord(bool on) { m_readerFillsRecord = on; }
    bool readerFillsRecord() const { return m_readerFillsRecord; }

    // Services for the record readers and writers.
    bool beginRecord();
    bool endRecord(int64_t size) const;
    void seekInRecord(int64_t offset);
    QDataStream* stream() const;
    // The record's next `size` stored bytes (after beginRecord), for readers that decode from
    // memory; null when the file holds fewer. The bytes stay valid until the next read.
    const char* readBlock(int64_t size);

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
    QByteArray m_block;
    bool m_hasMarkWord = true;
    bool m_recordIsZero = false;
    bool m_readerFillsRecord = false;
};
