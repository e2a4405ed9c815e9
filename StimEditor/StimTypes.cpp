#include "StimEditor/StimTypes.h"

#include <QtCore/QDataStream>

namespace {

// The pointers are written as one 64-bit integer so that the models' own drag data streams;
// the editor never reads a pointer back from a drag (it resolves dragged rows by index).
template <class T>
QDataStream& writePointer(QDataStream& s, const T& p)
{
    return s << qint64(reinterpret_cast<quintptr>(p));
}

template <class T>
QDataStream& readNothing(QDataStream& s, T& p)
{
    qint64 ignored = 0;
    s >> ignored;
    p = nullptr;
    return s;
}

}  // namespace

namespace Stim {

void registerMetaTypes()
{
    static const bool once = [] {
        qRegisterMetaType<Sequence>("Stim::Sequence");
        qRegisterMetaType<Channel>("Stim::Channel");
        qRegisterMetaType<Segment>("Stim::Segment");
        qRegisterMetaTypeStreamOperators<Sequence>("Stim::Sequence");
        qRegisterMetaTypeStreamOperators<Channel>("Stim::Channel");
        qRegisterMetaTypeStreamOperators<Segment>("Stim::Segment");
        return true;
    }();
    Q_UNUSED(once);
}

QDataStream& operator<<(QDataStream& s, const Sequence& p) { return writePointer(s, p); }
QDataStream& operator>>(QDataStream& s, Sequence& p) { return readNothing(s, p); }
QDataStream& operator<<(QDataStream& s, const Channel& p) { return writePointer(s, p); }
QDataStream& operator>>(QDataStream& s, Channel& p) { return readNothing(s, p); }
QDataStream& operator<<(QDataStream& s, const Segment& p) { return writePointer(s, p); }
QDataStream& operator>>(QDataStream& s, Segment& p) { return readNothing(s, p); }

}  // namespace Stim
