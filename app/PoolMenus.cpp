// Menus of the pool: the menu bar, registration of the program's menus and of
// the core's menus, binding of named menu items to their Actions, and the
// grouping of the menu-item Actions when the pool is primed.
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include "app/ActionPool.h"
#include "app/LegacyGlue.h"
#include "base/LegacyText.h"

void ActionPool::createMenuBar() { m_menuBar = new QMenuBar(nullptr); }

// The title without blanks is the starting name, so "Tune Shift" gives "TuneShift". If that name
// is taken, the scan starts with an empty one and registers no submenu until an item's parent
// supplies a name.
void ActionPool::registerQMenu(QWidget* widget) {
  auto* menu = qobject_cast<QMenu*>(widget);
  if (!menu) return;
  const QByteArray name = StringToLegacyText(menu->title().remove(QLatin1Char(' ')));
  scanMenu(menu, m_menus.contains(name) ? QByteArray() : name);
}

// The first menu under a name is entered without a scan. A later one has its items bound, and the
// entry for the name stays.
void ActionPool::registerMenu(const QByteArray& name, QMenu* menu) {
  if (!menu) return;
  if (m_menus.contains(name))
    scanMenu(menu, QByteArray());
  else
    m_menus.insert(name, menu);
}

QPointer<QMenu> ActionPool::menuOf(const QByteArray& name) const {
  return QPointer<QMenu>(qobject_cast<QMenu*>(m_menus.value(name).data()));
}

// The search is recursive, so items of submenus turn up in the same walk, and current changes with
// the parent of each named item.
void ActionPool::scanMenu(QMenu* menu, QByteArray current) {
  for (QAction* item : menu->findChildren<QAction*>(QString(), Qt::FindChildrenRecursively)) {
    if (item->isSeparator()) continue;
    if (QMenu* sub = item->menu(); sub && !current.isEmpty()) {
      current = sub->objectName().toLatin1();
      m_menus.insert(current, sub);
    }
    const QByteArray itemName = item->objectName().toLatin1();
    if (itemName.isEmpty()) continue;
    QWidget* parent = item->parentWidget();
    current = parent ? parent->objectName().toLatin1() : QByteArray();
    QMenu* holder = menu;
    if (!current.isEmpty()) holder = qobject_cast<QMenu*>(m_menus.value(current).data());
    if (Action* a = find(itemName)) a->bindMenu(itemName, holder, item);
  }
}

void ActionPool::registerLegacyMenu() { m_legacyGlue->buildMenus(); }

void ActionPool::groupMenus() {
  for (auto it = m_menus.cbegin(); it != m_menus.cend(); ++it) {
    const QByteArray& name = it.key();
    // Menus grouped earlier are skipped, so a repeated call handles only new names.
    if (m_menuActions.contains(name)) continue;
    auto* list = new ActionList;
    for (auto a = m_actions.cbegin(); a != m_actions.cend(); ++a) {
      Action* action = a.value();
      // The key up to its first underscore names the menu: "File_Open" belongs to "File".
      if (!action || action->widgetType() != Action::menu || a.key().left(a.key().indexOf('_')) != name)
        continue;
      if (!action->isLinked()) linkAction(action);
      // An action that stays unmatched gets no events but still joins the list.
      if (!action->isMenuMatched()) action->match();
      if (action->isMenuMatched()) enableEvents(ActionPtr(action));
      list->append(action);
    }
    m_menuActions.insert(name, list);
  }
}
