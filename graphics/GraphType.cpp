/*
 * Registers the enumerations under their qualified names with Qt's metatype system; the
 * initialisation of the local static makes repeated and concurrent calls harmless.
 */
#include "graphics/GraphType.h"

#include <QtCore/QMetaType>

namespace GraphType {

void registerTypes()
{
    static const bool done = [] {
        qRegisterMetaType<GraphType::Plot>("GraphType::Plot");
        qRegisterMetaType<GraphType::Axis>("GraphType::Axis");
        qRegisterMetaType<GraphType::Marker>("GraphType::Marker");
        qRegisterMetaType<GraphType::LineStyle>("GraphType::LineStyle");
        return true;
    }();
    (void)done;
}

}  // namespace GraphType
