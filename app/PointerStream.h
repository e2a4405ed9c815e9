// Record pointers in the standard item data of a dragged row. They are written as one 64-bit
// integer so that the data streams; a pointer is never read back from drag data (the editors
// find the dragged records again from their own trees).
#pragma once

#include <QtCore/QDataStream>
#include <QtCore/QtGlobal>

namespace PointerStream {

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

}  // namespace PointerStream
