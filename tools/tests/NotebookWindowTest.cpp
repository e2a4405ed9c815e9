// The notebook window in a control pool: its form, its menu and the bindings of start.
#include "NotebookTestKit.h"

#include "app/Action.h"
#include "app/ActionPool.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(NotebookWindow, FormMenuAndBindingsOfStart)
{
    ActionPool pool;
    pool.loadFunctions("Quellograph.glp");  // the program's built-in table of control keys
    ASSERT_TRUE(pool.actionOf("Notebook_Trash"));
    ErrorLog pane;
    auto* notebook = new Notebook(&pool, &pane);
    NoteDialog* window = notebook->window();
    pool.registerDialog(window);
    for (QMenu* m : {notebook->notebookMenu(), notebook->editorMenu(), notebook->finderMenu()}) {
        pool.registerMenu(m->objectName().toLatin1(), m);
        pool.registerDialog(m);
    }
    pool.primePool(true);
    QMetaObject::invokeMethod(notebook, "guiReady");
    notebook->start();

    EXPECT_EQ(window->objectName(), QStringLiteral("Notebook"));
    QStringList buttons;
    for (const char* key : {"Notebook_File", "Notebook_Edit", "Notebook_Find", "Notebook_Scientific",
                            "Notebook_RLog", "Notebook_Trash"})
        if (notebook->toolButton(key))
            buttons << QString::fromLatin1(key);
    EXPECT_EQ(buttons.size(), 6);
    EXPECT_EQ(notebook->toolButton("Notebook_File")->menu(), notebook->notebookMenu());
    QStringList items;
    for (QAction* a : notebook->notebookMenu()->actions())
        if (!a->isSeparator())
            items << a->objectName();
    EXPECT_EQ(items, (QStringList{"Notebook_Save", "Notebook_SaveAs", "Notebook_Merge", "Notebook_Print",
                                  "Notebook_ClearwhenSaved", "Notebook_AutoStore", "Notebook_SetLength",
                                  "Notebook_LineNumbers", "Notebook_FontSize"}));

    // start: a date line and an empty line under the day's name.
    EXPECT_EQ(notebook->toPlainText().split(QLatin1Char('\n')).size(), 3) << notebook->toPlainText().toStdString();
    EXPECT_EQ(window->windowTitle(), notebook->defaultName());

    // The trash button starts a new notebook; the log button shows the error pane.
    notebook->appendLine(QStringLiteral("old"));
    notebook->toolButton("Notebook_Trash")->click();
    EXPECT_FALSE(notebook->toPlainText().contains(QStringLiteral("old")));
    window->show();
    notebook->toolButton("Notebook_RLog")->setVisible(true);
    notebook->toolButton("Notebook_RLog")->click();
    EXPECT_TRUE(pane.isVisible());
    EXPECT_FALSE(notebook->isVisible());

    // Menu toggles reach the flags; the line limit shows in its item.
    QAction* clearWhenSaved = pool.menuAction("Notebook_ClearwhenSaved");
    ASSERT_TRUE(clearWhenSaved);
    EXPECT_TRUE(clearWhenSaved->isChecked());
    clearWhenSaved->trigger();
    EXPECT_FALSE(notebook->clearOnSave());
    notebook->setBufferLength(250);
    EXPECT_EQ(pool.menuAction("Notebook_SetLength")->text(), QStringLiteral("Set Length... (250)"));
    delete notebook;
    EXPECT_EQ(Notebook::instance(), nullptr);
}
