// The program's version text, set at start-up, in the version fields of the files it writes:
// the bundle header and a stimulus pool file, each read back from the file.
#include "BundleTestKit.h"

#include "app/CoreProgram.h"
#include "app/PState.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"

// A named namespace keeps the using-directive below from reaching the files batched after this one.
namespace version_text_test {
using namespace BundleKit;

namespace {

class VersionText : public BundleFixture {};

TEST_F(VersionText, WrittenFilesCarryTheProgramsVersion)
{
    CoreProgram program(QStringLiteral("QUELLOGRAPH"));  // what start-up builds first
    const QByteArray expected = PState::versionText();
    ASSERT_EQ(expected, QByteArray("1.2.0 [Build 1469]"));

    makePacked(path(), 1, 1);
    const QByteArray file = ReadAll(path());
    ASSERT_GE(file.size(), 40);
    EXPECT_EQ(QByteArray(file.constData() + 8, int(qstrnlen(file.constData() + 8, 32))), expected);

    StimTree pool("Stim");
    ASSERT_TRUE(pool.makeDefault());
    ASSERT_TRUE(pool.save(path("pool.pgf")));
    StimTree back("Back");
    ASSERT_TRUE(back.loadFile(path("pool.pgf")));
    EXPECT_STREQ(Stim::rootRec(back.rootNode())->versionText, expected.constData());
}

}  // namespace
}  // namespace version_text_test
