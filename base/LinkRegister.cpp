/*
 * Keeps a process-wide map of registrations and turns it into a report of which entries are
 * filled. The Join functions split the written names and store them with callbacks, without
 * calling these. Read later copies the map and runs the callbacks, so the report shows the state
 * at that moment. The mutex guards the map alone, not the tables or senders being read.
 */
#include "base/LinkRegister.h"

#include <QMetaMethod>
#include <QMutex>
#include <QObject>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace LinkRegister {
namespace {

enum class Kind { Table, Entries, Signals };

// Signals use find; the other two kinds use read and, for tables with defaults, least.
struct Joined {
    Kind kind = Kind::Table;
    std::vector<std::string> names;
    Reader read;
    Reader least;
    SenderFinder find = nullptr;
    std::string type;
    int joins = 0;
};

std::string Demangled(const std::type_info* type)
{
    if (!type)
        return std::string();
    int status = 0;
    char* text = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    // Falls back to the raw name when demangling fails. The text is copied before its buffer,
    // allocated with malloc, is freed.
    std::string name = status == 0 && text ? text : type->name();
    std::free(text);
    return name;
}

// Tables join during static initialisation, from any library, in no known order: the register
// is built on first use.
std::map<std::string, Joined>& Register()
{
    static std::map<std::string, Joined> joined;
    return joined;
}

QMutex& Lock()
{
    static QMutex mutex;
    return mutex;
}

// Splits at every comma and trims blanks, so the number of names is the number of commas plus one,
// even for an empty text. With lastPart, "a->b.c" becomes "c".
std::vector<std::string> SplitNames(const char* text, bool lastPart)
{
    std::vector<std::string> names;
    std::string current;
    auto finish = [&] {
        const auto first = current.find_first_not_of(" \t\r\n");
        const auto last = current.find_last_not_of(" \t\r\n");
        std::string name = first == std::string::npos ? std::string() : current.substr(first, last - first + 1);
        if (lastPart) {
            const auto cut = name.find_last_of(":.>");
            if (cut != std::string::npos)
                name = name.substr(cut + 1);
        }
        names.push_back(name);
        current.clear();
    };
    for (const char* c = text; *c; ++c) {
        if (*c == ',')
            finish();
        else
            current += *c;
    }
    finish();
    return names;
}

bool Join(const char* name, Joined entry)
{
    QMutexLocker locker(&Lock());
    // A sender's signals may share the name of its module's table.
    Joined& joined = Register()[std::string(name) + (entry.kind == Kind::Signals ? " signals" : "")];
    // Taken before the assignment, which overwrites the old count. A repeated name keeps only the
    // latest registration, and Read reports the number of joins as a fault.
    const int joins = joined.joins + 1;
    joined = std::move(entry);
    joined.joins = joins;
    return true;
}

// isSignalConnected is protected; naming it through a derived class gives a pointer to the
// member that any QObject answers.
struct SignalProbe : QObject {
    static bool Connected(const QObject* sender, const QMetaMethod& signal)
    {
        return (sender->*(&SignalProbe::isSignalConnected))(signal);
    }
};

// Pairs names with members by position, so a differing count is reported as a fault and no entries
// are listed.
void ReadTable(const Joined& joined, Table& table)
{
    std::vector<Slot> members;
    // The members are used even when this is false: the reader may then have supplied a blank
    // table, which still tells procedures from data.
    table.present = joined.read(members);
    if (members.size() != joined.names.size()) {
        table.fault += "names " + std::to_string(joined.names.size()) + " members, reads " +
                       std::to_string(members.size());
        return;
    }
    std::vector<Slot> defaults;
    if (joined.least) {
        joined.least(defaults);
        if (defaults.size() != members.size()) {
            table.fault += "its table of defaults does not match";
            return;
        }
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (!members[i].link)
            continue;
        bool set = table.present && members[i].set;
        // An id of 0 means a null default or a member that isn't a function pointer; there is
        // nothing to compare, and being filled is enough.
        if (joined.least && defaults[i].id != 0)
            set = set && members[i].id != defaults[i].id;
        table.entries.push_back({joined.names[i], set});
    }
}

// Without a sender each name is listed as unset. With one, a name that matches no signal goes into
// the fault text instead of the entries.
void ReadSignals(const Joined& joined, Table& table)
{
    const QObject* sender = joined.find ? joined.find() : nullptr;
    table.present = sender != nullptr;
    for (const std::string& name : joined.names) {
        bool set = false;
        if (sender) {
            const QMetaObject* meta = sender->metaObject();
            int found = -1;
            // The method list includes inherited ones, and the first signal with the name is the
            // one tested, whatever its parameters.
            for (int i = 0; i < meta->methodCount() && found < 0; ++i) {
                const QMetaMethod m = meta->method(i);
                if (m.methodType() == QMetaMethod::Signal && m.name() == name.c_str())
                    found = i;
            }
            if (found < 0) {
                table.fault += (table.fault.empty() ? "no signal " : ", ") + name;
                continue;
            }
            set = SignalProbe::Connected(sender, meta->method(found));
        }
        table.entries.push_back({name, set});
    }
}

}  // namespace

bool JoinTable(const char* table, const char* names, Reader read, Reader least, const std::type_info* type)
{
    Joined joined;
    joined.kind = Kind::Table;
    joined.type = Demangled(type);
    joined.names = SplitNames(names, false);
    joined.read = std::move(read);
    joined.least = std::move(least);
    return Join(table, std::move(joined));
}

bool JoinEntries(const char* table, const char* names, Reader read)
{
    Joined joined;
    joined.kind = Kind::Entries;
    joined.names = SplitNames(names, true);
    joined.read = std::move(read);
    return Join(table, std::move(joined));
}

bool JoinSignals(const char* sender, SenderFinder find, const char* signalNames)
{
    Joined joined;
    joined.kind = Kind::Signals;
    joined.names = SplitNames(signalNames, false);
    joined.find = find;
    return Join(sender, std::move(joined));
}

std::vector<Table> Read()
{
    std::map<std::string, Joined> joined;
    {
        // Held only for the copy. The callbacks run unlocked, since one that joined a table would
        // otherwise wait for this non-recursive mutex forever.
        QMutexLocker locker(&Lock());
        joined = Register();
    }
    std::vector<Table> tables;
    for (const auto& [key, entry] : joined) {
        Table table;
        table.signalSet = entry.kind == Kind::Signals;
        table.type = entry.type;
        // Removes the suffix that Join added to the key, so "Tree signals" is reported as "Tree"
        // with signalSet true.
        table.name = table.signalSet ? key.substr(0, key.size() - std::string(" signals").size()) : key;
        if (entry.joins > 1)
            table.fault = "joined " + std::to_string(entry.joins) + " times";
        if (table.signalSet)
            ReadSignals(entry, table);
        else
            ReadTable(entry, table);
        tables.push_back(std::move(table));
    }
    return tables;
}

}  // namespace LinkRegister
