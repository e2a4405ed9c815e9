// A stimulus or analysis pool file that the start cannot read (cut short, as a full disk or a
// crash leaves one): the built-in pool stands in for it, the quit asks to save that pool, and
// its "Save" asks where, proposing a free name beside the damaged file. The damaged file is
// left byte for byte as it was; the proposed one holds the pool. The program lives in child
// processes of the test.
#include "program/tests/EditorOpenKit.h"
#include "program/tests/ProgramRunKit.h"
#include "program/tests/StoredBundle.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace ProgramRunKit;

struct DamagedPool {
    const char* name;      // for the test's name
    const char* file;      // the pool's file in the user's folder
    const char* question;  // the quit's question
    const char* dialog;    // the save dialog's title
};

const DamagedPool kPools[] = {
    {"Stimulus", "DefPgf.pgf", "The Stimulus-Pool was modified:", "Save Stimulation File"},
    {"Analysis", "DefAna.onl", "The Analysis-Pool was modified:", "Save Analysis File"},
};

void PrintTo(const DamagedPool& pool, std::ostream* os) { *os << pool.file; }

QString DamagedDir() { return Env("QG_DAMAGED_DIR"); }

// Notes whether a message box holding `text` was shown, whoever answers it.
class QuestionSeen : public QObject {
public:
    explicit QuestionSeen(QString text) : m_text(std::move(text)) { qApp->installEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o); box && box->text().contains(m_text))
                seen = true;
        return false;
    }

private:
    QString m_text;
};

}  // namespace

// The child: a start without hardware and the quit, whose question about the pool named in
// QG_DAMAGED_QUESTION is answered "Save" and whose save dialog takes the proposed file.
TEST(DamagedPoolRun, DISABLED_StartAndSaveAtQuit)
{
    RunProgram([] {
        ASSERT_NO_FATAL_FAILURE(StartWithoutHardwareToNewFile(DamagedDir() + "/damaged.dat"));
        const QString question = Env("QG_DAMAGED_QUESTION");
        const QString title = Env("QG_DAMAGED_DIALOG");
        auto* asked = new QuestionSeen(question);
        // The kit's quit answers the stimulus pool's question itself.
        if (question.contains(QLatin1String("Stimulus")))
            StimulusPoolAnswer() = QStringLiteral("Save");
        else
            Answer(question, QStringLiteral("Save"));
        new Answerer([title, asked](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || d->windowTitle() != title)
                return false;
            static QString proposed;
            if (proposed.isEmpty()) {
                proposed = QFileInfo(d->selectedFiles().value(0)).absoluteFilePath();
                AppendReport(DamagedDir(), "proposed", proposed);
                AppendReport(DamagedDir(), "asked", asked->seen ? "yes" : "no");
            }
            return ChooseInFileDialog(d, proposed);
        });
    });
}

class DamagedPoolProgram : public ::testing::TestWithParam<DamagedPool> {};

TEST_P(DamagedPoolProgram, ThePoolStandingInForItIsSavedUnderAProposedNameAtQuit)
{
    const DamagedPool& pool = GetParam();
    QProcessEnvironment extra;
    extra.insert("QG_DAMAGED_QUESTION", pool.question);
    extra.insert("QG_DAMAGED_DIALOG", pool.dialog);
    ChildLife life("QG_DAMAGED_DIR", extra);
    ASSERT_TRUE(life.valid());
    const QString folder = life.home.path() + "/Documents/YELM/Quellograph";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString damaged = folder + "/" + pool.file;
    // A tree file's start: its signature and level count, then a record size cut off.
    const QByteArray bytes = QByteArray("eerT\x04\x00\x00\x00\x30\x00", 10) + QByteArray(7, '\x5a');
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    ASSERT_TRUE(life.Passes("DamagedPoolRun.DISABLED_StartAndSaveAtQuit", 100000));
    EXPECT_EQ(life("asked"), "yes") << "the quit did not ask to save the pool\n" << life.lines();
    const QString proposed = life("proposed");
    ASSERT_FALSE(proposed.isEmpty()) << "the quit's Save asked for no file\n" << life.output();
    const QFileInfo info(damaged);
    EXPECT_EQ(QFileInfo(proposed).absoluteFilePath(),
              info.absoluteDir().filePath(info.completeBaseName() + "_1." + info.suffix()));
    QFile after(damaged);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "the damaged file was written";

    QFile saved(proposed);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "nothing was saved";
    const QByteArray image = saved.readAll();
    ASSERT_GT(image.size(), bytes.size());
    EXPECT_EQ(image.left(4), QByteArray("eerT"));
    if (QByteArray(pool.name) == "Analysis") {
        StoredBundle::StoredFile read;
        StoredBundle::ReadOnlTree(image, 0, image.size(), read);
        EXPECT_TRUE(read.hasOnlTree) << read.why.toStdString();
        EXPECT_FALSE(read.methods.empty()) << "the saved analysis pool holds no method";
    }
}

INSTANTIATE_TEST_SUITE_P(Pools, DamagedPoolProgram, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<DamagedPool>& i) { return std::string(i.param.name); });
