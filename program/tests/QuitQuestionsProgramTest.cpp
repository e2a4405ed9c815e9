// Two lives of the program in one fresh home folder, in which nobody touches a pool: a first
// start without hardware and its quit with "Save and Exit", then a second start and its quit.
// Neither quit may ask whether a pool was modified: the stimulus, solution, analysis and
// protocol pools count as modified only when what their files keep was changed. Every message
// box of the lives is written down by a watcher that answers none of them, so the kit's own
// answers at quit stay what they are and a question shows up here whoever answers it.
#include "program/tests/ProgramRunKit.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

namespace {

using namespace ProgramRunKit;

QString QuitDir() { return Env("QG_QUIT_DIR"); }

// Writes down the text of every message box that is shown, without answering it.
class BoxWatcher : public QObject {
public:
    explicit BoxWatcher(QString when) : m_when(std::move(when)) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o))
                AppendReport(QuitDir(), m_when + "-box" + QString::number(++m_count), box->text().simplified());
        return false;
    }

private:
    QString m_when;
    int m_count = 0;
};

QStringList PoolQuestions(const std::map<QString, QString>& r)
{
    QStringList asked;
    for (const auto& [key, text] : r)
        if (text.contains(QLatin1String("-Pool was modified")))
            asked << key + ": " + text;
    return asked;
}

}  // namespace

TEST(QuitQuestionsRun, DISABLED_FirstStart)
{
    RunProgram([] {
        new BoxWatcher(QStringLiteral("first"));
        StartWithoutHardwareToNewFile(QuitDir() + "/first.dat");
        AppendReport(QuitDir(), "firstStarted", Shown("Control") ? "yes" : "no");
    });
}

TEST(QuitQuestionsRun, DISABLED_SecondStart)
{
    RunWithoutHardwareWhenAsked();
    RunProgram([] {
        new BoxWatcher(QStringLiteral("second"));
        // A later start may go on with the stored set-up or show the hardware dialog again;
        // either way it asks for a data file, as the first did.
        AnswerDataFileQuestion(&GetFile::GetFile_Create);
        AnswerFileDialog(QuitDir() + "/second.dat");
        ASSERT_TRUE(WaitFor([] { return Shown("Control") || Shown("Startup"); }));
        if (auto* startup = Shown("Startup") ? qobject_cast<Startup*>(Window("Startup")) : nullptr) {
            if (!startup->virtualBox->isChecked())
                QTest::mouseClick(startup->virtualBox, Qt::LeftButton);
            QTest::mouseClick(startup->continueButton, Qt::LeftButton);
        }
        ASSERT_TRUE(WaitFor([] { return Shown("Control") && Shown("Oscilloscope"); }));
        auto* bundle = qobject_cast<Bundle*>(ProgramStart::program()->bundle());
        ASSERT_TRUE(bundle && WaitFor([bundle] { return bundle->isOpen(); })) << "no data file";
        AppendReport(QuitDir(), "secondStarted", Shown("Control") ? "yes" : "no");
    });
}

TEST(QuitQuestionsProgram, QuittingAfterLivesThatChangedNoPoolAsksNothingAboutPools)
{
    QTemporaryDir home, dir;
    ASSERT_TRUE(home.isValid() && dir.isValid());
    QProcessEnvironment extra;
    extra.insert("QG_QUIT_DIR", dir.path());
    for (const char* life : {"QuitQuestionsRun.DISABLED_FirstStart", "QuitQuestionsRun.DISABLED_SecondStart"}) {
        const Child c = RunChild(life, home.path(), extra, 100000);
        ASSERT_EQ(c.exitCode, 0) << life << ":\n" << c.output.right(6000).toStdString();
    }
    const auto r = ReadReport(dir.path());
    EXPECT_EQ(r.count("firstStarted") ? r.at("firstStarted") : QString(), QStringLiteral("yes"));
    EXPECT_EQ(r.count("secondStarted") ? r.at("secondStarted") : QString(), QStringLiteral("yes"));
    EXPECT_EQ(PoolQuestions(r), QStringList());
    // The quit was asked for and answered: the configuration question came at both ends.
    int exits = 0;
    for (const auto& [key, text] : r)
        exits += text.contains(QLatin1String("- Exit:")) ? 1 : 0;
    EXPECT_EQ(exits, 2);
}
