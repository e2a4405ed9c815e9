// Every struct of procedure variables in the sources joins the link register. A table that a
// later module adds without its registration line would stay unset unseen: the program test of
// the register walks only the tables that joined. The sources are read as text, and every
// struct or class that holds a function pointer or a std::function as a data member must
// either have joined (the register keeps each table's type) or be named below as a holder of
// callbacks that is not a link table. The same holds for signals: one that a folder's header
// declares and another folder's code connects to must have joined (QG_LINK_SIGNALS) or be named
// below as a window's own. A signal connected by name alone (SIGNAL(...)) stands for every class
// that declares one of that name.
#include "base/LinkRegister.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Structs and classes with procedure members that are not tables the program fills at start-up:
// per-call hook sets, internal dispatch tables, and objects that keep a callback of their own.
const std::map<std::string, std::string> kNotLinkTables = {
    {"ArrayKernels::(anonymous namespace)::Table", "the module's own choice of kernels"},
    {"Buffer::SystemAllocator", "the allocator of a buffer, handed in per buffer"},
    {"CursorItem", "test seams with the real answer as default: modifiers, number dialogs, bell"},
    {"BoardSound::Outputs", "the board's tone outputs, handed in by the driver that opens the board"},
    {"GraphicsWindow", "one window's mapping of its display slots"},
    {"IOPorts::(anonymous namespace)::Param", "a parameter record with its own setter"},
    {"PLIX3::Table", "the PLIX 3 driver's own entries, filled where they are defined"},
    {"Oscilloscope", "the bell of refused entries, a test seam with the real bell as default"},
    {"SeqRules::Hooks", "the sequence rules' answers, handed in per check"},
    {"Settings::(anonymous namespace)::Limit", "a settings key's own range check"},
    {"Settings::KeyInfo", "a settings key's description"},
    {"Settings::UserParamInfo", "a user parameter's description"},
    {"Setup::Window", "a registered window's own way to write its settings"},
    {"SimBoardDriver", "the simulated board's poll hook for tests"},
    {"StoreTarget", "a store command's target, handed in per call"},
    {"WinMain::Plan", "the program's start plan, handed to WinMain"},
    {"XBounds", "a cursor's bounds callback"},
    {"platform::Thread", "a thread's own body"},
};

// Signals that one folder's code connects from another folder's class, and that are not links
// the start-up makes between modules: each with the reason.
// A class stands for all its signals.
const std::map<std::string, std::string> kInternalSignals = {
    {"AxisItem", "a part of the graph that its window builds and connects"},
    {"BatchJob", "the batch link, built and connected by the program's host only when Batch.On asks for it"},
    {"BatchMan", "the batch link, built and connected by the program's host only when Batch.On asks for it"},
    {"CoreDialog", "a window's own signals, connected by the window itself or by its own module"},
    {"CursorBay", "a part of the oscilloscope window that the window builds and connects"},
    {"DragBox", "an entry box of the window that builds and connects it"},
    {"Graph", "a part of the graph that its window builds and connects"},
    {"GraphicsWindow", "the drawing area of the window that builds and connects it"},
    {"GraphLayoutWindow", "the layout windows and the editor are both analysis/; the program only wires them"},
    {"GraphPane", "the pane of a layout window, connected by that window or wired to analysis/ by the program"},
    {"GridItem", "a part of the oscilloscope window that the window builds and connects"},
    {"ListBox", "a list box of the window that builds and connects it"},
    {"ListModel", "the model of a list box of the window that builds and connects it"},
    {"MultiCheck", "a check box row of the window that builds and connects it"},
    {"Parser", "the batch link's interpreter, built and connected by the program's host only when Batch.On asks for it"},
    {"OnlEdit::sigLayoutSync", "the editor and the layout windows are both analysis/; the program only wires them"},
    {"OnlGraph::sigSyncEdit", "the graphs and the editor are both analysis/; the program only wires them"},
    {"TreeHandler", "the tree view of the window that builds and connects it"},
    {"Viewport", "a part of the graph that its window builds and connects"},
    {"XBounds", "a cursor of the oscilloscope window that the window builds and connects"},
};

// The text without comments, literals and preprocessor lines, so that braces and names in them
// do not count.
std::string Code(const std::string& in)
{
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    bool lineStart = true;
    while (i < in.size()) {
        const char c = in[i];
        const char next = i + 1 < in.size() ? in[i + 1] : '\0';
        if (lineStart && (c == ' ' || c == '\t')) {
            out += c;
            ++i;
            continue;
        }
        if (lineStart && c == '#') {
            while (i < in.size() && !(in[i] == '\n' && in[i - 1] != '\\'))
                ++i;
            continue;
        }
        lineStart = false;
        if (c == '/' && next == '/') {
            while (i < in.size() && in[i] != '\n')
                ++i;
        } else if (c == '/' && next == '*') {
            const size_t end = in.find("*/", i + 2);
            i = end == std::string::npos ? in.size() : end + 2;
            out += ' ';
        } else if (c == 'R' && next == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(in[i - 1])))) {
            const size_t open = in.find('(', i + 2);
            const std::string close = ")" + in.substr(i + 2, open - i - 2) + "\"";
            const size_t end = open == std::string::npos ? std::string::npos : in.find(close, open);
            i = end == std::string::npos ? in.size() : end + close.size();
            out += "\"\"";
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(in[i - 1]))))) {
            ++i;
            while (i < in.size() && in[i] != c && in[i] != '\n')
                i += in[i] == '\\' ? 2 : 1;
            ++i;
            out += c;
            out += c;
        } else {
            if (c == '\n')
                lineStart = true;
            out += c;
            ++i;
        }
    }
    return out;
}

struct Token {
    std::string text;  // a name, or one character of punctuation
};

std::vector<Token> Tokens(const std::string& code)
{
    std::vector<Token> tokens;
    for (size_t i = 0; i < code.size();) {
        const unsigned char c = static_cast<unsigned char>(code[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            size_t j = i;
            while (j < code.size() && (std::isalnum(static_cast<unsigned char>(code[j])) || code[j] == '_'))
                ++j;
            tokens.push_back({code.substr(i, j - i)});
            i = j;
        } else if (c == ':' && i + 1 < code.size() && code[i + 1] == ':') {
            tokens.push_back({"::"});
            i += 2;
        } else {
            tokens.push_back({std::string(1, char(c))});
            ++i;
        }
    }
    return tokens;
}

// The token at `i`, or an empty text past either end (an index before the first wraps around).
const std::string& TokenAt(const std::vector<Token>& t, size_t i)
{
    static const std::string none;
    return i < t.size() ? t[i].text : none;
}

bool IsName(const std::string& t)
{
    return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_');
}

// The structs and classes in the code that hold a function pointer or a std::function as a data
// member: qualified name -> those members' names in order.
using Holders = std::map<std::string, std::vector<std::string>>;

Holders HoldersOfProcedures(const std::string& text)
{
    const std::vector<Token> t = Tokens(Code(text));
    struct Scope {
        enum Kind { Namespace, Class, Block } kind;
        std::string name;
        int parens;
    };
    std::vector<Scope> scopes;
    Holders found;
    int parens = 0;
    bool typedefHere = false;
    auto qualified = [&]() {
        std::string q;
        for (const Scope& s : scopes) {
            if (s.kind == Scope::Block)
                return std::string();  // a local type: never a table
            q += (q.empty() ? "" : "::") + s.name;
        }
        return q;
    };
    auto atMemberLevel = [&]() {
        return !scopes.empty() && scopes.back().kind == Scope::Class && parens == scopes.back().parens &&
               !typedefHere;
    };
    const size_t n = t.size();
    auto at = [&t](size_t i) -> const std::string& { return TokenAt(t, i); };
    for (size_t i = 0; i < n; ++i) {
        const std::string& s = t[i].text;
        if (s == "namespace") {
            std::string name;  // "A::B" for a nested namespace written in one line
            size_t j = i + 1;
            for (; IsName(at(j)) || at(j) == "::"; ++j)
                name += at(j);
            if (at(j) != "{")
                continue;  // an alias
            scopes.push_back({Scope::Namespace, name.empty() ? "(anonymous namespace)" : name, parens});
            i = j;
        } else if ((s == "struct" || s == "class" || s == "union") && at(i - 1) != "enum" && at(i - 1) != "<" &&
                   at(i - 1) != "," && IsName(at(i + 1))) {
            const std::string name = at(i + 1);
            size_t j = i + 2;
            while (j < n && at(j) != "{" && at(j) != ";" && at(j) != "(" && at(j) != ")" && at(j) != "=")
                ++j;
            if (at(j) != "{")
                continue;  // a declaration, or a type named in passing
            scopes.push_back({Scope::Class, name, parens});
            typedefHere = false;
            i = j;
        } else if (s == "{") {
            scopes.push_back({Scope::Block, std::string(), parens});
            typedefHere = false;
        } else if (s == "}") {
            if (!scopes.empty())
                scopes.pop_back();
            typedefHere = false;
        } else if (s == ";") {
            typedefHere = false;
        } else if (s == "typedef" || s == "using" || s == "friend") {
            typedefHere = true;
        } else if (s == "(") {
            // "(*name)(" or "(*name[": a pointer to a procedure.
            if (atMemberLevel() && at(i + 1) == "*" && IsName(at(i + 2)) &&
                ((at(i + 3) == ")" && at(i + 4) == "(") || at(i + 3) == "[")) {
                const std::string q = qualified();
                if (!q.empty())
                    found[q].push_back(at(i + 2));
            }
            ++parens;
        } else if (s == ")") {
            --parens;
        } else if (s == "function" && at(i - 1) == "::" && at(i - 2) == "std" && at(i + 1) == "<" &&
                   atMemberLevel()) {
            // A member, unless a procedure returns the std::function.
            size_t j = i + 2;
            for (int depth = 1; j < n && depth > 0; ++j) {
                if (at(j) == "<")
                    ++depth;
                else if (at(j) == ">")
                    --depth;
            }
            while (at(j) == "&" || at(j) == "*" || at(j) == "const")
                ++j;
            if (IsName(at(j)) && at(j + 1) != "(") {
                const std::string q = qualified();
                if (!q.empty())
                    found[q].push_back(at(j));
            }
        }
    }
    return found;
}

// The member names of every registration written in the code (QG_LINK_TABLE, QG_LINK_TABLE_OVER,
// QG_LINK_ENTRIES), each shortened to its last name. A module that the program does not link
// joins no register at run time; its registration is still read here.
std::vector<std::vector<std::string>> Registrations(const std::string& text)
{
    const std::vector<Token> t = Tokens(Code(text));
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        const std::string& s = t[i].text;
        const size_t skip = s == "QG_LINK_TABLE" ? 2 : s == "QG_LINK_TABLE_OVER" ? 3 : s == "QG_LINK_ENTRIES" ? 1 : 0;
        if (!skip || t[i + 1].text != "(")
            continue;
        std::vector<std::string> args(1);
        int depth = 0;
        for (size_t j = i + 2; j < t.size(); ++j) {
            const std::string& a = t[j].text;
            if (a == "(" || a == "[" || a == "{")
                ++depth;
            else if ((a == ")" || a == "]" || a == "}") && depth-- == 0)
                break;
            if (a == "," && depth == 0)
                args.emplace_back();
            else if (IsName(a))
                args.back() = a;  // the last name of the argument
        }
        if (args.size() > skip)
            out.emplace_back(args.begin() + long(skip), args.end());
    }
    return out;
}

// The names appear in the registration in the same order.
bool Covers(const std::vector<std::string>& registration, const std::vector<std::string>& members)
{
    size_t k = 0;
    for (const std::string& name : registration)
        if (k < members.size() && name == members[k])
            ++k;
    return k == members.size();
}

// The classes in the code that declare signals: class name -> its signals and its bases (each
// base by its last name).
struct SignalClass {
    std::set<std::string> signalNames;
    std::vector<std::string> bases;
};
using SignalClasses = std::map<std::string, SignalClass>;

SignalClasses DeclaredSignals(const std::string& text)
{
    const std::vector<Token> t = Tokens(Code(text));
    struct Scope {
        std::string name;  // empty for a namespace or a block
        int parens;
        bool inSignals;
    };
    std::vector<Scope> scopes;
    SignalClasses found;
    int parens = 0;
    const size_t n = t.size();
    auto at = [&t](size_t i) -> const std::string& { return TokenAt(t, i); };
    for (size_t i = 0; i < n; ++i) {
        const std::string& s = t[i].text;
        Scope* cls = !scopes.empty() && !scopes.back().name.empty() ? &scopes.back() : nullptr;
        if ((s == "class" || s == "struct") && at(i - 1) != "enum" && at(i - 1) != "<" && at(i - 1) != "," &&
            IsName(at(i + 1))) {
            const std::string name = at(i + 1);
            std::vector<std::string> bases;
            size_t j = i + 2;
            bool afterColon = false;
            for (; j < n && at(j) != "{" && at(j) != ";" && at(j) != "(" && at(j) != ")" && at(j) != "="; ++j) {
                if (at(j) == ":")
                    afterColon = true;
                else if (afterColon && IsName(at(j)) && at(j + 1) != "::" && at(j) != "public" &&
                         at(j) != "protected" && at(j) != "private" && at(j) != "virtual")
                    bases.push_back(at(j));
            }
            if (at(j) != "{")
                continue;
            found[name].bases = bases;
            scopes.push_back({name, parens, false});
            i = j;
        } else if (s == "{") {
            scopes.push_back({std::string(), parens, false});
        } else if (s == "}") {
            if (!scopes.empty())
                scopes.pop_back();
        } else if (cls && parens == cls->parens && at(i + 1) == ":" &&
                   (s == "signals" || s == "Q_SIGNALS" || s == "public" || s == "protected" || s == "private")) {
            cls->inSignals = s == "signals" || s == "Q_SIGNALS";
        } else if (cls && parens == cls->parens && (s == "slots" || s == "Q_SLOTS") && at(i + 1) == ":") {
            cls->inSignals = false;
        } else if (s == "(") {
            if (cls && cls->inSignals && parens == cls->parens && IsName(at(i - 1)))
                found[cls->name].signalNames.insert(at(i - 1));
            ++parens;
        } else if (s == ")") {
            --parens;
        }
    }
    for (auto it = found.begin(); it != found.end();)
        it = it->second.signalNames.empty() && it->second.bases.empty() ? found.erase(it) : std::next(it);
    return found;
}

// A signal that a connect(...) names as its sender's: by its class (`&Class::sigX`, class by its
// last name) or by name alone (`SIGNAL(sigX(...))`, class empty).
struct Connected {
    std::string cls;
    std::string signal;
};

std::vector<Connected> ConnectedSignals(const std::string& text)
{
    const std::vector<Token> t = Tokens(Code(text));
    std::vector<Connected> out;
    const size_t n = t.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        if (t[i].text != "connect" || t[i + 1].text != "(" || (i > 0 && (t[i - 1].text == "." || t[i - 1].text == ">")))
            continue;
        // The tokens of the second argument.
        size_t from = 0, to = 0;
        int depth = 0, arg = 0;
        for (size_t j = i + 2; j < n; ++j) {
            const std::string& a = t[j].text;
            if (a == "(" || a == "[" || a == "{")
                ++depth;
            else if ((a == ")" || a == "]" || a == "}") && depth-- == 0)
                break;
            if (a == "," && depth == 0) {
                if (++arg == 1)
                    from = j + 1;
                else if (arg == 2) {
                    to = j;
                    break;
                }
            }
        }
        if (!from || !to)
            continue;
        // A signal by name alone whose sender is the connecting object itself is its own.
        const bool own = t[i + 2].text == "this" && t[i + 3].text == ",";
        if (t[from].text == "SIGNAL" && from + 2 < to && t[from + 1].text == "(" && IsName(t[from + 2].text)) {
            if (own)
                continue;
            out.push_back({std::string(), t[from + 2].text});
        } else if (t[from].text == "&") {
            // "&A::B::sigX": names joined by "::", read as the class and its signal.
            bool qualified = to - from >= 4 && (to - from) % 2 == 0;
            for (size_t j = from + 1; qualified && j < to; ++j)
                qualified = (j - from) % 2 == 1 ? IsName(t[j].text) : t[j].text == "::";
            if (qualified)
                out.push_back({t[to - 3].text, t[to - 1].text});
        }
    }
    return out;
}

// The signal names of every QG_LINK_SIGNALS registration, under its sender's name (up to its
// first '.').
std::vector<std::pair<std::string, std::set<std::string>>> SignalRegistrations(const std::string& text)
{
    std::vector<std::pair<std::string, std::set<std::string>>> out;
    // The sender's name is a literal, which Code() blanks: read it from the raw text.
    const std::string macro = "QG_LINK_SIGNALS(";
    for (size_t at = text.find(macro); at != std::string::npos; at = text.find(macro, at + 1)) {
        const size_t open = text.find('"', at);
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos || open > text.find(')', at))
            continue;
        const std::string sender = text.substr(open + 1, close - open - 1);
        // The finder is the second argument; the signals follow it.
        std::string rest = "f(" + text.substr(close + 1);
        const std::vector<Token> t = Tokens(Code(rest));
        std::set<std::string> names;
        int depth = 0, arg = 0;
        for (size_t j = 2; j < t.size(); ++j) {
            const std::string& a = t[j].text;
            if (a == "(" || a == "[" || a == "{")
                ++depth;
            else if ((a == ")" || a == "]" || a == "}") && depth-- == 0)
                break;
            if (a == "," && depth == 0)
                ++arg;
            else if (arg >= 2 && depth == 0 && IsName(a))
                names.insert(a);
        }
        out.emplace_back(sender.substr(0, sender.find('.')), names);
    }
    return out;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every header and source file of the program below `root` with its text, in the order the
// folder walk meets them; tests, benchmarks, fuzz targets, resources and build folders are
// passed over.
void ForEachSource(const fs::path& root, const std::function<void(const fs::path&, const std::string&)>& take)
{
    const std::set<std::string> skipped = {"tests", "bench", "fuzz", "cmake", "resources", ".git"};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            if (skipped.count(name) || name.rfind("build", 0) == 0 || fs::exists(it->path() / "CMakeCache.txt"))
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".h" && ext != ".cpp")
            continue;
        take(it->path(), ReadFile(it->path()));
    }
}

TEST(LinkTablesFound, TheScanFindsProcedureMembersAndSkipsParametersAndLocalTypes)
{
    const std::string text = R"(
        namespace Outer { namespace {
        struct Hidden { int (*count)(int) = nullptr; };
        } }
        namespace A::B {
        // struct Commented { void (*x)(); };
        struct Table {
            bool (*accept)(const char* text, int bound) = nullptr;
            void take(void (*callback)(int));
            struct Nested { std::function<void(int)> done; };
            std::function<int()> make();
            const char* label = "struct Quoted { void (*y)(); };";
        };
        class Plain { public: void run(std::function<void()> f); typedef void (*Fn)(); Fn f = nullptr; };
        enum class Mode { A, B };
        template <class T, class U> struct Pair { T first; U second; };
        inline void f() { struct Local { void (*z)(); }; }
        }
        struct Table2 { double (*scale[4])(int); };
    )";
    const Holders expected = {{"Outer::(anonymous namespace)::Hidden", {"count"}},
                              {"A::B::Table", {"accept"}},
                              {"A::B::Table::Nested", {"done"}},
                              {"Table2", {"scale"}}};
    EXPECT_EQ(HoldersOfProcedures(text), expected);
    const std::string registered = R"(
        QG_LINK_TABLE("Table", &gTable, accept, other);
        QG_LINK_TABLE_OVER("Over", &gOver, &kLeast, first, second);
        QG_LINK_ENTRIES("Loose", Module::hook, gState.value);
    )";
    const std::vector<std::vector<std::string>> lists = {{"accept", "other"}, {"first", "second"}, {"hook", "value"}};
    EXPECT_EQ(Registrations(registered), lists);
    EXPECT_TRUE(Covers({"a", "b", "c"}, {"a", "c"}));
    EXPECT_FALSE(Covers({"a", "b"}, {"b", "a"}));
}

TEST(LinkTablesFound, EveryStructOfProceduresHasJoinedTheRegister)
{
    const fs::path root(QG_SOURCE_DIR);
    ASSERT_TRUE(fs::exists(root / "base" / "LinkRegister.h")) << root;

    std::set<std::string> joined;
    // The names of every registration, under the module they belong to: a loose group under its
    // table's name, a registration read from the sources under its file's name.
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    for (const LinkRegister::Table& table : LinkRegister::Read()) {
        if (!table.type.empty())
            joined.insert(table.type);
        if (!table.signalSet && table.type.empty()) {
            lists.emplace_back(table.name, std::vector<std::string>());
            for (const LinkRegister::Entry& e : table.entries)
                lists.back().second.push_back(e.name);
        }
    }

    Holders holders;
    std::map<std::string, std::string> fileOf;
    ForEachSource(root, [&](const fs::path& path, const std::string& text) {
        for (auto& [type, members] : HoldersOfProcedures(text)) {
            holders[type] = members;
            fileOf[type] = fs::relative(path, root).string();
        }
        for (auto& list : Registrations(text))
            lists.emplace_back(path.stem().string(), list);
    });
    // The scan sees the tables it is meant to see.
    ASSERT_TRUE(holders.count("StimLinks::Procs"));
    ASSERT_TRUE(holders.count("SetupDialog::Hooks"));

    // A holder's module: the name of the file that declares it, and each part of its name.
    auto registered = [&](const std::string& type) {
        if (joined.count(type))
            return true;
        std::set<std::string> modules = {fs::path(fileOf[type]).stem().string()};
        for (size_t from = 0, cut; from <= type.size(); from = cut + 2) {
            cut = type.find("::", from);
            if (cut == std::string::npos)
                cut = type.size();
            modules.insert(type.substr(from, cut - from));
        }
        for (const auto& [module, names] : lists)
            if (modules.count(module) && Covers(names, holders[type]))
                return true;
        return false;
    };
    std::string unregistered, listedButJoined, listedButGone;
    for (const auto& [type, members] : holders)
        if (!kNotLinkTables.count(type) && !registered(type))
            unregistered += "    " + type + " (" + fileOf[type] + ")\n";
    for (const auto& [type, why] : kNotLinkTables) {
        if (holders.count(type) && registered(type))
            listedButJoined += "    " + type + "\n";
        if (!holders.count(type))
            listedButGone += "    " + type + "\n";
    }
    EXPECT_TRUE(unregistered.empty())
        << "Structs of procedures that never joined the link register (add QG_LINK_TABLE where the table "
           "is defined):\n"
        << unregistered;
    EXPECT_TRUE(listedButJoined.empty()) << "Joined the register; take them off the list:\n" << listedButJoined;
    EXPECT_TRUE(listedButGone.empty()) << "No longer in the sources; take them off the list:\n" << listedButGone;
}

TEST(LinkTablesFound, TheSignalScanFindsDeclaredAndConnectedSignals)
{
    const std::string header = R"(
        class Sender : public QObject, public Base {
            Q_OBJECT
        public:
            void run(int a = f(2));
        signals:
            void sigOne(const QString& text = QString());
            void sigTwo();
        public slots:
            void notASignal();
        };
    )";
    const SignalClasses classes = DeclaredSignals(header);
    ASSERT_TRUE(classes.count("Sender"));
    EXPECT_EQ(classes.at("Sender").signalNames, (std::set<std::string>{"sigOne", "sigTwo"}));
    EXPECT_EQ(classes.at("Sender").bases, (std::vector<std::string>{"QObject", "Base"}));
    const std::string code = R"(
        connect(a, &ns::Sender::sigOne, this, &Me::take);
        QObject::connect(a, SIGNAL(sigTwo()), this, SLOT(take()));
        connect(this, SIGNAL(sigTwo()), b, SLOT(take()));
        connect(this, &Me::sigOwn, other, &Sender::sigOne);
        other->connect(x, &Sender::sigTwo, y, z);
        // connect(a, &Sender::sigCommented, b, c);
    )";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Sender", "sigOne"}, {"", "sigTwo"}, {"Me", "sigOwn"}};
    std::vector<std::pair<std::string, std::string>> connected;
    for (const Connected& c : ConnectedSignals(code))
        connected.emplace_back(c.cls, c.signal);
    EXPECT_EQ(connected, expected);
    const auto registrations = SignalRegistrations(R"(
        QG_LINK_SIGNALS("Sender.part", []() -> QObject* { return Sender::find(1, 2); }, sigOne,
                        sigTwo);
    )");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].first, "Sender");
    EXPECT_EQ(registrations[0].second, (std::set<std::string>{"sigOne", "sigTwo"}));
}

// Every signal that one folder declares and another folder's code connects to has joined the
// register (QG_LINK_SIGNALS), so that the program test sees whether the start-up connected it.
TEST(LinkTablesFound, EverySignalConnectedAcrossFoldersHasJoinedTheRegister)
{
    const fs::path root(QG_SOURCE_DIR);
    ASSERT_TRUE(fs::exists(root / "base" / "LinkRegister.h")) << root;

    SignalClasses classes;
    std::map<std::string, std::string> headerOf;  // class -> the header declaring it
    std::vector<std::pair<std::string, Connected>> connects;  // the connecting file, the signal
    std::map<std::string, std::set<std::string>> registered;  // sender's name or file -> signals
    ForEachSource(root, [&](const fs::path& path, const std::string& text) {
        const std::string file = fs::relative(path, root).generic_string();
        if (path.extension() == ".h")
            for (auto& [cls, declared] : DeclaredSignals(text)) {
                classes[cls] = declared;
                headerOf[cls] = file;
            }
        for (const Connected& c : ConnectedSignals(text))
            connects.emplace_back(file, c);
        for (auto& [sender, names] : SignalRegistrations(text)) {
            registered[sender].insert(names.begin(), names.end());
            registered[path.stem().string()].insert(names.begin(), names.end());
        }
    });
    ASSERT_TRUE(classes.count("PulsTree") && classes.at("PulsTree").signalNames.count("sigRemStim"));

    auto folder = [](const std::string& file) { return file.substr(0, file.find('/')); };
    // The class that declares `signal`, from `cls` up through its bases.
    std::function<std::string(const std::string&, const std::string&, int)> declaring =
        [&](const std::string& cls, const std::string& signal, int depth) -> std::string {
        const auto found = classes.find(cls);
        if (found == classes.end() || depth > 16)
            return std::string();
        if (found->second.signalNames.count(signal))
            return cls;
        for (const std::string& base : found->second.bases) {
            const std::string d = declaring(base, signal, depth + 1);
            if (!d.empty())
                return d;
        }
        return std::string();
    };
    // Joined under its own class, its header's name, or a class that inherits the signal.
    auto joined = [&](const std::string& cls, const std::string& signal) {
        const std::string stem = fs::path(headerOf[cls]).stem().string();
        for (const auto& [module, names] : registered)
            if (names.count(signal) && (module == cls || module == stem || declaring(module, signal, 0) == cls))
                return true;
        return false;
    };

    std::set<std::string> crossing;  // "Class::signal"
    std::map<std::string, std::set<std::string>> seenIn;
    for (const auto& [file, c] : connects) {
        std::vector<std::string> owners;
        if (!c.cls.empty()) {
            owners.push_back(declaring(c.cls, c.signal, 0));
        } else {  // by name alone: every class that declares a signal of that name
            for (const auto& [cls, declared] : classes)
                if (declared.signalNames.count(c.signal))
                    owners.push_back(cls);
        }
        for (const std::string& owner : owners)
            if (!owner.empty() && folder(headerOf[owner]) != folder(file)) {
                crossing.insert(owner + "::" + c.signal);
                seenIn[owner + "::" + c.signal].insert(file);
            }
    }

    std::string unregistered, listedButJoined, listedButGone;
    for (const std::string& key : crossing) {
        const std::string cls = key.substr(0, key.find("::"));
        const std::string signal = key.substr(key.find("::") + 2);
        const bool isJoined = joined(cls, signal);
        const bool internal = kInternalSignals.count(key) || kInternalSignals.count(cls);
        if (!isJoined && !internal) {
            unregistered += "    " + key + " (" + headerOf[cls] + "), connected in";
            for (const std::string& f : seenIn[key])
                unregistered += " " + f;
            unregistered += "\n";
        }
        if (isJoined && internal)
            listedButJoined += "    " + key + "\n";
    }
    for (const auto& [key, why] : kInternalSignals) {
        const auto next = crossing.lower_bound(key);
        if (next == crossing.end() || (*next != key && next->rfind(key + "::", 0) != 0))
            listedButGone += "    " + key + "\n";
    }
    EXPECT_TRUE(unregistered.empty())
        << "Signals connected from another folder that never joined the link register (add them to the "
           "sender's QG_LINK_SIGNALS, or to the list of internal signals with the reason):\n"
        << unregistered;
    EXPECT_TRUE(listedButJoined.empty()) << "Joined the register; take them off the list:\n" << listedButJoined;
    EXPECT_TRUE(listedButGone.empty()) << "No longer connected across folders; take them off the list:\n"
                                       << listedButGone;
}

}  // namespace
