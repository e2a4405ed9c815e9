#pragma once
// The item model of the analysis editor: the pool's methods at the top level and, below the
// selected method, its functions; a function item carries its record (role 257, type
// "Onl::Function"), the selected method's item its method ("Onl::Method"). Rows move by drag
// and drop ("application/x-onl-move").
#include "app/ListModel.h"
#include "trees/OnlRecords.h"

#include <QtCore/QDataStream>
#include <QtCore/QMetaType>
#include <QtCore/QVariant>

namespace Onl {
using Function = FunctionRec*;
using Method = MethodRec*;
constexpr int kFunctionRole = Qt::UserRole + 1;
QDataStream& operator<<(QDataStream& out, FunctionRec* const& f);
QDataStream& operator>>(QDataStream& in, FunctionRec*& f);
QDataStream& operator<<(QDataStream& out, MethodRec* const& m);
QDataStream& operator>>(QDataStream& in, MethodRec*& m);
}  // namespace Onl
Q_DECLARE_METATYPE(Onl::FunctionRec*)
Q_DECLARE_METATYPE(Onl::MethodRec*)

class OnlModel : public ListModel {
    Q_OBJECT
public:
    explicit OnlModel(QObject* parent = nullptr);
    static void registerTypes();
    // The function record a variant holds; null when it holds none.
    static Onl::FunctionRec* functionFromVariant(const QVariant& v);
};
