/*
 * Makes the three record pointer types known to Qt's meta-type system by name, with stream
 * operators that hand over to the shared PointerStream helpers.
 */
#include "StimEditor/StimTypes.h"

#include "app/PointerStream.h"

#include <QtCore/QDataStream>

using PointerStream::readNothing;
using PointerStream::writePointer;

namespace Stim {

void registerMetaTypes()
{
    // The work sits in the initialiser of a function static, which the language runs once even
    // when threads call together, so registerMetaTypes may be called from several places.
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
