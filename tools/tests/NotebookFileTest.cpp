// Notebook files and the notebook part of the data bundle: the bytes on disk, failures that
// must keep the text, and the hand-over between the bundle's thread and the GUI thread.
#include "NotebookTestKit.h"

#include "app/ActionQueue.h"
#include "base/CoreEntries.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs each test in a scratch folder as the current directory.
class NotebookFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_old = QDir::currentPath();
        // save() writes under a bare file name, so the current directory decides where the file
        // lands. Without this switch the tests would leave notebooks in the folder they were
        // started from and find none under path().
        QDir::setCurrent(m_dir.path());
    }
    // Runs before m_dir is destroyed, so the process is no longer inside the folder when it is
    // removed; some platforms refuse to delete a current directory.
    void TearDown() override { QDir::setCurrent(m_old); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        // The marker keeps a file that can't be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
    QString m_old;
};

}  // namespace

TEST_F(NotebookFile, FreshNotebookSavesUnderTheDayNameWithoutAsking)
{
    NotebookKit kit;
    // The text has to survive the save, because the bytes on disk are compared with it below.
    kit.notebook->setClearOnSave(false);
    kit.notebook->start();
    const QStringList lines = kit.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d-[A-Z][a-z][a-z]-\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines.at(0))
                    .hasMatch())
        << lines.at(0).toStdString();
    // Characters outside ASCII show the encoding: in UTF-8 the umlaut, the sharp s and the micro
    // sign take two bytes each, the euro sign three.
    kit.notebook->appendLine(QStringLiteral("Gr\u00fc\u00dfe \u00b5A \u20ac"));
    ASSERT_TRUE(kit.notebook->save());
    const QString name = kit.notebook->fileName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^Notebook_\\d{2}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d{4}\\.txt$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    const QByteArray raw = bytes(path(name));
    EXPECT_FALSE(raw.startsWith("\xEF\xBB\xBF"));
    // Equal counts of CR LF and LF mean that no LF stands without its CR; the next check adds that
    // no CR stands alone.
    EXPECT_EQ(raw.count("\r\n"), raw.count('\n'));
    EXPECT_EQ(raw.count('\r'), raw.count('\n'));
    EXPECT_EQ(raw, kit.text().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toUtf8());
    // The literal is split after \x9F and \xB5 because a hex escape takes in all hex digits that
    // follow, and "e" and "A" are hex digits.
    EXPECT_TRUE(raw.contains("Gr\xC3\xBC\xC3\x9F" "e \xC2\xB5" "A \xE2\x82\xAC"));

    // No line end is added after the last line.
    kit.notebook->setPlainText(QStringLiteral("a\nb"));
    ASSERT_TRUE(kit.notebook->saveFile(path(QStringLiteral("plain.txt"))));
    EXPECT_EQ(bytes(path(QStringLiteral("plain.txt"))), QByteArray("a\r\nb"));

    // Merging appends the text as one more line.
    kit.notebook->setPlainText(QStringLiteral("before"));
    // setPlainText leaves the cursor at the start of the text, so it is moved behind "before"
    // prior to ending that line.
    kit.notebook->moveCursor(QTextCursor::End);
    kit.notebook->endLine();
    ASSERT_TRUE(kit.notebook->merge(path(QStringLiteral("plain.txt"))));
    EXPECT_EQ(kit.text(), QStringLiteral("before\na\nb\n"));
    // With false the file's text replaces the notebook's instead of following it. In both modes
    // the merged text gets a closing line end that the file doesn't have.
    ASSERT_TRUE(kit.notebook->merge(path(QStringLiteral("plain.txt")), false));
    EXPECT_EQ(kit.text(), QStringLiteral("a\nb\n"));
}

TEST_F(NotebookFile, ClearOnSaveNeverReplacesTheDaysEarlierFile)
{
    NotebookKit kit;
    kit.notebook->start();
    ASSERT_TRUE(kit.notebook->clearOnSave());
    kit.notebook->appendLine(QStringLiteral("morning"));
    ASSERT_TRUE(kit.notebook->save());
    const QString first = kit.notebook->defaultName();
    // Saved and cleared: a new notebook with a fresh date line.
    EXPECT_EQ(kit.lines().size(), 3);
    EXPECT_FALSE(kit.text().contains(QStringLiteral("morning")));
    kit.notebook->appendLine(QStringLiteral("afternoon"));
    ASSERT_TRUE(kit.notebook->save());
    EXPECT_TRUE(bytes(path(first)).contains("morning"));
    // Cuts the four characters of ".txt" and puts the counter before the extension, so x.txt
    // becomes x_2.txt. The second save of the day must take this name, or it would overwrite the
    // morning's text.
    const QString second = first.left(first.size() - 4) + QStringLiteral("_2.txt");
    EXPECT_TRUE(bytes(path(second)).contains("afternoon"));
    EXPECT_FALSE(bytes(path(second)).contains("morning"));
}

TEST_F(NotebookFile, FailedWriteOrReadKeepsTextAndNameAndReports)
{
    NotebookKit kit;
    kit.notebook->start();
    kit.notebook->appendLine(QStringLiteral("precious"));
    const QString before = kit.text();
    const QString name = kit.notebook->fileName();
    // The parent folders don't exist, so the file can't be created, whatever rights the test runs
    // with.
    const QString bad = path(QStringLiteral("no/such/folder/n.txt"));
    EXPECT_FALSE(kit.notebook->saveFile(bad));
    EXPECT_EQ(kit.text(), before);
    EXPECT_EQ(kit.notebook->fileName(), name);
    EXPECT_TRUE(kit.notebook->window()->isVisible());
    // The report reaches the pane through the event loop, hence the wait. It looks for the fixed
    // start only; the full text with the path is checked afterwards, so a wrong path fails as a
    // mismatch and not as a timeout.
    ASSERT_TRUE(WaitFor([&] { return kit.paneText().contains(QStringLiteral("Cannot write file ")); }));
    EXPECT_TRUE(kit.paneText().contains(QStringLiteral("Cannot write file %1:\n").arg(bad)));

    EXPECT_FALSE(kit.notebook->merge(path(QStringLiteral("missing.txt"))));
    EXPECT_EQ(kit.text(), before);
    ASSERT_TRUE(WaitFor([&] { return kit.paneText().contains(QStringLiteral("Cannot read file ")); }));
    EXPECT_TRUE(kit.paneText().contains(QStringLiteral("Cannot read file %1:\n").arg(path("missing.txt"))));
}

TEST_F(NotebookFile, BundlePartRoundTripsLatin1OnAWorkerOnly)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // Eight bytes that stand for the parts before the notebook's. The offset of 8 used below must
    // leave them untouched.
    file.write("HEADER--");
    NotebookKit kit;
    kit.notebook->setPlainText(QStringLiteral("line \u00b5V 25\u00b0C\nprice \u20ac\n"));

    qint64 written = -1;
    // These calls are made on the GUI thread, where both directions must return false; the same
    // calls succeed from a worker further down.
    EXPECT_FALSE(kit.notebook->saveBundle(&file, 8, written)) << "refused on the GUI thread";
    EXPECT_FALSE(kit.notebook->loadBundle(&file, 8, 4));
    bool saved = false;
    OnWorker([&] { saved = kit.notebook->saveBundle(&file, 8, written); });
    ASSERT_TRUE(saved);
    // Latin-1 has one byte per character and no euro sign, which becomes "?". The lines take 13
    // and 8 bytes, 21 in all. The split after \xB0 keeps the "C" out of the hex escape.
    const QByteArray expected = QByteArray("line \xB5V 25\xB0" "C\nprice ?\n");
    EXPECT_EQ(written, expected.size());
    EXPECT_EQ(kit.notebook->partLength(), expected.size());
    file.seek(0);
    EXPECT_EQ(file.readAll(), QByteArray("HEADER--") + expected);

    kit.notebook->setPlainText(QStringLiteral("other"));
    bool loaded = false;
    OnWorker([&] { loaded = kit.notebook->loadBundle(&file, 8, expected.size()); });
    ASSERT_TRUE(loaded);
    kit.notebook->endLine();  // the loaded text shows with the next line end
    // One line end comes from the loaded text, the other from endLine(). The "?" stays, as the
    // euro sign was lost when saving.
    EXPECT_EQ(kit.text(), QStringLiteral("line \u00b5V 25\u00b0C\nprice ?\n\n"));

    // A length beyond the file's end, a closed file or a failed seek are refused.
    bool longer = true, beyond = true, closed = true;
    // The file holds 8 + 21 = 29 bytes, so 22 bytes from offset 8 reach one past its end. The
    // flags start as true, so a call that never ran would fail the checks too.
    OnWorker([&] {
        longer = kit.notebook->loadBundle(&file, 8, expected.size() + 1);
        beyond = kit.notebook->loadBundle(&file, 1 << 30, 0);
        // This QFile only has a name and is never opened. The || makes the flag true if either
        // direction accepts it.
        QFile shut(file.fileName());
        qint64 n = 0;
        closed = kit.notebook->saveBundle(&shut, 0, n) || kit.notebook->loadBundle(&shut, 0, 1);
    });
    EXPECT_FALSE(longer);
    EXPECT_FALSE(beyond);
    EXPECT_FALSE(closed);

    // An empty part clears the notebook.
    OnWorker([&] { loaded = kit.notebook->loadBundle(&file, 8, 0); });
    EXPECT_TRUE(loaded);
    ASSERT_TRUE(WaitFor([&] { return kit.text().isEmpty(); }));
}

namespace {
// Going from 1 to 2 by compare-exchange lets the job run once, however often the queue calls
// RunCoreJob; in state 0, 2 or 3 a call does nothing. gCoreJob must be set before the state
// becomes 1, since from then on the other thread may call it.
std::atomic<int> gCoreJobState{0};  // 0 none, 1 waiting to run, 2 running, 3 done
std::function<void()> gCoreJob;
void RunCoreJob()
{
    int expected = 1;
    if (gCoreJobState.compare_exchange_strong(expected, 2)) {
        gCoreJob();
        gCoreJobState = 3;
    }
}
}  // namespace

// The bundle's thread waits for the GUI thread's text while the GUI thread quits and waits
// for that thread: the quit must keep serving the hand-over.
TEST_F(NotebookFile, BundleSaveWhileTheProgramQuits)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    NotebookKit kit;
    kit.notebook->setPlainText(QStringLiteral("kept at quit\n"));
    // The complete table is kept and only one entry of a copy is replaced, so the other entries
    // work as before and everything can be put back at the end.
    const CoreEntries::Table saved = CoreEntries::Get();
    CoreEntries::Table t = saved;
    t.processCoreEvents = &RunCoreJob;
    CoreEntries::Install(t);
    bool ok = false;
    int64_t written = 0;
    // The job holds references to locals of this test, so it must be over before they go out of
    // scope; shutdownCore() returning with state 3 is the check for that.
    gCoreJob = [&] { ok = Notebook::BundleSave(&file, 0, written); };
    {
        ActionQueue queue;
        queue.startQueue(true);
        gCoreJobState = 1;
        // The GUI thread does not serve events until it quits.
        while (gCoreJobState.load() < 2)
            std::this_thread::yield();
        // Called once the job has started, so the save needs this thread while this thread waits
        // for the queue. If the quit waited without serving the hand-over, neither side could go
        // on and the test would hang.
        queue.shutdownCore();
        EXPECT_EQ(gCoreJobState.load(), 3);
    }
    CoreEntries::Install(saved);
    gCoreJobState = 0;
    EXPECT_TRUE(ok);
    EXPECT_EQ(written, 13);
    file.seek(0);
    EXPECT_EQ(file.readAll(), QByteArray("kept at quit\n"));
}

TEST_F(NotebookFile, SettingsAndTheirLimits)
{
    const QString ini = path(QStringLiteral("settings.ini"));
    CoreDialog::setSettingsFileOf(nullptr);
    {
        // The inner scope matters: QSettings writes its values to the file at the latest when it
        // is destroyed, before the kit reads them.
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Notebook/blockCount"), -1);
        s.setValue(QStringLiteral("Notebook/fontSize"), 14);
        s.setValue(QStringLiteral("Notebook/clearOnSave"), false);
        s.setValue(QStringLiteral("Notebook/showLines"), true);
    }
    // The callback captures nothing, so the path lives in a static. It is assigned separately
    // because a static's initializer runs only the first time.
    static QString gIni;
    gIni = ini;
    CoreDialog::setSettingsFileOf([] { return gIni; });
    {
        NotebookKit kit;
        kit.notebook->window()->readSettings();
        EXPECT_EQ(kit.notebook->bufferLength(), -1) << "-1 is not applied";
        EXPECT_EQ(kit.notebook->fontSize(), 14);
        EXPECT_EQ(kit.notebook->font().pointSize(), 14);
        EXPECT_FALSE(kit.notebook->clearOnSave());
        // autoStore isn't in the file, so this is the value that holds when the key is absent.
        EXPECT_TRUE(kit.notebook->autoStore());
        EXPECT_TRUE(kit.notebook->showLines());
    }
    QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("Notebook/blockCount"), 500);
    {
        NotebookKit kit;
        kit.notebook->window()->readSettings();
        EXPECT_EQ(kit.notebook->bufferLength(), 500);
        // 600 lines against a limit of 500: the document drops old blocks as new ones come in and
        // stays at the limit.
        for (int i = 0; i < 600; ++i)
            kit.notebook->appendLine(QString::number(i));
        EXPECT_EQ(kit.notebook->document()->blockCount(), 500);

        int min = -1, max = -1;
        // Must be set up before newFontSize(), which doesn't return until its dialog is closed.
        // The limits start at -1, so they also show whether the dialog came up at all.
        AnswerNextModal([&](QWidget* w) {
            auto* dlg = qobject_cast<QInputDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            min = dlg->intMinimum();
            max = dlg->intMaximum();
            dlg->setIntValue(20);
            dlg->accept();
        });
        kit.notebook->newFontSize();
        EXPECT_EQ(min, 7);
        EXPECT_EQ(max, 96);
        EXPECT_EQ(kit.notebook->fontSize(), 20);
        EXPECT_EQ(kit.notebook->notebookMenu()->actions().last()->text(), QStringLiteral("Font Size... (20)"));
    }
    // The file named by gIni goes away with the scratch folder, so later tests must not be sent to
    // it.
    CoreDialog::setSettingsFileOf(nullptr);
}

TEST_F(NotebookFile, ToggleViewShowsThePaneInPlaceOfTheText)
{
    NotebookKit kit;
    // isVisible() is true only when the parents are shown as well, so without this the checks for
    // a visible pane or text would fail in either view.
    kit.notebook->window()->show();
    kit.notebook->toggleView(true);
    EXPECT_TRUE(kit.pane->isVisible());
    EXPECT_FALSE(kit.notebook->isVisible());
    kit.notebook->toggleView(false);
    EXPECT_FALSE(kit.pane->isVisible());
    EXPECT_TRUE(kit.notebook->isVisible());
}

// What the quit asks to save: text the user typed since the last save, not the lines the
// program writes itself.
TEST_F(NotebookFile, TypedTextSinceTheLastSaveIsWhatTheQuitAsksFor)
{
    NotebookKit kit;
    Notebook::WriteLine("a line of the core", 18);
    // The line has to be in the text before typedSinceSave() is asked, or the check would pass on
    // an empty notebook and prove nothing.
    ASSERT_TRUE(WaitFor([&] { return kit.text().contains("a line of the core"); }));
    EXPECT_FALSE(kit.notebook->typedSinceSave());
    bool cancel = false;
    kit.notebook->askToSave(&cancel);
    EXPECT_FALSE(cancel) << "the core's own lines were asked for";

    kit.notebook->moveCursor(QTextCursor::End);
    // Sends real key events, the way a user's typing arrives; text put in through the program's
    // own calls doesn't count as typed.
    QTest::keyClicks(kit.notebook.get(), "typed");
    EXPECT_TRUE(kit.notebook->typedSinceSave());
    ASSERT_TRUE(kit.notebook->saveFile(path("notes.txt")));
    EXPECT_FALSE(kit.notebook->typedSinceSave());
    EXPECT_TRUE(bytes(path("notes.txt")).contains("typed"));
}
