// Grabs the notebook window to PNGs for a person to look at (run under a real display server
// to see real fonts): once with some lines, once with the error pane holding an error and a
// critical entry. The pictures are never compared with stored ones.
#include "NotebookTestKit.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(NotebookScreenshot, TextAndErrorPane)
{
    NotebookKit kit;
    kit.notebook->start();
    kit.notebook->appendLine(QStringLiteral("Series 1: 10 sweeps stored"));
    Notebook::WriteString("Rseries ", 7);
    Notebook::WriteEngineering(5.2e6, 10, 8);
    Notebook::WriteString("Ohm", 2);
    Notebook::WriteLn();
    emit kit.notebook->sigErrLine(QStringLiteral("StimGen.Segment: illegal segment class."));
    kit.notebook->appendLine(QStringLiteral("Temperature 21.5 \u00b0C"));
    NoteDialog* window = kit.notebook->window();
    window->resize(760, 360);
    window->show();
    const QString dir = qEnvironmentVariable("QG_SCREENSHOT_DIR", QDir::tempPath());
    const QString text = dir + QStringLiteral("/notebook-text.png");
    ASSERT_TRUE(window->grab().save(text));
    EXPECT_GT(QFileInfo(text).size(), 0);

    Notebook::WriteError("Bundle: file not found", 21);
    Notebook::WriteCritical("Amplifier: no connection", 23);
    ASSERT_TRUE(WaitFor([&] { return kit.pane->document()->blockCount() == 3; }));
    kit.notebook->toggleView(true);
    if (QToolButton* b = kit.notebook->toolButton("Notebook_RLog")) {
        b->show();
        b->setChecked(true);
    }
    QApplication::processEvents();
    const QString pane = dir + QStringLiteral("/notebook-errors.png");
    ASSERT_TRUE(window->grab().save(pane));
    EXPECT_GT(QFileInfo(pane).size(), 0);
}
