#include "analysis/OnlModel.h"

#include <QtCore/QDataStream>

namespace Onl {

// A dragged row travels through the standard item data stream: its function record goes as
// the address it has in this process, since the rows only move inside the editor's lists.
// Without these the stream cannot carry the record and a drop reads garbage.
QDataStream& operator<<(QDataStream& out, FunctionRec* const& f)
{
    return out << quint64(reinterpret_cast<quintptr>(f));
}

QDataStream& operator>>(QDataStream& in, FunctionRec*& f)
{
    quint64 v = 0;
    in >> v;
    f = reinterpret_cast<FunctionRec*>(quintptr(v));
    return in;
}

QDataStream& operator<<(QDataStream& out, MethodRec* const& m)
{
    return out << quint64(reinterpret_cast<quintptr>(m));
}

QDataStream& operator>>(QDataStream& in, MethodRec*& m)
{
    quint64 v = 0;
    in >> v;
    m = reinterpret_cast<MethodRec*>(quintptr(v));
    return in;
}

}  // namespace Onl

OnlModel::OnlModel(QObject* parent) : ListModel(parent)
{
    format = QStringLiteral("application/x-onl-move");
    registerTypes();
}

void OnlModel::registerTypes()
{
    qRegisterMetaType<Onl::FunctionRec*>("Onl::Function");
    qRegisterMetaTypeStreamOperators<Onl::FunctionRec*>("Onl::Function");
    qRegisterMetaType<Onl::MethodRec*>("Onl::Method");
    qRegisterMetaTypeStreamOperators<Onl::MethodRec*>("Onl::Method");
}

Onl::FunctionRec* OnlModel::functionFromVariant(const QVariant& v)
{
    if (v.userType() == qMetaTypeId<Onl::FunctionRec*>())
        return v.value<Onl::FunctionRec*>();
    return v.canConvert<Onl::FunctionRec*>() ? v.value<Onl::FunctionRec*>() : nullptr;
}
