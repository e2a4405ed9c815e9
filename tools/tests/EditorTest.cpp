// The editor's writing road (pieces, line ends, threads, trimming) and its keys.
#include "NotebookTestKit.h"
#include "tools/Finder.h"

#include <QAction>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

// Drives an Editor, mostly the notebook of a NotebookKit, through its calls, signals and key
// presses, and checks the resulting document, formats and status line. Text arrives as pieces that
// are held back until a line end, and each finished line leaves an empty block after it, so block
// counts here are one higher than the lines written. Calls that open a modal dialog block until it
// closes, so AnswerNextModal has to be armed before them.
TEST(Editor, PiecesFromAWorkerShowOnlyWhenTheLineEnds)
{
    NotebookKit kit;
    Editor& ed = *kit.notebook;
    std::atomic<bool> piecesSent{false};
    std::atomic<bool> goOn{false};
    std::thread worker([&] {
        ed.appendText(QStringLiteral("a"));
        ed.appendText(QStringLiteral("b"));
        piecesSent = true;
        while (!goOn)
            std::this_thread::yield();
        ed.endLine();
        for (int i = 0; i < 200; ++i)
            ed.appendLine(QStringLiteral("n%1").arg(i));
    });
    // No events run in this loop, so appendText must return on the worker without waiting for the
    // GUI thread; otherwise both threads would stand still here.
    while (!piecesSent)
        std::this_thread::yield();
    // The pieces have been delivered but no line has ended: nothing shows.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_EQ(kit.text(), QString());
    goOn = true;
    // One line joined from the two pieces, 200 numbered lines and the empty last one: 1 + 200 + 1
    // = 202.
    ASSERT_TRUE(WaitFor([&] { return kit.lines().size() == 202; }));
    worker.join();
    const QStringList lines = kit.lines();
    EXPECT_EQ(lines.first(), QStringLiteral("ab"));
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(lines.at(i + 1), QStringLiteral("n%1").arg(i));
    EXPECT_EQ(lines.last(), QString());
}

TEST(Editor, BufferLengthKeepsTheNewestLines)
{
    NotebookKit kit;
    QSignalSpy length(kit.notebook.get(), &Editor::sigBlockCount);
    kit.notebook->setBufferLength(3);
    ASSERT_EQ(length.count(), 1);
    for (int i = 1; i <= 5; ++i)
        kit.notebook->appendLine(QStringLiteral("L%1").arg(i));
    // The empty last block counts towards the limit. Five lines make six blocks, and cutting to 3
    // leaves L4, L5 and the empty one.
    EXPECT_EQ(kit.notebook->document()->blockCount(), 3);
    EXPECT_EQ(kit.lines(), (QStringList{"L4", "L5", ""}));
    // QTextDocument turns its undo history off when its own maximumBlockCount is set, so the limit
    // has to be kept in a way that leaves undo on.
    EXPECT_TRUE(kit.notebook->isUndoRedoEnabled());
}

// A view six lines high that has been written twenty lines shows the newest line at its bottom
// with the five before it above, not the newest line alone at its top.
TEST(Editor, NewLinesFillTheViewUpToItsBottom)
{
    Editor ed;
    const int line = ed.fontMetrics().lineSpacing();
    // The difference between the editor's and the viewport's height is what surrounds the text;
    // adding it makes the viewport itself six lines high, plus 2 pixels.
    ed.resize(400, 6 * line + ed.height() - ed.viewport()->height() + 2);
    ed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    // Counted from the real viewport, since the window may not get exactly the height asked for.
    const int shown = ed.viewport()->height() / line;
    ASSERT_GE(shown, 5);
    for (int i = 1; i <= 20; ++i) {
        ed.appendLine(QStringLiteral("L%1").arg(i));
        ASSERT_TRUE(WaitFor([&] { return ed.document()->blockCount() == i + 1; }));
        const QTextBlock top = ed.cursorForPosition(QPoint(2, 2)).block();
        // While the text is shorter than the view this point lies below it, and cursorForPosition
        // then gives the nearest block, which is the last one.
        const QTextBlock bottom = ed.cursorForPosition(QPoint(2, shown * line - 2)).block();
        // The empty line after the newest one is the last in view; the first lines in view
        // are those before it, as many as fit.
        EXPECT_EQ(bottom.blockNumber(), i) << i;
        // With six lines shown, block 0 stays on top up to i = 5; at i = 20 the top is block 15
        // and the bottom block 20.
        EXPECT_EQ(top.blockNumber(), std::max(0, i + 1 - shown)) << i;
    }
}

TEST(Editor, BufferLengthDialogLimitsAndCancel)
{
    NotebookKit kit;
    kit.notebook->setBufferLength(7);
    // Neither limit can be -1, so the checks below also fail if the dialog never opens.
    int min = -1, max = -1;
    AnswerNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        min = dlg->intMinimum();
        max = dlg->intMaximum();
        EXPECT_EQ(dlg->labelText(), QStringLiteral("Maximum number of lines:"));
        dlg->reject();
    });
    // An argument of 0 asks the user for the length instead of setting it. Rejecting the dialog
    // must leave the 7 in force.
    kit.notebook->setBufferLength(0);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100000);
    EXPECT_EQ(kit.notebook->bufferLength(), 7);
    AnswerNextModal([](QWidget* w) {
        auto* dlg = qobject_cast<QInputDialog*>(w);
        dlg->setIntValue(0);
        dlg->accept();
    });
    kit.notebook->setBufferLength(0);
    // A 0 accepted in the dialog is a value like the others and is stored, without asking again.
    EXPECT_EQ(kit.notebook->bufferLength(), 0);
}

TEST(Editor, TabFillsToTheNextMultipleOfThree)
{
    const struct {
        const char* before;
        int blanks;
    } cases[] = {{"", 3}, {"a", 2}, {"ab", 1}, {"abc", 3}, {"abcd", 2}};
    for (const auto& c : cases) {
        NotebookKit kit;
        kit.notebook->setPlainText(QString::fromLatin1(c.before));
        // setPlainText leaves the cursor at the start, where Tab would put its blanks before the
        // text.
        kit.notebook->moveCursor(QTextCursor::End);
        QTest::keyClick(kit.notebook.get(), Qt::Key_Tab);
        EXPECT_EQ(kit.text(), QString::fromLatin1(c.before) + QString(c.blanks, QLatin1Char(' '))) << c.before;
    }
}

TEST(Editor, ErrorLineIsWhiteOnBlackAndTextModeReturnsToNormal)
{
    NotebookKit kit;
    emit kit.notebook->sigErrLine(QStringLiteral("bad"));
    kit.notebook->appendLine(QStringLiteral("fine"));
    EXPECT_FALSE(kit.notebook->textMode());
    const QTextBlock bad = kit.notebook->document()->firstBlock();
    ASSERT_EQ(bad.text(), QStringLiteral("bad"));
    const QTextCharFormat f = bad.begin().fragment().charFormat();
    EXPECT_EQ(f.background().color(), QColor(Qt::black));
    EXPECT_EQ(f.foreground().color(), QColor(Qt::white));
    const QTextCharFormat g = bad.next().begin().fragment().charFormat();
    // A format without a background also reports black as its colour, so this passes only if the
    // normal line carries a background of its own.
    EXPECT_NE(g.background().color(), QColor(Qt::black));
}

TEST(Editor, ReplaceAndClearAndStatusLine)
{
    NotebookKit kit;
    Editor& ed = *kit.notebook;
    emit ed.sigReplace(QStringLiteral("first"));
    EXPECT_EQ(kit.text(), QStringLiteral("first"));
    ed.appendText(QStringLiteral("pending"));
    ed.clearAll();
    ed.endLine();
    // The line end after the clear finishes an empty line: no "pending", just the line break.
    EXPECT_EQ(kit.text(), QStringLiteral("\n")) << "pending pieces go with the clear";

    ed.setPlainText(QStringLiteral("one\ntwo\nthree"));
    ed.enableCursPos(true);
    QTextCursor c(ed.document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
    ed.setTextCursor(c);
    EXPECT_EQ(ed.statusLine()->text(), QStringLiteral("line: 2; column: 3"));
    ed.showStatus(QStringLiteral("hello"));
    EXPECT_EQ(ed.statusLine()->selectedText(), QStringLiteral("hello"));
    // Without a text the status line goes back to the cursor position, as long as enableCursPos is
    // on.
    ed.showStatus();
    EXPECT_EQ(ed.statusLine()->text(), QStringLiteral("line: 2; column: 3"));
    ed.enableCursPos(false);
    EXPECT_TRUE(ed.statusLine()->text().isEmpty());
}

TEST(Editor, GoToLineAsksWithinTheDocument)
{
    NotebookKit kit;
    kit.notebook->setPlainText(QStringLiteral("a\nb\nc\nd"));
    int max = -1;
    AnswerNextModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        max = dlg->intMaximum();
        EXPECT_EQ(dlg->intMinimum(), 1);
        dlg->setIntValue(4);
        dlg->accept();
    });
    // Called by name, so renaming the slot still compiles; max would then stay at -1 and fail the
    // check below.
    QMetaObject::invokeMethod(kit.notebook.get(), "goToLine");
    EXPECT_EQ(max, 4);
    EXPECT_EQ(kit.notebook->textCursor().blockNumber(), 3);
    EXPECT_EQ(kit.notebook->textCursor().positionInBlock(), 0);
}

TEST(Editor, MenusCarryTheirControlKeys)
{
    NotebookKit kit;
    QStringList names;
    for (QMenu* m : {kit.notebook->editorMenu(), kit.notebook->finderMenu()})
        for (QAction* a : m->actions())
            if (!a->isSeparator())
                names << a->objectName();
    // The order counts as well as the names: the next test takes Find Same by its index in the
    // Finder menu.
    EXPECT_EQ(names, (QStringList{"Notebook_Undo", "Notebook_Redo", "Notebook_Cut", "Notebook_Copy",
                                  "Notebook_Paste", "Notebook_Clear", "Notebook_SelectAll", "Finder_Find",
                                  "Finder_FindSame", "Finder_FindSelection", "Finder_Replace",
                                  "Finder_ReplaceSame"}));
    EXPECT_EQ(kit.notebook->editorMenu()->objectName(), QStringLiteral("Editor"));
    EXPECT_EQ(kit.notebook->finderMenu()->objectName(), QStringLiteral("Finder"));
}

TEST(Editor, ShortcutsMatchTheKeyPressWithItsOwnModifiers)
{
    NotebookKit kit;
    QAction* findSame = kit.notebook->finderMenu()->actions().at(1);
    ASSERT_EQ(findSame->objectName(), QStringLiteral("Finder_FindSame"));
    findSame->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    QSignalSpy fired(findSame, &QAction::triggered);
    kit.notebook->show();
    QTest::keyClick(kit.notebook.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(fired.count(), 1);
    // A plain letter right after the Ctrl key is text, not the shortcut.
    QTest::keyClick(kit.notebook.get(), Qt::Key_F, Qt::NoModifier, -1);
    EXPECT_EQ(fired.count(), 1);
    // The second press must still arrive as text, so it may be neither taken by the shortcut nor
    // swallowed.
    EXPECT_EQ(kit.text(), QStringLiteral("f"));
}
