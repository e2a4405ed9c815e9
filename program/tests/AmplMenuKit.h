#pragma once
// The amplifier menu as a user reaches it: the Amplifier window opened from the Windows menu,
// a click on the amplifier menu's title on the window's menu bar, then a click on the entry
// (through its submenu's entry where the path names one, "Test and Calibrate/Full Test").
#include "program/tests/ProgramRunKit.h"

#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace AmplMenuKit {

using namespace ProgramRunKit;

// The menu bar of a window, its menu of that title opened with a click on the title, and the
// entry of that path clicked in the open menu. `seen` gets the open menu's entries; with an
// empty path the menu is only looked at and closed again.
inline void ChooseFromMenuBar(QWidget* window, const QString& title, const QString& entry, QStringList* seen = nullptr)
{
    QMenuBar* bar = window->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr) << "the window has no menu bar";
    ASSERT_TRUE(WaitFor([bar] { return bar->isVisible(); })) << "the menu bar is not shown";
    QAction* titleAction = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        for (QAction* a : bar->actions())
            if (a->text() == title && a->isVisible())
                titleAction = a;
        return titleAction != nullptr;
    })) << "no menu " << title.toStdString() << " on the menu bar";
    QMenu* menu = titleAction->menu();
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(titleAction).center());
    ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); })) << "the menu did not open";
    if (entry.isEmpty()) {
        if (seen)
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    *seen << a->text();
        menu->hide();
        return;
    }
    // An entry of a submenu is reached through the submenu's own entry, clicked open.
    QMenu* holder = menu;
    QAction* target = nullptr;
    const QStringList path = entry.split('/');
    for (int level = 0; level < path.size(); ++level) {
        target = nullptr;
        for (QAction* a : holder->actions()) {
            if (seen && level == 0 && !a->isSeparator())
                *seen << a->text();
            if (a->text() == path[level] && a->isVisible())
                target = a;
        }
        ASSERT_NE(target, nullptr) << "no entry " << path[level].toStdString();
        ASSERT_TRUE(WaitFor([target] { return target->isEnabled(); })) << path[level].toStdString() << " is disabled";
        if (level + 1 < path.size()) {
            QMenu* sub = target->menu();
            ASSERT_NE(sub, nullptr) << path[level].toStdString() << " has no submenu";
            // The pointer on the entry opens its submenu after the menu's delay; a click opens
            // it at once, and the arrow key opens that of the entry under the pointer.
            const QPoint at = holder->actionGeometry(target).center();
            QTest::mouseMove(holder, at);
            if (!WaitFor([sub] { return sub->isVisible(); }, 2000))
                QTest::mouseClick(holder, Qt::LeftButton, Qt::NoModifier, at);
            if (!WaitFor([sub] { return sub->isVisible(); }, 2000)) {
                holder->setActiveAction(target);
                QTest::keyClick(holder, Qt::Key_Right);
            }
            ASSERT_TRUE(WaitFor([sub] { return sub->isVisible(); })) << "the submenu did not open";
            holder = sub;
        }
    }
    QTest::mouseClick(holder, Qt::LeftButton, Qt::NoModifier, holder->actionGeometry(target).center());
}

// The title of the amplifier menu on the Amplifier window's menu bar (empty when none).
inline QString AmplifierMenuTitle()
{
    QWidget* window = Window("Amplifier");
    QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
    return bar && !bar->actions().isEmpty() ? bar->actions().first()->text() : QString();
}

// The Amplifier window opened from the Windows menu (when it is not shown yet), then the entry
// of the amplifier menu on its menu bar.
inline void ChooseAmplifierMenuEntry(const QString& entry, QStringList* seen = nullptr)
{
    if (!Shown("Amplifier")) {
        QAction* open = ProgramStart::program()->menuAction("Windows_Amplifier");
        ASSERT_NE(open, nullptr);
        open->trigger();
    }
    ASSERT_TRUE(WaitFor([] { return Shown("Amplifier"); })) << "no Amplifier window";
    QString title;
    ASSERT_TRUE(WaitFor([&title] { return !(title = AmplifierMenuTitle()).isEmpty(); }))
        << "no amplifier menu on the Amplifier window";
    ChooseFromMenuBar(Window("Amplifier"), title, entry, seen);
}

// The amplifier menu's "Initialize ..." entry (its text names the amplifier) chosen by clicks.
inline void ChooseInitializeFromTheAmplifierMenu()
{
    QStringList entries;
    ASSERT_NO_FATAL_FAILURE(ChooseAmplifierMenuEntry(QString(), &entries));
    QString entry;
    for (const QString& e : entries)
        if (e.startsWith("Initialize "))
            entry = e;
    ASSERT_FALSE(entry.isEmpty()) << "no Initialize in the amplifier menu: " << entries.join('|').toStdString();
    ChooseAmplifierMenuEntry(entry);
}

}  // namespace AmplMenuKit
