// The export entry: what it refuses before anything is written, that it hands the writer
// the path, node and switches, and that an export running refuses a second one.
#include "export/Export.h"

#include "settings/Settings.h"
#include "trees/PulsTree.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    bool sweep;
    uint8_t online;
    bool hasNode;
    uint8_t format;
    bool fullSweep;
    bool overlay;
    bool written;
};

class ExportEntry : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { Settings::InitModule(); }
    void TearDown() override
    {
        PulsTree::currentNode = nullptr;
        Export::SetWriter(nullptr);
        Export::SetFullSweep(false);
        Export::SetOverlayTraces(false);
        Export::SetOverwrite(false);
    }
};

TEST_P(ExportEntry, RefusesOrHandsTheNodeToTheWriter)
{
    const Case& c = GetParam();
    Settings::Values& v = Settings::values();
    v.exportSweep = c.sweep;
    v.exportOnline = c.online;
    v.exportTarget = c.format;
    int node = 0;
    PulsTree::currentNode = c.hasNode ? &node : nullptr;
    Export::SetFullSweep(c.fullSweep);
    Export::SetOverlayTraces(c.overlay);
    Export::SetOverwrite(true);
    ASSERT_TRUE(Export::SetPath(QStringLiteral("/tmp/x/cell_1_2")));
    int calls = 0;
    Export::SetWriter([&](const QString& path, TreeNode n, bool full, bool over) {
        ++calls;
        EXPECT_EQ(path, QStringLiteral("/tmp/x/cell_1_2"));
        EXPECT_EQ(n, static_cast<TreeNode>(&node));
        EXPECT_EQ(full, c.fullSweep);
        EXPECT_TRUE(over);
        return true;
    });
    EXPECT_EQ(Export::StartExport(), c.written);
    EXPECT_EQ(calls, c.written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportEntry,
    ::testing::Values(Case{"Traces", true, 0, true, 0, false, false, true},
                      Case{"AnalysisOnly", false, 1, true, 1, false, false, true},
                      Case{"NothingToExport", false, 0, true, 0, false, false, false},
                      Case{"NoTarget", true, 0, false, 0, false, false, false},
                      Case{"FullSweepMetafile", true, 0, true, 3, true, true, false},
                      Case{"FullSweepWithoutOverlay", true, 0, true, 0, true, false, false},
                      Case{"FullSweepOverlaid", true, 0, true, 0, true, true, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ExportEntryState, RefusesWhileExportingAndWithoutWriter)
{
    Settings::InitModule();
    Settings::values().exportSweep = true;
    int node = 0;
    PulsTree::currentNode = &node;
    EXPECT_FALSE(Export::StartExport()) << "no writer: nothing can be written";
    bool inner = true;
    Export::SetWriter([&inner](const QString&, TreeNode, bool, bool) {
        inner = Export::StartExport();
        return true;
    });
    EXPECT_TRUE(Export::StartExport());
    EXPECT_FALSE(inner);
    // The guard is released afterwards.
    Export::SetWriter([](const QString&, TreeNode, bool, bool) { return true; });
    EXPECT_TRUE(Export::StartExport());
    Export::SetWriter(nullptr);
    PulsTree::currentNode = nullptr;
    EXPECT_FALSE(Export::SetPath(QString(256, QLatin1Char('a'))));
}

} // namespace
