#pragma once
// The register of every table of procedure variables, link and hook of the program, and of the
// signals that one module connects to another. A lower module reaches a higher one only
// through such a table or signal, and an unset entry falls back to a least behaviour: the
// register lets the program (and its test) list each entry and see whether the start-up has
// filled it, instead of finding out from a command that quietly does nothing.
//
// A table joins once, where its storage is defined, by naming its members in declaration order:
//
//     QG_LINK_TABLE("TreeProcs", &gProcs, versionText, defaultStimFile, ...);
//
// The names are bound to the table's members by a structured binding, so a member added to the
// struct and not to the registration (or one too many) fails the build. Members that are not
// procedures (plain data) are named too, and are not counted as entries.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

class QObject;
template <class T>
class QPointer;

namespace LinkRegister {

// One member of a table as the register reads it.
struct Slot {
    bool link = false;      // a procedure (function pointer, std::function) or a QPointer
    bool set = false;
    std::uintptr_t id = 0;  // a function pointer's address, to compare with a table of defaults
};

template <class T>
struct IsStdFunction : std::false_type {};
template <class F>
struct IsStdFunction<std::function<F>> : std::true_type {};

template <class T>
struct IsQPointer : std::false_type {};
template <class T>
struct IsQPointer<QPointer<T>> : std::true_type {};

template <class T>
Slot SlotOf(const T& value)
{
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
        return {true, value != nullptr, reinterpret_cast<std::uintptr_t>(value)};
    else if constexpr (IsStdFunction<T>::value)
        return {true, static_cast<bool>(value), 0};
    else if constexpr (IsQPointer<T>::value)  // an object handed over at start-up
        return {true, !value.isNull(), 0};
    else
        return {};
}

template <class... T>
void Collect(std::vector<Slot>& out, const T&... members)
{
    (out.push_back(SlotOf(members)), ...);
}

// Fills `out` with the table's members in order; false when the table's object does not exist
// now (a table that is a member of a window not yet built).
using Reader = std::function<bool(std::vector<Slot>& out)>;
// The sender of a set of signals, or null while it does not exist.
using SenderFinder = QObject* (*)();

// `names`: the members as written in the registration, separated by commas. `least`, when
// given, reads the table of default procedures that the module installs itself: an entry is
// set when it differs from its default. `type` is the table's struct, so that a struct of
// procedures that never joined can be found.
bool JoinTable(const char* table, const char* names, Reader read, Reader least = nullptr,
               const std::type_info* type = nullptr);
// Loose procedure variables that are not gathered in a struct; `names` as above, each shortened
// to its last name (after "::", "." or "->").
bool JoinEntries(const char* table, const char* names, Reader read);
// Signals that other modules connect to: each one is set when something is connected to it.
bool JoinSignals(const char* sender, SenderFinder find, const char* signalNames);

struct Entry {
    std::string name;
    bool set = false;
};
struct Table {
    std::string name;
    bool signalSet = false;  // signals of a sender rather than procedures
    bool present = false;    // the table's object (or the sender) exists now
    std::vector<Entry> entries;
    std::string fault;       // a registration that does not match what it reads
    std::string type;        // a table's struct, fully qualified ("StimLinks::Procs")
};

// Every table and sender that joined, read now, ordered by name.
std::vector<Table> Read();

}  // namespace LinkRegister

#define QG_LINK_CAT2(a, b) a##b
#define QG_LINK_CAT(a, b) QG_LINK_CAT2(a, b)

// Reads the table that `pointer` points to or, while it is null, a blank table of its type (so
// that the procedures are still told from the data); false in the second case.
#define QG_LINK_READER(pointer, ...)                                                                \
    [](std::vector<::LinkRegister::Slot>& qgOut) -> bool {                                           \
        const auto* qgTable = (pointer);                                                             \
        using QgTable = std::remove_cv_t<std::remove_pointer_t<decltype(qgTable)>>;                  \
        static const QgTable qgBlank{};                                                              \
        const auto& [__VA_ARGS__] = qgTable ? *qgTable : qgBlank;                                    \
        ::LinkRegister::Collect(qgOut, __VA_ARGS__);                                                 \
        return qgTable != nullptr;                                                                   \
    }

// The struct that `pointer` points to.
#define QG_LINK_TYPE(pointer) (&typeid(std::remove_cv_t<std::remove_pointer_t<decltype(pointer)>>))

// `pointer` is evaluated each time the register is read and may be null.
#define QG_LINK_TABLE(table, pointer, ...)                                                          \
    [[maybe_unused]] static const bool QG_LINK_CAT(qgLinkJoined_, __LINE__) =                       \
        ::LinkRegister::JoinTable(table, #__VA_ARGS__, QG_LINK_READER(pointer, __VA_ARGS__), nullptr, \
                                  QG_LINK_TYPE(pointer))

// A table whose module installs its own defaults (`least` points to them): an entry counts as
// set when the program replaced its default.
#define QG_LINK_TABLE_OVER(table, pointer, least, ...)                                              \
    [[maybe_unused]] static const bool QG_LINK_CAT(qgLinkJoined_, __LINE__) =                       \
        ::LinkRegister::JoinTable(table, #__VA_ARGS__, QG_LINK_READER(pointer, __VA_ARGS__),         \
                                  QG_LINK_READER(least, __VA_ARGS__), QG_LINK_TYPE(pointer))

// Loose procedure variables (each argument an expression naming one).
#define QG_LINK_ENTRIES(table, ...)                                                                 \
    [[maybe_unused]] static const bool QG_LINK_CAT(qgLinkJoined_, __LINE__) = ::LinkRegister::JoinEntries(            \
        table, #__VA_ARGS__, [](std::vector<::LinkRegister::Slot>& qgOut) -> bool {                  \
            ::LinkRegister::Collect(qgOut, __VA_ARGS__);                                             \
            return true;                                                                             \
        })

// Signals of the object that `find` returns, named as declared.
#define QG_LINK_SIGNALS(sender, find, ...)                                                          \
    [[maybe_unused]] static const bool QG_LINK_CAT(qgLinkJoined_, __LINE__) =                                        \
        ::LinkRegister::JoinSignals(sender, find, #__VA_ARGS__)
