// The shared enumerations of the plot framework. They are registered with the meta-object
// system so that they travel in queued signals and have readable key names.
#pragma once

#include <QtCore/QObject>
#include <cstdint>

namespace GraphType {
Q_NAMESPACE

enum class Form : uint8_t { noLabel = 0, integer = 1, scientific = 2, engineering = 3, time = 4 };
Q_ENUM_NS(Form)

enum class Plot : uint8_t { linear = 0, log10 = 1, log2 = 2, inverse = 3, sqrt = 4, square = 5 };
Q_ENUM_NS(Plot)

// The values coincide with Qt's pen styles.
enum class LineStyle : uint8_t { NoLine = 0, Solid, Dashed, Dotted, DashDotted, DashDotDotLine };
Q_ENUM_NS(LineStyle)

enum class MarkStyle : uint8_t { Plain = 0, Dense = 1, Solid = 2 };
Q_ENUM_NS(MarkStyle)

enum class Device : uint8_t { screen = 0, printer = 1, file = 2, clipboard = 3 };
Q_ENUM_NS(Device)

// Z counts as Y wherever only X and the rest are told apart.
enum class Axis : uint8_t { X = 0, Y = 1, Z = 2 };
Q_ENUM_NS(Axis)

enum class Rotation : uint8_t { Zero = 0, FourtyFive, Ninety, OneEighty, TwoSeventy };
Q_ENUM_NS(Rotation)

enum class Marker : uint8_t {
    None = 0, Dot, Plus, FatPlus, Star, Diamond, Cross, FatCross, Square, Circle, RhombusH,
    RhombusV, RhombusDown, RhombusUp, TriangleLeft, TriangleRight, TriangleUp, TriangleDown,
    SandBoxH, SandBoxV, SquarePlus, SquareCross, CirclePlus, CircleCross, HairCrossSquare,
    HairCrossCircle, HairCrossTiny, Pound
};
Q_ENUM_NS(Marker)

enum class Normalized : uint8_t { None = 0, Max = 1, MinMax = 2 };
Q_ENUM_NS(Normalized)

// Registers the metatype names used in queued signals; runs its work once.
void registerTypes();

}  // namespace GraphType
