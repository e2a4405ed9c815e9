// The core dialog "Chirp": its items reach the chirp settings through the list mappings, the
// reference and compression items repair their values and enable their neighbours, and the
// showing and the recomputation refuse as the program state asks. Events are the text events
// the windows send.
#include "analysis/ChirpDialog.h"
#include "analysis/ChirpTraces.h"

#include "app/PState.h"
#include "base/DialogText.h"
#include "base/ModDialog.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ChirpTraces::Params;
namespace CD = ChirpDialog;

class ChirpDialogTest : public ::testing::Test {
public:
    static std::vector<std::string>& Said()
    {
        static std::vector<std::string> s;
        return s;
    }
    static bool& On()
    {
        static bool on = true;
        return on;
    }
    void SetUp() override
    {
        Said().clear();
        On() = true;
        Settings::values().shownTraces = 4;
        ChirpTraces::Links& l = ChirpTraces::links();
        l.ok = [](const char* t) { Said().push_back(std::string("box ") + t); };
        l.beep = [] { Said().push_back("beep"); };
        l.writeError = [](const char* t) { Said().push_back(std::string("error ") + t); };
        l.chirpOn = [] { return On(); };
        ModDialog::InitModule();
        DialogText::InitModule();
        ChirpTraces::ResetParams();
        ASSERT_TRUE(CD::SetupChirpDialog());
    }
    void TearDown() override
    {
        ChirpTraces::ResetSettings();
        ChirpTraces::ResetParams();
        ChirpTraces::links() = ChirpTraces::Links();
    }
    static void Send(const std::string& event) { DialogText::Dispatch(event.c_str(), int32_t(event.size())); }
    static const ModDialog::ItemRecType& Item(int i) { return *CD::Dialog().Items[i]; }
    static int Shows(int i) { return *static_cast<const uint8_t*>(Item(i).LRealPtr); }
    static std::string Entry(int i, int e)
    {
        char text[80] = {};
        ModDialog::GetListEntry(CD::Dialog(), i, e + 1, text, 79);
        return text;
    }
    static int EntryOf(int i, const std::string& text)
    {
        for (int e = 0; e < Item(i).v.list.MaxSelection; ++e)
            if (Entry(i, e) == text)
                return e;
        return -1;
    }
};

TEST_F(ChirpDialogTest, ItemsListsAndTheirKeys)
{
    const ModDialog::DialogRecType& d = CD::Dialog();
    EXPECT_EQ(d.ItemCount, 39);
    EXPECT_STREQ(d.Items[0]->Text, "Chirp Configuration");
    EXPECT_STREQ(Item(CD::kCompute).ItemName, "Chirp_Compute");
    EXPECT_STREQ(Item(CD::kYRangeImpZH).ItemName, "Chirp_YRangeImpZH");
    EXPECT_STREQ(Item(CD::kYRangeImpZH).Text, "Imp|Z|");
    EXPECT_STREQ(Item(CD::kCreateAvg).ItemName, "Chirp_CreateAvg");
    EXPECT_STREQ(Item(CD::kCreateAvg).Text, "Average");
    EXPECT_STREQ(Item(CD::kOfflineH).Text, "Offline Computation - Traces to create:");
    EXPECT_STREQ(Item(CD::kYRangePhase).Unit, "\xB0");
    // Four traces: the parent list ends "-", "All"; the correction list runs "None", "-", the
    // traces, "-", the four buffers.
    EXPECT_EQ(Item(CD::kParent).v.list.MaxSelection, 6);
    EXPECT_EQ(Entry(CD::kParent, 5), "All");
    EXPECT_EQ(Item(CD::kMode).v.list.MaxSelection, 11);
    EXPECT_EQ(Entry(CD::kMode, 0), "None");
    EXPECT_EQ(Entry(CD::kMode, 10), "Buffer 4");
    EXPECT_EQ(Entry(CD::kInputSource, 1), "Average");
    // Reference and compression items start disabled with their switches off.
    EXPECT_FALSE(Item(CD::kRefUseMeasured).Enabled);
    EXPECT_FALSE(Item(CD::kRefResistor).Enabled);
    EXPECT_FALSE(Item(CD::kLogCompFactor).Enabled);
    EXPECT_TRUE(Item(CD::kYRangeAdmitY).Enabled);
    // Set up once: a second call leaves the open dialog alone.
    EXPECT_TRUE(CD::SetupChirpDialog());
    EXPECT_TRUE(Said().empty());
}

TEST_F(ChirpDialogTest, ListChoicesStoreTheirFieldsAndAreShownAgain)
{
    // Four traces: the correction list has them at entries 2..5, the parent list at 0..3.
    struct Case {
        const char* name;
        int item, entry;
        int32_t ChirpTraces::ChirpParams::*field;
        int32_t stored;
    } cases[] = {
        {"Buffer 3", CD::kMode, EntryOf(CD::kMode, "Buffer 3"), &ChirpTraces::ChirpParams::CorrectionMode, 35},
        {"Buffer 1", CD::kMode, EntryOf(CD::kMode, "Buffer 1"), &ChirpTraces::ChirpParams::CorrectionMode, 33},
        {"second trace", CD::kMode, 3, &ChirpTraces::ChirpParams::CorrectionMode, 2},
        {"first trace", CD::kMode, 2, &ChirpTraces::ChirpParams::CorrectionMode, 1},
        {"None", CD::kMode, 0, &ChirpTraces::ChirpParams::CorrectionMode, 0},
        {"All", CD::kParent, EntryOf(CD::kParent, "All"), &ChirpTraces::ChirpParams::ParentTrace, -1},
        {"third trace", CD::kParent, 2, &ChirpTraces::ChirpParams::ParentTrace, 2},
        {"first trace", CD::kParent, 0, &ChirpTraces::ChirpParams::ParentTrace, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.entry, 0);
        Params().*c.field = 99;
        Send(std::string(c.item == CD::kMode ? "Chirp_ChirpMode " : "Chirp_ChirpParent ") + std::to_string(c.entry));
        EXPECT_EQ(Params().*c.field, c.stored);
        // The field set from elsewhere is shown at its entry.
        Params().*c.field = 7;
        ModDialog::RefreshItem(CD::Dialog(), c.item);
        Params().*c.field = c.stored;
        ModDialog::RefreshItem(CD::Dialog(), c.item);
        EXPECT_EQ(Shows(c.item), c.entry);
    }
    // The separators cannot be chosen.
    Params().CorrectionMode = 2;
    ModDialog::RefreshItem(CD::Dialog(), CD::kMode);
    Send("Chirp_ChirpMode 1");
    EXPECT_EQ(Params().CorrectionMode, 2);
}

TEST_F(ChirpDialogTest, ReferenceAndCompressionItemsRepairAndEnable)
{
    ChirpTraces::ChirpParams& p = Params();
    p.RefElementResistor = 0;
    Send("Chirp_RefCorrection 1");
    EXPECT_EQ(p.RefElementCorrection, 1);
    EXPECT_EQ(p.RefElementResistor, 10000);
    EXPECT_TRUE(Item(CD::kRefUseMeasured).Enabled);
    EXPECT_TRUE(Item(CD::kRefUseResistor).Enabled);
    EXPECT_FALSE(Item(CD::kRefResistor).Enabled);   // "Measured Resistance" is chosen
    EXPECT_EQ(Shows(CD::kRefUseMeasured), 1);
    // "Given Resistance", and the pair's other button going off after it, as the window sends.
    p.RefElementResistor = 0;
    Send("Chirp_RefUseResistor 1");
    Send("Chirp_RefUseMeasured 0");
    EXPECT_EQ(p.RefElementUseRes, 1);
    EXPECT_EQ(p.RefElementResistor, 10000);
    EXPECT_TRUE(Item(CD::kRefResistor).Enabled);
    EXPECT_EQ(Shows(CD::kRefUseMeasured), 0);
    Send("Chirp_RefUseMeasured 1");
    EXPECT_EQ(p.RefElementUseRes, 0);
    EXPECT_FALSE(Item(CD::kRefResistor).Enabled);
    Send("Chirp_RefCorrection 0");
    EXPECT_FALSE(Item(CD::kRefUseMeasured).Enabled);
    EXPECT_FALSE(Item(CD::kRefUseResistor).Enabled);

    p.LogCompFactor = 0.5;
    Send("Chirp_LogCompression 1");
    EXPECT_EQ(p.LogCompFactor, 2.0);
    EXPECT_TRUE(Item(CD::kLogCompFactor).Enabled);
    EXPECT_TRUE(Item(CD::kLogCompFactorH).Enabled);
    // Factors are held between 1 and 2.
    Send("Chirp_LogCompFactor 2.5");
    EXPECT_EQ(p.LogCompFactor, 2.0);
    Send("Chirp_LogCompFactor 1.25");
    EXPECT_EQ(p.LogCompFactor, 1.25);
    Send("Chirp_LogCompression 0");
    EXPECT_EQ(p.LogCompFactor, 1.25);
    EXPECT_FALSE(Item(CD::kLogCompFactor).Enabled);
    EXPECT_TRUE(Said().empty());
}

TEST_F(ChirpDialogTest, ShowingAndComputingRefuseByTheProgramState)
{
    // The option off: a box after a beep, or the error pane while acquiring.
    On() = false;
    CD::ShowChirpDialog();
    EXPECT_EQ(Said(), (std::vector<std::string>{"beep",
                                                "box The Chirp Option in the Configuration Window has not been "
                                                "activated yet!"}));
    EXPECT_FALSE(CD::Shown());
    auto state = std::make_unique<PState>(nullptr, QByteArray("ChirpDialogTest"));
    state->setAcquiring(true);
    Said().clear();
    CD::ShowChirpDialog();
    EXPECT_EQ(Said(), (std::vector<std::string>{"error The Chirp Option in the Configuration Window has not been "
                                                "activated yet!"}));
    On() = true;
    Said().clear();
    CD::ShowChirpDialog();
    EXPECT_EQ(Said(), (std::vector<std::string>{"error Cannot configure Chirp while acquiring!"}));
    Said().clear();
    Send("Chirp_Compute 1");
    EXPECT_EQ(Said(), (std::vector<std::string>{"error Cannot compute while performing another task such as acquiring! "}));
    state->setAcquiring(false);
    // Without a data file nothing is computed.
    Said().clear();
    Send("Chirp_Compute 1");
    EXPECT_EQ(Said(), (std::vector<std::string>{"box No open data file!"}));
    Said().clear();
    CD::ShowChirpDialog();
    EXPECT_TRUE(Said().empty());
    EXPECT_TRUE(CD::Shown());
    EXPECT_TRUE(CD::Dialog().Shown);
    // Switched off, the dialog closes; shown again, it is set up anew.
    ChirpTraces::ResetSettings();
    EXPECT_FALSE(CD::Dialog().IsOpen);
    CD::ShowChirpDialog();
    EXPECT_TRUE(CD::Dialog().IsOpen);
    EXPECT_TRUE(CD::Shown());
}

} // namespace
