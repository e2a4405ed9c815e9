// The find and replace dialog: the options word, repeated searches and Replace All.
#include "NotebookTestKit.h"
#include "tools/Finder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Opens a notebook with a given text and drives its Finder through the dialog, as a user would, or
// through findNext, which repeats the last confirmed search. The first argument of findNext asks
// for a replacement, the second turns the direction round for that call. Results are read from the
// cursor's selection, the document text and the messages the finder emits. The finder and its
// options live as long as the kit, so each case that needs fresh options builds its own.
struct FinderKit : NotebookKit {
    Finder& finder = *notebook->finder();
    // Has to stay below finder, because members are initialised in the order of their declaration.
    QSignalSpy messages{&finder, &Finder::sigMessage};

    explicit FinderKit(const QString& text)
    {
        notebook->setPlainText(text);
        notebook->moveCursor(QTextCursor::Start);
    }
    // Runs the find dialog with the search text and the given check boxes, and presses Find.
    void confirmFind(const QString& what, bool ignoreCase = false, bool backwards = false)
    {
        // Armed before runFind, which does not return until the dialog closes; the captured
        // arguments are therefore still alive when the answer runs.
        AnswerNextModal([&](QWidget*) {
            finder.findText()->setEditText(what);
            finder.caseOption()->setChecked(ignoreCase);
            finder.backOption()->setChecked(backwards);
            QTest::mouseClick(finder.findButton(), Qt::LeftButton);
        }, &finder);
        finder.runFind();
    }
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.last().at(0).toString(); }
    int selStart() const { return notebook->textCursor().selectionStart(); }
    QString selected() const { return notebook->textCursor().selectedText(); }
};

}  // namespace

TEST(Finder, FormAndUnsetOptions)
{
    FinderKit k(QStringLiteral("abc abc"));
    EXPECT_EQ(k.finder.objectName(), QStringLiteral("FindDialog"));
    EXPECT_EQ(k.finder.windowTitle(), QStringLiteral("Search in File"));
    // 0xFFFF marks that no dialog has been confirmed yet, so it must not be read as a set of
    // option bits.
    EXPECT_EQ(k.finder.options(), 0xFFFF);
    // Find Same and Replace Same before any dialog was confirmed: nothing at all.
    EXPECT_FALSE(k.finder.findNext(false, false));
    EXPECT_FALSE(k.finder.findNext(true, false));
    // Stays silent here, unlike a search that ran and found nothing, which reports "no match
    // found".
    EXPECT_EQ(k.messages.count(), 0);
    EXPECT_EQ(k.text(), QStringLiteral("abc abc"));
    EXPECT_FALSE(k.notebook->textCursor().hasSelection());
}

TEST(Finder, FindDialogSetsOptionsAndSearches)
{
    const struct {
        bool ignoreCase;
        int options;
        int firstMatch;
    } cases[] = {{false, 0x2, 8}, {true, 0x0, 0}};
    for (const auto& c : cases) {
        FinderKit k(QStringLiteral("ABC xyz abc"));
        k.confirmFind(QStringLiteral("abc"), c.ignoreCase);
        EXPECT_EQ(k.finder.options(), c.options);
        EXPECT_EQ(k.selStart(), c.firstMatch);
        EXPECT_EQ(k.selected().toLower(), QStringLiteral("abc"));
    }
}

TEST(Finder, ReversedSearchIsForOneSearchOnly)
{
    FinderKit k(QStringLiteral("x1 x2 x3"));
    k.confirmFind(QStringLiteral("x"));
    EXPECT_EQ(k.selStart(), 0);
    EXPECT_TRUE(k.finder.findNext(false, false));
    EXPECT_TRUE(k.finder.findNext(false, false));
    // The matches lie at 0, 3 and 6, and two repeats lead from the first to the last.
    EXPECT_EQ(k.selStart(), 6);
    EXPECT_TRUE(k.finder.findNext(false, true));  // Shift held
    EXPECT_EQ(k.selStart(), 3);
    // The reversal must not stay in the stored options, or the next plain repeat would go on
    // backwards to 0 instead of forwards to 6.
    EXPECT_EQ(k.finder.options() & Finder::kBackward, 0);
    EXPECT_TRUE(k.finder.findNext(false, false));
    EXPECT_EQ(k.selStart(), 6);
}

TEST(Finder, NoMatchLeavesCursorAndSelection)
{
    FinderKit k(QStringLiteral("one two"));
    k.confirmFind(QStringLiteral("two"));
    ASSERT_EQ(k.selected(), QStringLiteral("two"));
    const QTextCursor before = k.notebook->textCursor();
    // "two" is the last match and already selected. The search does not wrap round to the top, so
    // it fails and leaves both ends of the selection where they were.
    EXPECT_FALSE(k.finder.findNext(false, false));
    EXPECT_EQ(k.lastMessage(), QStringLiteral("no match found"));
    EXPECT_EQ(k.notebook->textCursor().anchor(), before.anchor());
    EXPECT_EQ(k.notebook->textCursor().position(), before.position());
}

TEST(Finder, ReplaceAllTerminatesAndCounts)
{
    const struct {
        const char* text;
        const char* find;
        const char* with;
        const char* result;
        int count;
    } cases[] = {
        {"cat cat cat", "cat", "concatenate", "concatenate concatenate concatenate", 3},
        {"aaa", "a", "", "", 3},
        {"nothing here", "zzz", "y", "nothing here", 0},
    };
    for (const auto& c : cases) {
        FinderKit k(QString::fromLatin1(c.text));
        k.notebook->moveCursor(QTextCursor::End);  // Replace All starts at the top anyway
        AnswerNextModal([&](QWidget*) {
            k.finder.findText()->setEditText(QString::fromLatin1(c.find));
            k.finder.replaceText()->setEditText(QString::fromLatin1(c.with));
            QTest::mouseClick(k.finder.repAButton(), Qt::LeftButton);
        }, &k.finder);
        k.finder.runReplace();
        EXPECT_EQ(k.text(), QString::fromLatin1(c.result)) << c.text;
        EXPECT_EQ(k.lastMessage(), QStringLiteral("Replaced: %1").arg(c.count)) << c.text;
        // Both bits belong to the finished run; the request bit left set would carry Replace All
        // over into the next repeat.
        EXPECT_EQ(k.finder.options() & (Finder::kBackward | Finder::kReplaceAllRequest), 0);
    }
}

TEST(Finder, ReplaceSameReplacesTheNextMatchAndSelectsIt)
{
    FinderKit k(QStringLiteral("red green red"));
    AnswerNextModal([&](QWidget*) {
        k.finder.findText()->setEditText(QStringLiteral("red"));
        k.finder.replaceText()->setEditText(QStringLiteral("blue"));
        QTest::mouseClick(k.finder.replButton(), Qt::LeftButton);
    }, &k.finder);
    k.finder.runReplace();
    EXPECT_EQ(k.text(), QStringLiteral("blue green red"));
    EXPECT_EQ(k.selected(), QStringLiteral("blue"));
    // Goes on behind the selected "blue", so the next "red" is the one at 11, which becomes "blue"
    // in turn.
    EXPECT_TRUE(k.finder.findNext(true, false));
    EXPECT_EQ(k.text(), QStringLiteral("blue green blue"));
}

TEST(Finder, FindSelectionPutsTheSelectionOnTop)
{
    FinderKit k(QStringLiteral("alpha beta alpha"));
    k.finder.findSelection();
    // The kit leaves the cursor at the start with nothing selected, so there is nothing to search
    // for and just the message appears.
    EXPECT_EQ(k.lastMessage(), QStringLiteral("No selection active"));
    k.finder.findText()->addItem(QStringLiteral("alpha"));
    QTextCursor c = k.notebook->textCursor();
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    k.notebook->setTextCursor(c);
    k.finder.findSelection();
    EXPECT_EQ(k.finder.findText()->itemText(0), QStringLiteral("alpha"));
    EXPECT_EQ(k.finder.findText()->count(), 2);
    // The search starts behind the selected word, so it finds the second "alpha", at 11, and not
    // the selection itself.
    EXPECT_EQ(k.selStart(), 11);
    EXPECT_EQ(k.finder.options() & Finder::kBackward, 0);
}

TEST(Finder, LineNumberSearch)
{
    FinderKit k(QStringLiteral("l1\nl2\nl3"));
    AnswerNextModal([&](QWidget*) {
        k.finder.lineOption()->setChecked(true);
        EXPECT_TRUE(k.finder.lineNo()->isVisibleTo(&k.finder));
        // The largest line number offered follows the document, which has three lines here.
        EXPECT_EQ(k.finder.lineNo()->maximum(), 3);
        k.finder.lineNo()->setValue(2);
        QTest::mouseClick(k.finder.findButton(), Qt::LeftButton);
    }, &k.finder);
    k.finder.runFind();
    EXPECT_EQ(k.notebook->textCursor().blockNumber(), 1);
    // Beyond the last line the cursor stays.
    k.finder.lineNo()->setRange(1, 100000);
    // The range was widened first because a spin box cuts a value to its maximum, and 9 would have
    // become 3.
    k.finder.lineNo()->setValue(9);
    EXPECT_TRUE(k.finder.findNext(false, false));
    EXPECT_EQ(k.notebook->textCursor().blockNumber(), 1);
}
