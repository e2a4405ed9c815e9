// The link folder check: whoever can write the folder or rename one above it must not be let
// in, and the folder the link then uses is the one that was checked, whatever its path names
// later.
#include "batch/LinkFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;

struct FolderCase {
    const char* name;
    // Prepares base/parent/link from a fresh base/parent/link (all 0700, the user's); returns
    // the path to check, or an empty text when the case cannot be made by this user.
    std::function<QString(const QString& base)> make;
    const char* why;  // part of the refusal, or empty when the folder is taken
};

QString Link(const QString& base) { return base + "/parent/link"; }
bool Mode(const QString& path, mode_t mode) { return ::chmod(QFile::encodeName(path).constData(), mode) == 0; }
bool Owner(const QString& path, uid_t uid) { return ::chown(QFile::encodeName(path).constData(), uid, gid_t(-1)) == 0; }

const FolderCase kFolderCases[] = {
    {"Own700", [](const QString& b) { return Link(b); }, ""},
    {"RelativePath", [](const QString& b) { return QDir::current().relativeFilePath(Link(b)); }, ""},
    {"Mode777", [](const QString& b) { return Mode(Link(b), 0777) ? Link(b) : QString(); },
     "other users can write the link folder"},
    {"GroupWritable", [](const QString& b) { return Mode(Link(b), 0770) ? Link(b) : QString(); },
     "other users can write the link folder"},
    {"StickyIsNoHelpForTheFolderItself", [](const QString& b) { return Mode(Link(b), 01777) ? Link(b) : QString(); },
     "other users can write the link folder"},
    {"OtherOwner",
     [](const QString& b) {
         if (::geteuid() != 0)
             return QStringLiteral("/");  // root's, and this user is not root
         return Owner(Link(b), kOtherUser) ? Link(b) : QString();
     },
     "belongs to another user"},
    {"InsideAnUnstickyOpenParent", [](const QString& b) { return Mode(b + "/parent", 0777) ? Link(b) : QString(); },
     "other users can write '"},
    {"InsideAGroupWritableParent", [](const QString& b) { return Mode(b + "/parent", 0770) ? Link(b) : QString(); },
     "other users can write '"},
    {"InsideAStickyOpenParent", [](const QString& b) { return Mode(b + "/parent", 01777) ? Link(b) : QString(); }, ""},
    {"InsideAParentOfAnotherUser",
     [](const QString& b) { return ::geteuid() == 0 && Owner(b + "/parent", kOtherUser) ? Link(b) : QString(); },
     "belongs to another user"},
    {"SymbolicLinkToTheFolder",
     [](const QString& b) { return QFile::link(Link(b), b + "/alias") ? b + "/alias" : QString(); },
     "is reached through the symbolic link"},
    {"SymbolicLinkAbove",
     [](const QString& b) { return QFile::link(b + "/parent", b + "/above") ? b + "/above/link" : QString(); },
     "is reached through the symbolic link"},
    {"Missing", [](const QString& b) { return b + "/parent/none"; }, "does not exist"},
    {"AFileNotAFolder",
     [](const QString& b) {
         QFile f(b + "/parent/file");
         return f.open(QIODevice::WriteOnly) ? f.fileName() : QString();
     },
     "does not exist"},
    {"Empty", [](const QString&) { return QStringLiteral(" "); }, "no link folder is named"},
};

class LinkFolderCases : public ::testing::TestWithParam<FolderCase> {};

TEST_P(LinkFolderCases, RefusesWhatOthersCanSteer)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_TRUE(QDir().mkpath(Link(base.path())));
    ASSERT_TRUE(Mode(base.path() + "/parent", 0700) && Mode(Link(base.path()), 0700));
    const QString path = GetParam().make(base.path());
    if (path.isEmpty())
        GTEST_SKIP() << "this user cannot make the case";
    QString why;
    const int fd = Batch::OpenLinkFolder(path, why);
    if (*GetParam().why == '\0') {
        EXPECT_GE(fd, 0) << why.toStdString();
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    } else {
        EXPECT_LT(fd, 0);
        EXPECT_TRUE(why.contains(QLatin1String(GetParam().why))) << why.toStdString();
    }
    if (fd >= 0)
        ::close(fd);
    // The temporary folder's own removal needs its folders back in the user's hands.
    Owner(base.path() + "/parent", ::geteuid());
    Owner(Link(base.path()), ::geteuid());
    Mode(base.path() + "/parent", 0700);
}

INSTANTIATE_TEST_SUITE_P(Folders, LinkFolderCases, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& i) { return std::string(i.param.name); });

// Checked, then swapped: the folder's name now leads to another folder with a partner's file of
// its own, but what is opened relative to the checked folder is the checked folder's file.
TEST(LinkFolder, TheCheckedFolderStaysTheOneInUse)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString link = Link(base.path());
    ASSERT_TRUE(QDir().mkpath(link));
    ASSERT_TRUE(Mode(base.path() + "/parent", 0700) && Mode(link, 0700));
    QString why;
    const int fd = Batch::OpenLinkFolder(link, why);
    ASSERT_GE(fd, 0) << why.toStdString();
    ASSERT_TRUE(QDir().rename(base.path() + "/parent", base.path() + "/moved"));
    ASSERT_TRUE(QDir().mkpath(link));
    {
        QFile planted(link + "/Korv4Batch.In");
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("+00000000\nStarted\n");
    }
    const int file = ::openat(fd, "Korv4Batch.In", O_RDONLY | O_NOFOLLOW);
    EXPECT_LT(file, 0) << "the planted file was reached through the checked folder";
    if (file >= 0)
        ::close(file);
    ::close(fd);
}

}  // namespace
