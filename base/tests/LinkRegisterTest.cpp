/*
 * Registers procedure tables, loose pointers and Qt signals with the QG_LINK macros at namespace
 * scope, then checks what LinkRegister::Read() says about them. The tests change the registered
 * globals and read again, since a result shows the state at the time of the read. Those globals
 * outlive a test, so the first test resets the procedures it checks and the other two put gShown
 * and gSender back.
 */
#include "base/LinkRegister.h"

#include <QObject>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// Function pointers and std::function members become entries; scale is named in the registrations
// too but is absent from the expected results.
struct Procs {
    int (*count)() = nullptr;
    double scale = 1.0;  // data: not an entry
    std::function<bool(int)> accept;
    void (*clear)() = nullptr;
};
Procs gProcs;
// The table is registered through this pointer, so a test can make it absent by setting it to
// null.
Procs* gShown = &gProcs;

int Zero() { return 0; }
void Nothing() {}
const Procs kDefaults = {&Zero, 1.0, nullptr, &Nothing};
Procs gOwn = kDefaults;

int (*gLoose)(int) = nullptr;
void (*gOther)() = &Nothing;

QG_LINK_TABLE("RegisterTest.Procs", gShown, count, scale, accept, clear);
// With a defaults table, a member equal to its default counts as unset, so &Zero is unset here but
// set in gProcs.
QG_LINK_TABLE_OVER("RegisterTest.Own", &gOwn, &kDefaults, count, scale, accept, clear);
// The entry is listed as gOther, without the leading colons.
QG_LINK_ENTRIES("RegisterTest.Loose", gLoose, ::gOther);

// A sender whose class declares two signals that other modules connect to.
class Sender : public QObject {
    Q_OBJECT
signals:
    void sigOne(int value);
    void sigTwo();
};
std::unique_ptr<Sender> gSender;
QObject* FindSender() { return gSender.get(); }
QG_LINK_SIGNALS("RegisterTest.Sender", &FindSender, sigOne, sigTwo);
// Sender declares no sigThree; this registration exists to produce a fault.
QG_LINK_SIGNALS("RegisterTest.Misnamed", &FindSender, sigOne, sigThree);

// Keeps the tables whose name starts with the test prefix, so that registrations by other code in
// the executable do not upset the count of five.
std::map<std::string, LinkRegister::Table> ReadOurs()
{
    std::map<std::string, LinkRegister::Table> ours;
    for (LinkRegister::Table& t : LinkRegister::Read())
        if (t.name.rfind("RegisterTest.", 0) == 0)
            ours[t.name] = t;
    return ours;
}

// A map makes the comparison independent of entry order while an extra or a missing name still
// fails it.
std::map<std::string, bool> States(const LinkRegister::Table& table)
{
    std::map<std::string, bool> states;
    for (const auto& e : table.entries)
        states[e.name] = e.set;
    return states;
}

using States_ = std::map<std::string, bool>;

TEST(LinkRegisterTest, TablesListTheirProceduresAndWhetherEachIsSet)
{
    gProcs = Procs();
    gOwn = kDefaults;
    gLoose = nullptr;

    auto ours = ReadOurs();
    ASSERT_EQ(ours.size(), 5u);
    for (const auto& [name, table] : ours) {
        if (name != "RegisterTest.Misnamed") {
            EXPECT_TRUE(table.fault.empty()) << name << ": " << table.fault;
        }
    }
    EXPECT_EQ(States(ours["RegisterTest.Procs"]), (States_{{"count", false}, {"accept", false}, {"clear", false}}));
    // Defaults the module installed itself count as unset; so does a std::function left empty.
    EXPECT_EQ(States(ours["RegisterTest.Own"]), (States_{{"count", false}, {"accept", false}, {"clear", false}}));
    EXPECT_EQ(States(ours["RegisterTest.Loose"]), (States_{{"gLoose", false}, {"gOther", true}}));

    gProcs.count = &Zero;
    gProcs.accept = [](int) { return true; };
    // This lambda does nothing, just like the default Nothing, but has another address and so
    // counts as set.
    gOwn.clear = [] {};
    gOwn.accept = [](int) { return false; };
    gLoose = [](int v) { return v; };
    ours = ReadOurs();
    EXPECT_EQ(States(ours["RegisterTest.Procs"]), (States_{{"count", true}, {"accept", true}, {"clear", false}}));
    EXPECT_EQ(States(ours["RegisterTest.Own"]), (States_{{"count", false}, {"accept", true}, {"clear", true}}));
    EXPECT_EQ(States(ours["RegisterTest.Loose"]), (States_{{"gLoose", true}, {"gOther", true}}));
}

TEST(LinkRegisterTest, AnAbsentTableOrSenderListsEveryEntryUnset)
{
    gShown = nullptr;
    gSender.reset();
    auto ours = ReadOurs();
    // Put back straight after the read, because the other tests read the same pointer.
    gShown = &gProcs;
    EXPECT_FALSE(ours["RegisterTest.Procs"].present);
    EXPECT_EQ(States(ours["RegisterTest.Procs"]),
              (States_{{"count", false}, {"accept", false}, {"clear", false}}));
    EXPECT_FALSE(ours["RegisterTest.Sender"].present);
    EXPECT_EQ(States(ours["RegisterTest.Sender"]), (States_{{"sigOne", false}, {"sigTwo", false}}));
}

TEST(LinkRegisterTest, SignalsAreSetOnceSomethingIsConnected)
{
    gSender = std::make_unique<Sender>();
    QObject receiver;
    QObject::connect(gSender.get(), &Sender::sigTwo, &receiver, [] {});
    auto ours = ReadOurs();
    EXPECT_TRUE(ours["RegisterTest.Sender"].present);
    EXPECT_TRUE(ours["RegisterTest.Sender"].fault.empty());
    EXPECT_EQ(States(ours["RegisterTest.Sender"]), (States_{{"sigOne", false}, {"sigTwo", true}}));
    // A registration naming a signal the class does not declare is a fault, not an unset entry.
    EXPECT_EQ(ours["RegisterTest.Misnamed"].fault, "no signal sigThree");
    // Leaves no sender behind for tests that run later.
    gSender.reset();
}

}  // namespace

#include "LinkRegisterTest.moc"
