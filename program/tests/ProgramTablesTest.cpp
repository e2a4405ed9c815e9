// Every entry of a procedure table, link or hook that is still unset once the program has been
// started by its own plan: each stands for a least behaviour that a later subsystem replaces.
// (The signals that one module connects to another are checked once the program runs, in
// SignalLinksProgramTest.cpp: most of them are connected by its windows.) The tables come from
// the link register, which every table joins where it is defined; the list below names who
// fills each unset entry. An entry unset but not listed, or listed but filled, fails the test, so
// nothing stays on its least form silently and the list shrinks as the providers arrive.
#include "app/WinMain.h"
#include "base/LinkRegister.h"
#include "program/ProgramStart.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Who fills each entry that the program still leaves unset.
const std::map<std::string, std::string> kAwaited = {
};

TEST(ProgramTablesTest, EveryUnsetEntryIsAwaitedByItsProvider)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());

    WinMain::Prepare("", ProgramStart::plan());
    ASSERT_NE(ProgramStart::program(), nullptr);

    std::map<std::string, bool> entries;
    std::string faults;
    for (const LinkRegister::Table& table : LinkRegister::Read()) {
        if (table.signalSet)
            continue;
        if (!table.fault.empty())
            faults += "    " + table.name + ": " + table.fault + "\n";
        for (const LinkRegister::Entry& e : table.entries)
            entries[table.name + "." + e.name] = e.set;
    }
    std::string unlisted, filled, unknown;
    for (const auto& [name, set] : entries) {
        const bool awaited = kAwaited.count(name) != 0;
        if (!set && !awaited)
            unlisted += "    {\"" + name + "\", \"?\"},\n";
        if (set && awaited)
            filled += "    " + name + "\n";
    }
    for (const auto& [name, who] : kAwaited)
        if (!entries.count(name))
            unknown += "    " + name + "\n";
    EXPECT_TRUE(faults.empty()) << "Registrations that do not match their tables:\n" << faults;
    EXPECT_TRUE(unlisted.empty()) << "Unset, and nobody named to fill them:\n" << unlisted;
    EXPECT_TRUE(filled.empty()) << "Filled now; take them off the list:\n" << filled;
    EXPECT_TRUE(unknown.empty()) << "Listed, but no table has them:\n" << unknown;
}

}  // namespace
