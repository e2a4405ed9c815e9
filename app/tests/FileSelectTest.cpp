/*
 * Tests FileSelect by answering its dialogs from code. The Selector tests run once with the call
 * made directly and once through RunOffGuiThread; in both cases a ModalAnswerer set up beforehand
 * acts on the dialog that the blocking call brings up. The tests then compare the buffer, the
 * stored result or the current folder with what the flags ask for.
 */
#include "app/FileSelect.h"
#include "app/IOFiles.h"
#include "ModalHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

class Selector : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        FileSelect::Create();
        saved = QDir::currentPath();
        QDir(tmp.path()).mkdir("data");
        QFile f(tmp.path() + "/data/x.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QDir::setCurrent(tmp.path());
    }
    // The current folder belongs to the process, so it is restored for later tests, and before tmp
    // is destroyed and its folder removed.
    void TearDown() override { QDir::setCurrent(saved); }
    bool run(char* buf, quint16 flags, std::function<void(QFileDialog*)> act)
    {
        // The answerer has to exist before the call, which does not return until the dialog is
        // closed. ok is read straight after RunOffGuiThread, which must therefore wait for its
        // function to finish.
        ModalAnswerer answer([&](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            act(dlg);
        });
        bool ok = false;
        if (GetParam())
            RunOffGuiThread([&] { ok = FileSelect::SelectFile(buf, 256, "Data (*.dat)", 0, flags, "Pick"); });
        else
            ok = FileSelect::SelectFile(buf, 256, "Data (*.dat)", 0, flags, "Pick");
        EXPECT_TRUE(answer.done());
        return ok;
    }
    QTemporaryDir tmp;
    QString saved;
};

TEST_P(Selector, OpenWithWorkingDirectoryChange)
{
    char buf[256] = "";
    const QString chosen = tmp.path() + "/data/x.dat";
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QString startDir;
    // The flags 9 are 8 + 1; 8 alone chooses nothing, as the last test shows. accept is invoked by
    // name because it is protected in QFileDialog.
    EXPECT_TRUE(run(buf, 9, [&](QFileDialog* d) {
        mode = d->fileMode();
        startDir = d->directory().absolutePath();
        d->selectFile(chosen);
        QMetaObject::invokeMethod(d, "accept");
    }));
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(startDir, QDir(tmp.path()).absolutePath());  // empty start: the current folder
    EXPECT_EQ(QString(buf), chosen);
    EXPECT_EQ(FileSelect::result(), chosen);
    EXPECT_EQ(QDir::currentPath(), QDir(tmp.path() + "/data").absolutePath());
}

TEST_P(Selector, CancelLeavesBufferAndFolder)
{
    char buf[256];
    std::strcpy(buf, "start");
    // With the same flags an accepted choice moves the current folder, so a cancel must be seen to
    // change neither it nor the buffer, and to leave result() empty.
    EXPECT_FALSE(run(buf, 9, [](QFileDialog* d) { d->reject(); }));
    EXPECT_STREQ(buf, "start");
    EXPECT_EQ(QDir::currentPath(), QDir(tmp.path()).absolutePath());
    EXPECT_TRUE(FileSelect::result().isEmpty());
}

TEST_P(Selector, SaveDecidesBeforeFolder)
{
    char buf[256] = "";
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
    EXPECT_TRUE(run(buf, 6, [&](QFileDialog* d) {
        accept = d->acceptMode();
        d->selectFile(tmp.path() + "/new.dat");
        QMetaObject::invokeMethod(d, "accept");
    }));
    EXPECT_EQ(accept, QFileDialog::AcceptSave);
    EXPECT_EQ(QString(buf), tmp.path() + "/new.dat");
}

// A name typed in a save dialog without an extension is given the filter's; a typed extension
// and a filter without one leave the name as typed.
TEST_P(Selector, SaveAddsTheFiltersExtensionToATypedName)
{
    const struct {
        const char* filter;
        const char* typed;
        const char* chosen;
    } cases[] = {
        {"*.mat", "cell3", "cell3.mat"},
        {"*.itx", "2026-12-30_cell3", "2026-12-30_cell3.itx"},
        {"ASCII file (*.asc)", "run 1", "run 1.asc"},
        {"*.mat", "cell3.mat", "cell3.mat"},
        {"*", "notes", "notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ModalAnswerer answer([&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(d, nullptr);
            // This is the object name of the line edit in Qt's own dialog widget; a native dialog
            // has no such child.
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromUtf8(c.typed));
            QMetaObject::invokeMethod(d, "accept");
        });
        char buf[256] = "";
        // The buffer starts as the folder with a slash behind it, so the file name comes from the
        // typed text alone.
        std::snprintf(buf, sizeof buf, "%s/", tmp.path().toLocal8Bit().constData());
        bool ok = false;
        const auto select = [&] { ok = FileSelect::SelectFile(buf, 256, c.filter, 0, FileSelect::SaveFile, "Export"); };
        if (GetParam())
            RunOffGuiThread(select);
        else
            select();
        EXPECT_TRUE(answer.done());
        ASSERT_TRUE(ok);
        EXPECT_EQ(QString::fromUtf8(buf), tmp.path() + "/" + QString::fromUtf8(c.chosen));
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, Selector, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "CoreThread" : "GuiThread"; });

TEST(FileSelectFlags, NoDialogBitChoosesNothing)
{
    FileSelect::Create();
    // No ModalAnswerer is set up here: with the flags 8 no dialog may appear, and path keeps its
    // value.
    QString path = "x";
    EXPECT_FALSE(FileSelect::selectFile(path, QString(), 8, "Pick"));
    EXPECT_EQ(path, QString("x"));
}

}  // namespace
