#pragma once
// An independent writer of tree files for the tests: records are laid out byte by byte at the
// documented offsets, then framed as "eerT", level count, level sizes, and each record
// followed by its child count. Also a message catcher and the file-mutation check.
#include "trees/Tree.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

namespace recbytes {

class Rec
{
public:
    explicit Rec(int size) : bytes(size, '\0') {}
    template <typename T> Rec& put(int offset, T value)
    {
        typename std::make_unsigned<T>::type u = value;
        for (size_t k = 0; k < sizeof(T); ++k)
            bytes[offset + int(k)] = char((u >> (8 * k)) & 0xff);
        return *this;
    }
    Rec& f64(int offset, double v) { quint64 u; std::memcpy(&u, &v, 8); return put<quint64>(offset, u); }
    Rec& f32(int offset, float v) { quint32 u; std::memcpy(&u, &v, 4); return put<quint32>(offset, u); }
    Rec& u8(int offset, int v) { bytes[offset] = char(v); return *this; }
    Rec& text(int offset, const char* t) { std::memcpy(bytes.data() + offset, t, std::strlen(t)); return *this; }
    QByteArray bytes;
};

class File
{
public:
    explicit File(const std::vector<int32_t>& sizes)
    {
        data.append("eerT", 4);
        i32(int32_t(sizes.size()));
        for (int32_t s : sizes)
            i32(s);
    }
    File& rec(const Rec& r, int32_t children)
    {
        data.append(r.bytes);
        return i32(children);
    }
    File& i32(int32_t v)
    {
        for (int k = 0; k < 4; ++k)
            data.append(char((uint32_t(v) >> (8 * k)) & 0xff));
        return *this;
    }
    QByteArray data;
};

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stands in for the error log, to see what trees send while they are being built.
class Log : public QObject
{
    Q_OBJECT
public slots:
    void addError(const QString& t) { errors << t; }
    void addCritical(const QString& t) { critical << t; }
public:
    QStringList errors;
    QStringList critical;
};

struct Catcher {
    explicit Catcher(Tree* t)
    {
        QObject::connect(t, &Tree::sigMess, [this](const QString& m) { messages << m; });
        QObject::connect(t, &Tree::sigCrit, [this](const QString& m) { critical << m; });
    }
    bool has(const QString& text) const
    {
        for (const QString& m : messages)
            if (m.contains(text))
                return true;
        return false;
    }
    QStringList messages;
    QStringList critical;
};

// Every truncation of a valid file must be refused; byte flips must never crash. `load`
// builds a fresh tree, loads the path and answers whether it loaded.
template <typename LoadFn>
void mutate(const QByteArray& valid, const QString& path, LoadFn load, int& truncationsAccepted)
{
    truncationsAccepted = 0;
    for (int n = 0; n < valid.size(); n += 3) {
        writeFile(path, valid.left(n));
        if (load(path))
            ++truncationsAccepted;
    }
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        QByteArray bad = valid;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            bad.data()[rng() % uint32_t(bad.size())] ^= char(1u << (rng() % 8));
        writeFile(path, bad);
        load(path);
    }
}

} // namespace recbytes
