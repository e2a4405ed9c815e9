// Every struct of procedure variables in the sources joins the link register. A table that a
// later module adds without its registration line would stay unset unseen: the program test of
// the register walks only the tables that joined. The sources are read as text, and every
// struct or class that holds a function pointer or a std::function as a data member must
// either have joined (the register keeps each table's type) or be named below as a holder of
// callbacks that is not a link table.
#include "base/LinkRegister.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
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
    auto at = [&](size_t i) -> const std::string& {
        static const std::string none;
        return i < n ? t[i].text : none;
    };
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

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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

    const std::set<std::string> skipped = {"tests", "bench", "fuzz", "cmake", "resources", ".git"};
    Holders holders;
    std::map<std::string, std::string> fileOf;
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
        const std::string text = ReadFile(it->path());
        for (auto& [type, members] : HoldersOfProcedures(text)) {
            holders[type] = members;
            fileOf[type] = fs::relative(it->path(), root).string();
        }
        for (auto& list : Registrations(text))
            lists.emplace_back(it->path().stem().string(), list);
    }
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

}  // namespace
