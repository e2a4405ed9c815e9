#pragma once
// The bytes of a tree file, or of one branch of it, laid out in memory on their way to a file.
// Positions are those of the file from a base on, so that the records know the offsets they
// will have there and a record writer that strays from its size is seen. The bytes go to a
// sink in blocks, in file order: a large tree passes through one reused block of memory
// instead of being held whole, and a small branch leaves in one piece.
#include <QIODevice>

#include <cstdint>
#include <functional>
#include <memory>

class TreeImage : public QIODevice
{
public:
    // Takes the bytes at file position `pos`; false stops the layout.
    using Sink = std::function<bool(int64_t pos, const char* data, int64_t size)>;

    TreeImage() = default;
    ~TreeImage() override;

    // Opens the image for writing at file position `base`, bytes going to `sink`.
    bool start(int64_t base, Sink sink);
    // Hands the bytes still held to the sink and closes; false when the sink refused any.
    bool finish();
    // Gives the memory back.
    void release();

    // Every byte written so far, handed on or not.
    int64_t end() const { return m_handed + m_used; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return end(); }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool hand();

    Sink m_sink;
    int64_t m_handed = 0;   // file position up to which the sink has the bytes
    int64_t m_used = 0;     // bytes held behind m_handed
    int64_t m_capacity = 0;
    bool m_failed = false;
    std::unique_ptr<char[]> m_bytes;
};
