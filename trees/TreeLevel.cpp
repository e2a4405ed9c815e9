#include "trees/TreeLevel.h"

#include "trees/Tree.h"

#include <QDataStream>
#include <QFileDevice>

#include <limits>

TreeLevel::TreeLevel(Tree* tree, int32_t levelIndex, int32_t inMemorySize, int32_t onDiskSize,
                     const QByteArray& name)
    : m_tree(tree), m_levelIndex(levelIndex), m_memorySize(inMemorySize), m_name(name)
{
    m_sizes.append(onDiskSize);
}

void TreeLevel::addRecordSize(int64_t size)
{
    m_sizes.append(size);
}

bool TreeLevel::acceptsSize(int64_t size) const
{
    return m_sizes.contains(size);
}

bool TreeLevel::beginRecord()
{
    // Records taken from the read window need no stream; it is bound when a reader asks for it.
    const bool window = m_tree && m_tree->readingWindow();
    QIODevice* file = window || !m_tree ? nullptr : m_tree->recordDevice();
    if (!window && !file) {
        m_stream = nullptr;
        return false;
    }
    if (!window)
        m_tree->bindStream();
    m_stream = &m_tree->dataStream();
    trailingWord = 0;
    fillByte = 0;
    fillShort = 0;
    fillInt = 0;
    fillLong = 0;
    fillInt2 = 0;
    fillLong2 = 0;
    m_recordStart = m_tree->readPosition();
    return true;
}

bool TreeLevel::endRecord(int64_t size) const
{
    if (m_tree && m_tree->readingWindow())
        return m_tree->readPosition() == m_recordStart + size;
    QIODevice* file = m_tree ? m_tree->recordDevice() : nullptr;
    return file && m_tree->readPosition() == m_recordStart + size;
}

void TreeLevel::seekInRecord(int64_t offset)
{
    if (QIODevice* file = m_tree ? m_tree->recordDevice() : nullptr) {
        m_tree->leaveWindow();
        m_tree->bindStream();
        file->seek(m_recordStart + offset);
    }
}

QDataStream* TreeLevel::stream() const
{
    // Field by field from the stream: the file must stand where the records are.
    if (m_tree && m_stream && m_tree->readingWindow()) {
        m_tree->leaveWindow();
        m_tree->bindStream();
    }
    return m_stream;
}

const char* TreeLevel::readBlock(int64_t size)
{
    if (!m_stream || size < 0 || size > std::numeric_limits<int>::max())
        return nullptr;
    if (m_tree->readingWindow())
        return m_tree->takeBytes(size);
    if (m_block.size() < size)
        m_block.resize(int(size));
    if (m_stream->readRawData(m_block.data(), int(size)) != size)
        return nullptr;
    return m_block.constData();
}
